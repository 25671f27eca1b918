# shellcheck shell=bash disable=SC2016  # jq filters stay in single quotes
# The results file of a benchmark run: one JSON document that every scenario
# adds its figures to, and the only input of bench/report. Sourced by
# bench/run.
#
#   results_init FILE                 starts FILE as an empty document
#   results_update FILTER [JQ_ARGS]   rewrites the document through the jq FILTER
#                                     (JQ_ARGS may end in --args and positional ones)
#   results_hyperfine KEY JSON RUNS WARMUP [EXTRA]
#                                     stores hyperfine's export JSON as the
#                                     scenario KEY (merged with the object EXTRA)
#   results_skip KEY REASON           records that the scenario KEY did not run
#
# A scenario is {runs, warmup, commands: [{name, median, mean, stddev, min,
# max, times}]} in seconds, in the order hyperfine ran them, plus what EXTRA
# adds; a skipped one is {skipped: REASON}.

results_file=

results_init() {
  results_file=$1
  echo '{"format": 1, "scenarios": {}}' >"$results_file"
}

results_update() {
  local filter=$1 next
  shift
  next=$(mktemp "$results_file.XXXXXX")
  chmod 644 "$next"  # mktemp's 0600 would pass on to the copy beside the report
  if ! jq "$filter" "$@" <"$results_file" >"$next"; then
    rm -f "$next"
    echo "bench: could not update $results_file" >&2
    return 1
  fi
  mv "$next" "$results_file"
}

results_hyperfine() {
  local key=$1 json=$2 runs=$3 warmup=$4 extra=${5:-'{}'}
  results_update '.scenarios[$key] = ({runs: $runs, warmup: $warmup,
      commands: [$hf[0].results[] | {name: .command, median, mean, stddev, min, max, times}]}
      + $extra)' \
    --arg key "$key" --argjson runs "$runs" --argjson warmup "$warmup" \
    --slurpfile hf "$json" --argjson extra "$extra"
}

results_skip() {
  results_update '.scenarios[$key] = {skipped: $reason}' --arg key "$1" --arg reason "$2"
}
