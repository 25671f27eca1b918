# shellcheck shell=bash
# nginx as a private static file server on 127.0.0.1, for the benchmarks.
# Sourced by bench/run.
#
#   nginx_start PREFIX DOCROOT   sets nginx_port; fails when no port could be bound
#   nginx_stop                   stops it; harmless when it is not running
#
# Everything nginx writes (config, pid file, error log, temp dirs) lives under
# PREFIX; no system service or system path is touched.

nginx_prefix=
nginx_port=

# True when something already listens on 127.0.0.1:PORT or *:PORT (IPv4).
nginx_port_busy() {
  local hex
  hex=$(printf '%04X' "$1")
  grep -qE "^ *[0-9]+: (0100007F|00000000):$hex [0-9A-F:]+ 0A " /proc/net/tcp
}

nginx_write_config() {  # PREFIX DOCROOT PORT
  local prefix=$1 docroot=$2 port=$3 temp_paths='' module
  # Debian's build points its temp dirs at /var/lib/nginx, which a non-root
  # user cannot create; every module that has one gets a private one.
  for module in client_body proxy fastcgi uwsgi scgi; do
    if ! nginx -V 2>&1 | grep -q -- "--without-http_${module}_module"; then
      temp_paths+="  ${module}_temp_path $prefix/temp/$module;"$'\n'
    fi
  done
  cat >"$prefix/nginx.conf" <<CONF
# One worker: the client under test needs the other core.
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 75s;
  # One connection carries every request of a run (2000 and more).
  keepalive_requests 1000000;
  default_type application/octet-stream;
  types { }
$temp_paths  server {
    listen 127.0.0.1:$port;
    root $docroot;
    location / { }
  }
}
CONF
}

nginx_start() {  # PREFIX DOCROOT
  nginx_prefix=$1
  local docroot=$2 port
  mkdir -p "$nginx_prefix/temp"
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    nginx_port_busy "$port" && continue
    nginx_write_config "$nginx_prefix" "$docroot" "$port"
    # The master binds its socket before it detaches, so a zero exit status
    # means the port is ours and the server answers.
    if nginx -e "$nginx_prefix/error.log" -p "$nginx_prefix" -c "$nginx_prefix/nginx.conf" \
      2>>"$nginx_prefix/start.log"; then
      # shellcheck disable=SC2034  # read by the caller
      nginx_port=$port
      return 0
    fi
    grep -q 'Address already in use' "$nginx_prefix/start.log" "$nginx_prefix/error.log" \
      2>/dev/null || break
  done
  echo "bench: nginx did not start:" >&2
  cat "$nginx_prefix/start.log" "$nginx_prefix/error.log" >&2 2>/dev/null || true
  return 1
}

# True while PID runs; an exited master that nobody reaped yet counts as gone.
nginx_alive() {
  local state=
  read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null || return 1
  [[ $state != Z ]]
}

nginx_stop() {
  [[ -n $nginx_prefix && -s $nginx_prefix/nginx.pid ]] || return 0
  local pid
  pid=$(cat "$nginx_prefix/nginx.pid")
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    nginx_alive "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}
