# shellcheck shell=bash disable=SC2016,SC2154  # backticks in echo texts are markdown; the globals are bench/run's
# The benchmark report, for bench/run. Sourced after report.sh.
#
#   write_report FILE   writes the markdown report of a finished run to FILE
#
# It reads what bench/run measured and set: mode, size, xl_size, xl_runs,
# entries, runs, small_runs, warmup, peers, root, work, json_dir (hyperfine's
# exports s1, s1-terminal, s1-https, s2, s3, s4, and s1-wine and s1-xl when
# they ran), windows_program, load_start, load_end, memory_sizes with
# rss_talvoro and rss_curl, growth_data with growth_names (after the size, one
# median, min and max column per name), limit_names, terminal_names and
# tls_protocol.

mib_label() { if (($1 >= 1024 && $1 % 1024 == 0)); then echo "$(($1 / 1024)) GiB"; else echo "$1 MiB"; fi; }
kib_mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

tool_versions() {
  local tools=("$(curl --version | head -1 | cut -d' ' -f1-2)" "$(openssl version | cut -d' ' -f1-2)")
  if [[ $peers == yes ]]; then
    tools+=("$(wget --version | head -1 | cut -d' ' -f1-3)" "$(aria2c --version | head -1)")
  fi
  tools+=("$(nginx -v 2>&1 | sed 's/.*: //')" "$(hyperfine --version)")
  local IFS=,
  local text="${tools[*]}"
  echo "${text//,/, }"
}

# peers_table JSON: talvoro against every verifying command of the S1 run, then
# against the parts of the physical limit and the limit itself.
peers_table() {
  local json=$1 talvoro name median limit
  talvoro=$(hf_stat "$json" talvoro median)
  echo "| against | its median | talvoro ÷ it |"
  echo "|---|---:|---:|"
  for name in "curl -o" "curl -o && sha256sum" "curl -o && openssl dgst" \
    "wget -O && sha256sum" "aria2c --checksum" "${limit_names[@]}"; do
    median=$(hf_stat "$json" "$name" median 2>/dev/null) || continue
    printf '| `%s` | %s | %s |\n' "$name" "$(fmt_time "$median")" "$(ratio "$talvoro" "$median")"
  done
  limit=$(jq -r --args '[.results[] | select(.command as $c | $ARGS.positional | index($c))
    | .median] | max' "${limit_names[@]}" <"$json")
  printf '| **physical limit**: the slowest of the three above | %s | %s |\n' \
    "$(fmt_time "$limit")" "$(ratio "$talvoro" "$limit")"
}

# terminal_cost JSON DRAWN QUIET LABEL: the status line's cost, as the
# difference of the medians of the commands DRAWN and QUIET, set against the
# spread of either.
terminal_cost() {
  local json=$1 drawn quiet
  drawn=$(hf_stat "$json" "$2" median)
  quiet=$(hf_stat "$json" "$3" median)
  awk -v a="$drawn" -v b="$quiet" -v label="$4" \
    -v sa="$(hf_stat "$json" "$2" stddev)" -v sb="$(hf_stat "$json" "$3" stddev)" 'BEGIN {
      d = a - b; spread = sa > sb ? sa : sb
      printf "- %s: with the status line drawn the median was %.3f s, with the output redirected\n", label, a
      printf "  %.3f s: a difference of %+.3f s (%+.1f %%), ", b, d, (b > 0 ? 100 * d / b : 0)
      if (d <= spread && -d <= spread) printf "within the spread (the larger σ is %.3f s).\n", spread
      else printf "beyond the spread (the larger σ is %.3f s).\n", spread
    }'
}

