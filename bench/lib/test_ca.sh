# shellcheck shell=bash
# A throw-away certificate authority for the benchmarks' HTTPS server.
# Sourced by bench/run.
#
#   test_ca DIR   writes DIR/ca.pem (the authority clients trust), and
#                 DIR/server.pem and DIR/server.key, valid for 127.0.0.1 and
#                 localhost and signed by that authority
#
# The server's key is ECDSA P-256, as a current public server would use; the
# authority's is RSA, as many public ones are, and so is its signature on the
# server's certificate: Wine's crypt32 finds about one ECDSA signature in 128
# invalid (an r or s shorter than the curve), which would fail the Windows
# build's run under Wine now and then. The keys never leave DIR, which the
# caller removes.
test_ca() {
  local dir=$1
  mkdir -p "$dir"
  (
    cd "$dir"
    openssl req -x509 -new -newkey rsa:2048 -nodes \
      -keyout ca.key -out ca.pem -days 2 -subj "/CN=talvoro benchmark CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
      -keyout server.key -out server.csr -subj "/CN=127.0.0.1"
    printf '%s\n' 'subjectAltName=IP:127.0.0.1,DNS:localhost' \
      'extendedKeyUsage=serverAuth' 'basicConstraints=CA:FALSE' >server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
      -days 2 -extfile server.ext -out server.pem
  ) >"$dir/openssl.log" 2>&1 || {
    echo "bench: could not make the test certificates:" >&2
    cat "$dir/openssl.log" >&2
    return 1
  }
}
