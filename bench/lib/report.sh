# shellcheck shell=bash disable=SC2016  # backticks in printf formats are markdown
# Markdown from hyperfine's JSON exports, for bench/run. Sourced.
#
# Every command in an export is named (hyperfine -n), and the talvoro command
# is always named "talvoro". Times in the JSON are seconds.

# hf_stat JSON NAME FIELD: one statistic of one command (median, min, max, stddev).
hf_stat() {
  jq -er --arg name "$2" --arg field "$3" \
    '.results[] | select(.command == $name) | .[$field]' "$1"
}

hf_names() {  # JSON: every command name, in run order
  jq -r '.results[].command' "$1"
}

# A duration in a unit that keeps three or four significant digits.
fmt_time() {
  awk -v s="$1" 'BEGIN {
    ms = s * 1000
    if (ms < 10) printf "%.2f ms", ms
    else if (ms < 1000) printf "%.1f ms", ms
    else printf "%.3f s", s
  }'
}

# ratio A B: A / B to two places; "n/a" when B is zero.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) print "n/a"; else printf "%.2f", a / b }'
}

# le A B: true when A <= B (numbers, or "n/a" which never is).
le() {
  awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "n/a" && a + 0 <= b + 0) }'
}

# scenario_table JSON [MIB]: one row per command with its median, range and
# standard deviation, the ratio talvoro / command, and with MIB the throughput.
scenario_table() {
  local json=$1 mib=${2:-} name median talvoro head rule
  talvoro=$(hf_stat "$json" talvoro median)
  head='| command | median | min … max | σ | talvoro ÷ command |'
  rule='|---|---:|---:|---:|---:|'
  [[ -n $mib ]] && head+=' MiB/s |' && rule+='---:|'
  printf '%s\n%s\n' "$head" "$rule"
  while IFS= read -r name; do
    median=$(hf_stat "$json" "$name" median)
    printf '| `%s` | %s | %s … %s | %s | %s |' "$name" "$(fmt_time "$median")" \
      "$(fmt_time "$(hf_stat "$json" "$name" min)")" \
      "$(fmt_time "$(hf_stat "$json" "$name" max)")" \
      "$(fmt_time "$(hf_stat "$json" "$name" stddev)")" "$(ratio "$talvoro" "$median")"
    [[ -n $mib ]] && printf ' %s |' "$(awk -v m="$mib" -v s="$median" \
      'BEGIN { if (s > 0) printf "%.0f", m / s; else print "n/a" }')"
    echo
  done < <(hf_names "$json")
}

targets_missed=0

# target_row LABEL JSON PEER LIMIT [SUBJECT]: SUBJECT's median (talvoro when
# absent) against PEER's in the same run, met when the ratio is at most LIMIT.
# Only talvoro's own rows count as targets; another subject's row is a
# diagnostic and says what the verdict would be.
target_row() {
  local label=$1 json=$2 peer=$3 limit=$4 subject=${5:-talvoro} mine theirs r verdict=met
  mine=$(hf_stat "$json" "$subject" median)
  theirs=$(hf_stat "$json" "$peer" median)
  r=$(ratio "$mine" "$theirs")
  if ! le "$r" "$limit"; then
    verdict='**missed**'
    [[ $subject == talvoro ]] && targets_missed=$((targets_missed + 1))
  fi
  [[ $subject == talvoro ]] || verdict="(diagnostic: would be ${verdict//\*/})"
  printf '| %s | `%s` | %s | %s | %s | ≤ %s | %s |\n' "$label" "$peer" "$(fmt_time "$mine")" \
    "$(fmt_time "$theirs")" "$r" "$limit" "$verdict"
}
