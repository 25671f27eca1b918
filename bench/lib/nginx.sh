# shellcheck shell=bash
# nginx as a private static file server on 127.0.0.1, for the benchmarks.
# Sourced by bench/run.
#
#   nginx_start PREFIX DOCROOT [CERT KEY]
#                   sets nginx_port (plain HTTP) and, with a certificate and its
#                   key, nginx_tls_port (TLS, HTTP/2 or HTTP/1.1 by ALPN, each
#                   request's protocol logged to PREFIX/tls-access.log); fails
#                   when no ports could be bound
#   nginx_stop      stops it; harmless when it is not running
#
# Everything nginx writes (config, pid file, error log, temp dirs) lives under
# PREFIX; no system service or system path is touched.

nginx_prefix=
nginx_port=
nginx_tls_port=

# True when something already listens on 127.0.0.1:PORT or *:PORT (IPv4).
nginx_port_busy() {
  local hex
  hex=$(printf '%04X' "$1")
  grep -qE "^ *[0-9]+: (0100007F|00000000):$hex [0-9A-F:]+ 0A " /proc/net/tcp
}

nginx_write_config() {  # PREFIX DOCROOT PORT [TLS_PORT CERT KEY]
  local prefix=$1 docroot=$2 port=$3 tls_port=${4:-} cert=${5:-} key=${6:-} temp_paths='' module
  local tls_server=''
  if [[ -n $tls_port ]]; then
    tls_server="  log_format protocol '\$server_protocol \$request_uri \$http_user_agent';
  server {
    listen 127.0.0.1:$tls_port ssl http2;
    ssl_certificate $cert;
    ssl_certificate_key $key;
    access_log $prefix/tls-access.log protocol;
    root $docroot;
    location / { }
  }
"
  fi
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
$tls_server}
CONF
}

nginx_start() {  # PREFIX DOCROOT [CERT KEY]
  nginx_prefix=$1
  local docroot=$2 cert=${3:-} key=${4:-} port tls=()
  mkdir -p "$nginx_prefix/temp"
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    nginx_port_busy "$port" && continue
    if [[ -n $cert ]]; then
      nginx_port_busy "$((port + 1))" && continue
      tls=("$((port + 1))" "$cert" "$key")
    fi
    nginx_write_config "$nginx_prefix" "$docroot" "$port" "${tls[@]}"
    # The master binds its socket before it detaches, so a zero exit status
    # means the port is ours and the server answers.
    if nginx -e "$nginx_prefix/error.log" -p "$nginx_prefix" -c "$nginx_prefix/nginx.conf" \
      2>>"$nginx_prefix/start.log"; then
      # shellcheck disable=SC2034  # read by the caller
      nginx_port=$port
      # shellcheck disable=SC2034  # read by the caller
      [[ -n $cert ]] && nginx_tls_port=$((port + 1))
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
