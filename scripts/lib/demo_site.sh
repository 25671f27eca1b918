# shellcheck shell=bash
# demo_server_pid and demo_server_port are read by the script that sources this.
# shellcheck disable=SC2034
# A published site for the demo and the package tests, served by
# build/demo_server on 127.0.0.1. Sourced.
#
#   publish FILE...                  writes FILE.sha256 beside each, holding only its digest
#   start_demo_server PROGRAM SITE PORT_FILE SECONDS
#                                    starts PROGRAM (build/demo_server) on SITE in the
#                                    background for at most SECONDS, waits until it has
#                                    written its port to PORT_FILE, and sets
#                                    demo_server_pid and demo_server_port; returns 1
#                                    when no port came within 5 s (the pid is set then too,
#                                    so the caller's clean-up can stop it)

publish() {
  local file
  for file in "$@"; do sha256sum "$file" | cut -d' ' -f1 >"$file.sha256"; done
}

demo_server_pid=
demo_server_port=
start_demo_server() {
  local program=$1 site=$2 port_file=$3 seconds=$4
  "$program" "$site" "$port_file" "$seconds" &
  demo_server_pid=$!
  for _ in $(seq 50); do [[ -s $port_file ]] && break; sleep 0.1; done
  [[ -s $port_file ]] || return 1
  demo_server_port=$(cat "$port_file")
}