# growth_table: the S6 medians per size, and talvoro's ratio to each other command.
growth_table() {
  local name head='| file |' rule='|---|' mib values i
  for name in "${growth_names[@]}"; do head+=" \`$name\` |"; rule+='---:|'; done
  for name in "${growth_names[@]:1}"; do head+=" talvoro ÷ \`$name\` |"; rule+='---:|'; done
  printf '%s\n%s\n' "$head" "$rule"
  while read -r mib values; do
    read -ra values <<<"$values"
    printf '| %s |' "$(mib_label "$mib")"
    for ((i = 0; i < ${#growth_names[@]}; i++)); do printf ' %s |' "$(fmt_time "${values[i * 3]}")"; done
    for ((i = 1; i < ${#growth_names[@]}; i++)); do printf ' %s |' "$(ratio "${values[0]}" "${values[i * 3]}")"; done
    echo
  done <"$growth_data"
}

write_report() {
  local report=$1 sha_ni=no commit s1=$json_dir/s1.json nf mib verdict
  grep -qw sha_ni /proc/cpuinfo && sha_ni=yes
  commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
  [[ -n $(git -C "$root" status --porcelain -- src CMakeLists.txt 2>/dev/null) ]] &&
    commit+=" (with uncommitted changes in src/ or CMakeLists.txt)"
  {
    echo "# Benchmarks"
    echo
    echo "Written by \`bench/run$([[ $mode == quick ]] && echo ' --quick')\` on $(date -u '+%Y-%m-%d %H:%M UTC'), talvoro at commit $commit."
    echo "Times are wall-clock medians of $runs timed runs after $warmup warm-up run(s) for the"
    echo "large file and of $small_runs runs for the small entries and the growth curve, measured"
    echo "with hyperfine. A ratio is talvoro's median divided by the other command's median in the"
    echo "same run: below 1 talvoro is faster."
    echo
    echo "## Machine"
    echo
    echo "| | |"
    echo "|---|---|"
    echo "| CPU | $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores |"
    echo "| SHA instructions (\`sha_ni\`) | $sha_ni |"
    echo "| memory | $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) |"
    echo "| kernel | $(uname -sr) |"
    echo "| file system of the data | $(df --output=fstype "$work" | tail -1) |"
    echo "| load average (1, 5, 15 min) | $load_start at the start, $load_end at the end |"
    echo "| tools | $(tool_versions) |"
    echo
    echo "## Method"
    echo
    echo "- nginx serves the data from its own temporary configuration on 127.0.0.1 (one worker,"
    echo "  sendfile, keep-alive); the data is random bytes from /dev/urandom, each file with a"
    echo "  \`.sha256\` file holding only its hex digest. The server's files stay in the page cache."
    echo "- Every talvoro scenario runs in a fresh directory with a copy of the executable and a"
    echo "  generated \`sync.yaml\`; one run before the timed ones checks that talvoro reports the"
    echo "  intended outcome for every entry and the downloads equal the source."
    echo "- Cold runs remove the targets in hyperfine's \`--prepare\`, followed by \`sync\`, so pages"
    echo "  written by one run are not flushed inside the next. talvoro flushes a file that"
    echo "  replaces a target before its rename, and flushes new files once per file system"
    echo "  before it reports; plain \`curl -o\` leaves the bytes in the page cache. Two rows show"
    echo "  the difference and are not targets: \`curl -o && openssl dgst && sync F\` does the"
    echo "  same work and flushes the file too, and \`talvoro, fsync a no-op\` runs talvoro with"
    echo "  \`fsync\`, \`fdatasync\` and \`syncfs\` preloaded as functions that return at once"
    echo "  (bench/no_fsync.cpp): the gap to \`talvoro\` is the time spent waiting for the disk."
    echo "- The verifying peers are what users who check downloads run today: \`curl -o\`,"
    echo "  \`wget -O\` and then \`sha256sum\` or \`openssl dgst\` over the file, and \`aria2c\`"
    echo "  given the digest with \`--checksum=sha-256=HEX\`, which hashes the file after the"
    echo "  download. None of them flushes the file to disk.$([[ $peers == no ]] && echo " (wget and aria2c are left out in quick mode.)")"
    echo "- The physical limit of a durable, verified download is the slowest of three parts"
    echo "  measured on their own in the S1 run: receiving (\`curl -o /dev/null\`), hashing"
    echo "  (\`openssl dgst\` of the server's copy, in the page cache) and writing to disk"
    echo "  (\`dd\` of the same bytes with \`conv=fsync\`). A download that overlapped all three"
    echo "  perfectly would take as long as the slowest; none can be faster."
    echo "- HTTPS: the same nginx serves the data over TLS with a certificate from a throw-away"
    echo "  certificate authority (ECDSA P-256); talvoro is given it by \`SSL_CERT_FILE\`, curl"
    echo "  by \`--cacert\`. Each client negotiates its protocol by ALPN, as it would with a"
    echo "  public server; nginx's log shows which one it was."
    echo "- The small entries are 4 KiB each; the single curl process reads a \`--config\` file of"
    echo "  \`url\`/\`output\` pairs and keeps one connection for all of them."
    echo "- Anything else running on the machine shows in the load average above; the time a"
    echo "  \`fsync\` waits varies most with other disk traffic."
    echo
    echo "## Targets"
    echo
    echo "| scenario | against | talvoro | other | ratio | target | |"
    echo "|---|---|---:|---:|---:|---:|---|"
    target_row "S1 cold $(mib_label "$size")" "$s1" "curl -o && openssl dgst" 1.0
    target_row "S1 cold $(mib_label "$size")" "$s1" "curl -o" 1.15
    target_row "S2 up to date $(mib_label "$size")" "$json_dir/s2.json" "openssl dgst" 1.1
    target_row "S3 $entries up to date" "$json_dir/s3.json" "curl ${entries} checksums" 1.3
    target_row "S4 $entries missing" "$json_dir/s4.json" "curl $((entries * 2)) URLs" 1.3
    nf="talvoro, fsync a no-op"
    target_row "S1 cold $(mib_label "$size"), $nf" "$s1" "curl -o && openssl dgst" 1.0 "$nf"
    target_row "S1 cold $(mib_label "$size"), $nf" "$s1" "curl -o" 1.15 "$nf"
    target_row "S4 $entries missing, $nf" "$json_dir/s4.json" "curl $((entries * 2)) URLs" 1.3 "$nf"
    for mib in "${memory_sizes[@]}"; do
      verdict=met
      if ((rss_talvoro[$mib] > 16 * 1024)); then
        verdict='**missed**'
        targets_missed=$((targets_missed + 1))
      fi
      echo "| S5 peak memory, $(mib_label "$mib") cold | \`curl -o\` | $(kib_mib "${rss_talvoro[$mib]}") MiB | $(kib_mib "${rss_curl[$mib]}") MiB | | ≤ 16 MiB | $verdict |"
    done
    echo
    echo "Targets missed: $targets_missed. The rows \"fsync a no-op\" are no targets: they show"
    echo "what the same run measured for talvoro with its waits for the disk taken out."
    echo
    echo "## Against the verifying peers and the physical limit"
    echo
    echo "S1, cold download of one $(mib_label "$size") file; talvoro took $(fmt_time "$(hf_stat "$s1" talvoro median)")."
    echo
    peers_table "$s1"
    echo
    echo "## S1: cold download of one $(mib_label "$size") file"
    echo
    echo "The target is missing before every run."
    echo
    scenario_table "$s1" "$size"
    echo
    echo "## S1 on a terminal: the cost of the status line"
    echo
    echo "The same cold download run under \`script -qefc\`, once with standard error on the"
    echo "pseudo-terminal (the status line is drawn on it) and once with the output redirected"
    echo "inside it (no status line); $small_runs runs each. The second pair takes the waits for"
    echo "the disk out (\`bench/no_fsync.cpp\`): the status line does not touch them, and they"
    echo "are what varies most between runs. \`talvoro\` is the ordinary run beside them."
    echo
    scenario_table "$json_dir/s1-terminal.json" "$size"
    echo
    terminal_cost "$json_dir/s1-terminal.json" "${terminal_names[0]}" "${terminal_names[1]}" \
      "As users run it"
    terminal_cost "$json_dir/s1-terminal.json" "${terminal_names[2]}" "${terminal_names[3]}" \
      "With the waits for the disk taken out"
    echo
    if [[ -f $json_dir/s1-wine.json ]]; then
      echo "## S1 under Wine: the Windows executable"
      echo
      echo "\`build-windows/talvoro.exe\` run by Wine's \`wine64\` in a session kept up by"
      echo "\`scripts/wine-run\`, beside the Linux build and \`curl -o\`, all cold."
      echo
      scenario_table "$json_dir/s1-wine.json" "$size"
      echo
    fi
    if [[ -f $json_dir/s1-xl.json ]]; then
      echo "## S1 XL: cold download of one $(mib_label "$xl_size") file"
      echo
      echo "The direct write path against the same build with it left out"
      echo "(\`-DTALVORO_DIRECT_WRITES=OFF\`), bare \`curl -o\` and the parts of the physical limit;"
      echo "$xl_runs timed runs each."
      echo
      scenario_table "$json_dir/s1-xl.json" "$xl_size"
      echo
      echo "talvoro ÷ \`curl -o\`: $(ratio "$(hf_stat "$json_dir/s1-xl.json" talvoro median)" \
        "$(hf_stat "$json_dir/s1-xl.json" "curl -o" median)"); with direct writes off:" \
        "$(ratio "$(hf_stat "$json_dir/s1-xl.json" "talvoro, direct writes off" median)" \
          "$(hf_stat "$json_dir/s1-xl.json" "curl -o" median)")."
      echo
    fi
    echo "## S1 over HTTPS: cold download of one $(mib_label "$size") file"
    echo
    echo "Protocols negotiated: talvoro ${tls_protocol[talvoro]}, \`curl\` ${tls_protocol[curl]},"
    echo "\`curl --http1.1\` ${tls_protocol[curl --http1.1]}."
    echo
    scenario_table "$json_dir/s1-https.json" "$size"
    echo
    echo "## S2: one $(mib_label "$size") file, up to date"
    echo
    echo "talvoro fetches the \`.sha256\` file and hashes the local copy, which is in the page cache."
    echo
    scenario_table "$json_dir/s2.json" "$size"
    echo
    echo "## S3: $entries small entries, all up to date"
    echo
    scenario_table "$json_dir/s3.json"
    echo
    echo "## S4: $entries small entries (4 KiB), all missing"
    echo
    echo "The entries' directory is removed before every run; the curl process fetches each"
    echo "checksum to /dev/null and each file into its own path."
    echo
    scenario_table "$json_dir/s4.json"
    echo
    echo "## S5: peak resident memory of a cold download"
    echo
    echo "Largest \"Maximum resident set size\" of \`/usr/bin/time -v\` over three runs."
    echo
    echo "| file | talvoro | \`curl -o\` |"
    echo "|---|---:|---:|"
    for mib in "${memory_sizes[@]}"; do
      echo "| $(mib_label "$mib") | $(kib_mib "${rss_talvoro[$mib]}") MiB | $(kib_mib "${rss_curl[$mib]}") MiB |"
    done
    echo
    echo "## S6: time against file size"
    echo
    echo "Cold downloads from 1 MiB up in factor-4 steps; the largest size is the S1 run."
    echo
    echo "![cold download time against file size](benchmark-growth.png)"
    echo
    growth_table
  } >"$report"
}
