#!/usr/bin/env bash
# TLS benchmark: the headless command sends the benchmark page (20 KB, two inline images read and
# encoded again for every mail) to N addresses over STARTTLS. stunnel terminates TLS in front of
# Postfix's smtp-sink (offering STARTTLS itself), with a certificate made here. That puts a relay
# between the command and the sink, whose hop every reply has to cross twice, so the command's plain
# run is timed both straight to smtp-sink and through a plain relay of the same shape (socat); the
# TLS run against the relayed plain run is what measures the command's TLS, and it should reach 0.7
# of it. Prints mails per second, the command's CPU per mail and its peak RSS over TLS.
# Usage: bench/tls_bench.sh CORVANE-PROGRAM [N]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

corvane=$(realpath "$1")
count=${2:-2000}
small=100
work=$(mktemp -d)
staging=$(mktemp -d)

cleanup() {
  for pid in "${sink_pids[@]}" ${stunnel_pid:-} ${relay_pid:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work" "$staging"
}
trap cleanup EXIT

# start_stunnel PORT SINK-PORT: TLS on PORT (STARTTLS offered, as a submission server does) in
# front of smtp-sink, with a CA and a server certificate for 127.0.0.1 made here ($work/ca.pem).
start_stunnel() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" \
    -days 1 -subj "/CN=bench CA" 2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/server.key" \
    -out "$work/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' > "$work/server.ext"
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 1 \
    -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
  cat > "$work/stunnel.conf" <<EOF
foreground = yes
debug = info
socket = l:TCP_NODELAY=1
socket = r:TCP_NODELAY=1
pid =
[smtp]
accept = 127.0.0.1:$1
connect = 127.0.0.1:$2
protocol = smtp
cert = $work/server.pem
key = $work/server.key
EOF
  stunnel "$work/stunnel.conf" 2>"$work/stunnel.log" &
  stunnel_pid=$!
  wait_listening "$1" stunnel
}


make_page "$work"
for n in "$small" "$count"; do make_list "$work/list-$n.txt" "$n"; done

port=$(free_port)
start_sink "$port"

# run_corvane N [PORT OPTIONS...]: the command's run, timed; sets run_rate and run_rss (peak, in KB).
run_corvane() {
  local n=$1 to=${2:-$port} start end
  shift $(($# < 2 ? $# : 2))
  start=$(now)
  TMPDIR=$staging /usr/bin/time -v -o "$work/time-$n.txt" "$corvane" send --list "$work/list-$n.txt" \
    --page "$work/page.html" --host 127.0.0.1 --port "$to" "$@" >"$work/summary-$n.txt" 2>"$work/err-$n.txt"
  end=$(now)
  grep -q "Sent $n of $n mails" "$work/summary-$n.txt" || {
    echo "the command did not send every mail:" >&2
    cat "$work/summary-$n.txt" >&2
    exit 1
  }
  if [ -n "$(ls -A "$staging")" ]; then
    echo "temporary files were left behind in $staging" >&2
    exit 1
  fi
  run_rate=$(rate "$n" "$start" "$end")
  run_rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time-$n.txt")
  # The command's own processor time per mail in microseconds (user and system), what it costs
  # whatever the server side does.
  run_cpu=$(awk -F': ' -v n="$n" '/User time|System time/ { t += $2 } END { printf "%.0f", t * 1e6 / n }' "$work/time-$n.txt")
}

tls_port=$(free_port)
start_stunnel "$tls_port" "$port"
relay_port=$(free_port)
socat -b 65536 "TCP-LISTEN:$relay_port,bind=127.0.0.1,reuseaddr,fork,nodelay" "TCP:127.0.0.1:$port,nodelay" &
relay_pid=$!
wait_listening "$relay_port" socat
tls=(--tls starttls --ca-file "$work/ca.pem")
run_corvane "$small" "$tls_port" "${tls[@]}"
small_rss=$run_rss
plain_rate=0 relayed_rate=0 tls_rate=0 t_rss=0 plain_cpu=0 relayed_cpu=0 tls_cpu=0
for _ in 1 2 3; do  # alternating, best of three each: the machine is shared
  run_corvane "$count"
  [ "$run_rate" -gt "$plain_rate" ] && plain_rate=$run_rate
  [ "$plain_cpu" -eq 0 ] || [ "$run_cpu" -lt "$plain_cpu" ] && plain_cpu=$run_cpu
  run_corvane "$count" "$relay_port"
  [ "$run_rate" -gt "$relayed_rate" ] && relayed_rate=$run_rate
  [ "$relayed_cpu" -eq 0 ] || [ "$run_cpu" -lt "$relayed_cpu" ] && relayed_cpu=$run_cpu
  run_corvane "$count" "$tls_port" "${tls[@]}"
  [ "$run_rate" -gt "$tls_rate" ] && tls_rate=$run_rate
  [ "$tls_cpu" -eq 0 ] || [ "$run_cpu" -lt "$tls_cpu" ] && tls_cpu=$run_cpu
  [ "$run_rss" -gt "$t_rss" ] && t_rss=$run_rss
done
awk -v n="$count" -v pr="$plain_rate" -v tr="$tls_rate" -v rss="$t_rss" \
    -v pc="$plain_cpu" -v rc="$relayed_cpu" -v tc="$tls_cpu" -v rr="$relayed_rate" \
    -v small="$small" -v small_rss="$small_rss" -v cipher="$(grep -o 'TLSv[0-9.]* ciphersuite: [A-Z0-9_-]*' "$work/stunnel.log" | head -n 1)" 'BEGIN {
  printf "mails: %d of the benchmark page with its two images; best of 3 runs each\n", n
  printf "corvane send, plain:     %6d mails/s (straight to smtp-sink)\n", pr
  printf "corvane send, plain:     %6d mails/s (through a plain relay, socat, to smtp-sink)\n", rr
  printf "corvane send, STARTTLS:  %6d mails/s (through stunnel to smtp-sink; %s)\n", tr, cipher
  printf "ratio:                   %6.2f of the relayed plain run (target at least 0.70); %.2f of the straight one\n",
         tr / rr, tr / pr
  printf "command CPU per mail:    %6d us plain straight, %d us plain relayed, %d us over TLS\n", pc, rc, tc
  printf "peak RSS over TLS:       %6.1f MB at %d mails, %.1f MB at %d mails (target under 25 MB)\n",
         rss / 1024, n, small_rss / 1024, small
  ok = tr >= 0.7 * rr && rss < 25 * 1024
  print ok ? "target met" : "target missed"
}'
