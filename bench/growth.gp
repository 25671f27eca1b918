# Cold-download time against file size, talvoro and curl + openssl dgst.
# Called by bench/run: gnuplot -e "datafile='...'; outfile='...'; sizes='1, 4'" growth.gp
# Columns of datafile: MiB, then median, min and max in seconds for talvoro,
# then the same for curl + openssl.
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
plot datafile using 1:2:3:4 with yerrorlines lw 2 pt 7 title "talvoro", \
     datafile using 1:5:6:7 with yerrorlines lw 2 pt 5 title "curl -o F && openssl dgst -sha256 F"
