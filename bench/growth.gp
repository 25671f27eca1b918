# Cold-download time against file size, talvoro and the verifying peers.
# Called by bench/run:
#   gnuplot -e "datafile='...'; outfile='...'; sizes='1, 4'; titles='\"a\" \"b c\"'" growth.gp
# Columns of datafile: MiB, then for each title in turn its median, min and max
# in seconds. titles holds one double-quoted name per series.
set terminal pngcairo size 900,600 font ",11" noenhanced
set output outfile
set title "Cold download of one file over loopback (median, bars: min to max)"
set xlabel "file size (MiB)"
set ylabel "wall-clock time (s)"
set logscale xy
set format x "%g"
set format y "%g"
set grid xtics ytics mxtics mytics
set key top left
# Room beside the first and last size, so their bars are not on the frame.
set offsets graph 0.04, graph 0.04, 0, 0
eval "set xtics (" . sizes . ")"
plot for [i=1:words(titles)] datafile \
     using 1:(column(3*i-1)):(column(3*i)):(column(3*i+1)) \
     with yerrorlines lw 2 pt (4 + 2*i) title word(titles, i)
