#!/usr/bin/env bash
# Send-run benchmark: the headless command sends a 20 KB page with two inline images (40 KB and
# 80 KB, read and encoded again for every mail) to N addresses over one connection to Postfix's
# smtp-sink on loopback; smtp-source then pushes one prepared message of the same size N times over
# one connection, the byte-pushing ceiling of this machine. Prints mails per second for both and the
# command's peak RSS (at N, and at a small run to show it does not grow with N). The command stages
# each encoded image in a temporary file, in a private folder under TMPDIR (or /tmp) that has to be
# empty afterwards; TMPDIR on a tmpfs shows the run without the disk's file creation costs.
# With MODE starttls the command's STARTTLS run is timed instead of smtp-source: stunnel terminates
# TLS in front of the same smtp-sink (offering STARTTLS itself), with a certificate made here. That
# puts a relay between the command and the sink, whose hop every reply has to cross twice, so the
# command's plain run is timed both straight to smtp-sink and through a plain relay of the same
# shape (socat); the TLS run against the relayed plain run is what measures the command's TLS, and
# it should reach 0.7 of it.
# Usage: bench/tls_bench.sh CORVANE-PROGRAM [N] [plain|starttls]
set -euo pipefail

corvane=$(realpath "$1")
count=${2:-2000}
mode=${3:-plain}
case $mode in plain|starttls) ;; *) echo "unknown mode '$mode' (plain or starttls)" >&2; exit 2 ;; esac
small=100
sink=/usr/sbin/smtp-sink
source_tool=/usr/sbin/smtp-source
work=$(mktemp -d)
staging=$(mktemp -d)
dumps=$(mktemp -d)  # written by smtp-sink after it drops to "nobody"
chmod 0777 "$dumps"
sink_pids=()

cleanup() {
  for pid in "${sink_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  for pid in ${stunnel_pid:-} ${relay_pid:-}; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work" "$dumps" "$staging"
}
trap cleanup EXIT

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# wait_listening PORT NAME: waits until something listens on loopback PORT.
wait_listening() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "$2 did not start on port $1" >&2
  return 1
}

# start_sink PORT [smtp-sink options...]: starts smtp-sink on loopback and waits until it listens.
start_sink() {
  local port=$1
  shift
  "$sink" -u nobody "$@" "127.0.0.1:$port" 256 &
  sink_pids+=($!)
  wait_listening "$port" smtp-sink
}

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

now() { date +%s.%N; }
rate() { awk -v n="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.0f", n / (e - s) }'; }

# The page and its images: deterministic bytes, generated here.
/usr/bin/python3 - "$work" <<'PY'
import random, sys, os
work = sys.argv[1]
rng = random.Random(2024)
for name, size in (("photo1.jpg", 40 * 1024), ("photo2.jpg", 80 * 1024)):
    with open(os.path.join(work, name), "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(size)))
words = "winter collection thermal cup stainless steel double wall keeps drinks hot for twelve hours".split()
lines = ["<html>", "<head>", '<meta http-equiv="Content-Type" content="text/html; charset=utf-8">',
         "<title>New arrivals</title>", "</head>", "<body>",
         '<img src="photo1.jpg" width="400" height="300">']
while sum(len(l) + 2 for l in lines) < 20 * 1024 - 200:
    lines.append("<p>" + " ".join(rng.choice(words) for _ in range(10)) + "</p>")
lines += ['<img src="photo2.jpg" width="600" height="400">', "</body>", "</html>"]
with open(os.path.join(work, "page.html"), "w", newline="\r\n") as f:
    f.write("\n".join(lines) + "\n")
PY
for n in "$small" "$count"; do
  seq 1 "$n" | sed 's/.*/reader&@example.test/' > "$work/list-$n.txt"
done
seq 1 1 | sed 's/.*/reader&@example.test/' > "$work/list-1.txt"

# One mail as the command writes it, caught by a dumping sink: the message smtp-source sends.
dump_port=$(free_port)
start_sink "$dump_port" -d "$dumps/%H%M%S."
"$corvane" send --list "$work/list-1.txt" --page "$work/page.html" --host 127.0.0.1 --port "$dump_port" \
  >/dev/null 2>&1
sleep 0.2
dump=$(find "$dumps" -type f | head -n 1)
# Drop what the sink added: its X- records and Received: header before the message, the empty
# line after it.
awk 'started { print; next }
     /^X-(Client-Addr|Client-Proto|Helo-Args|Mail-Args|Rcpt-Args):/ { next }
     /^Received: / { received = 1; next }
     received && /^\t/ { next }
     { started = 1; print }' "$dump" | sed '$ { /^$/d }' > "$work/message.eml"
message_bytes=$(stat -c %s "$work/message.eml")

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

run_source() {  # run_source N: smtp-source's rate for the prepared message
  local start end
  start=$(now)
  "$source_tool" -d -s 1 -m "$1" -F "$work/message.eml" "127.0.0.1:$port"
  end=$(now)
  rate "$1" "$start" "$end"
}

if [ "$mode" = starttls ]; then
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
  awk -v n="$count" -v bytes="$message_bytes" -v pr="$plain_rate" -v tr="$tls_rate" -v rss="$t_rss" \
      -v pc="$plain_cpu" -v rc="$relayed_cpu" -v tc="$tls_cpu" -v rr="$relayed_rate" \
      -v small="$small" -v small_rss="$small_rss" -v cipher="$(grep -o 'TLSv[0-9.]* ciphersuite: [A-Z0-9_-]*' "$work/stunnel.log" | head -n 1)" 'BEGIN {
    printf "mails: %d of %d bytes each (%.0f KB); best of 3 runs each\n", n, bytes, bytes / 1024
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
  exit 0
fi

# The machine is shared: the two runs alternate, and the best of three of each counts.
run_corvane "$small"
small_rss=$run_rss
corvane_rate=0 source_rate=0 c_rss=0
for _ in 1 2 3; do
  run_corvane "$count"
  [ "$run_rate" -gt "$corvane_rate" ] && corvane_rate=$run_rate
  [ "$run_rss" -gt "$c_rss" ] && c_rss=$run_rss
  r=$(run_source "$count")
  [ "$r" -gt "$source_rate" ] && source_rate=$r
done

awk -v n="$count" -v bytes="$message_bytes" -v cr="$corvane_rate" -v sr="$source_rate" \
    -v rss="$c_rss" -v small="$small" -v small_rss="$small_rss" -v staging="$(df --output=fstype "$staging" | tail -n 1)" 'BEGIN {
  printf "mails: %d of %d bytes each (%.0f KB), staging in %s; best of 3 runs each\n", n, bytes, bytes / 1024, staging
  printf "corvane send:  %6d mails/s\n", cr
  printf "smtp-source:   %6d mails/s (one prepared message, one connection)\n", sr
  printf "ratio:         %6.2f (target at least 0.80)\n", cr / sr
  printf "peak RSS:      %6.1f MB at %d mails, %.1f MB at %d mails (target under 20 MB, flat in N)\n",
         rss / 1024, n, small_rss / 1024, small
  ok = cr >= 0.8 * sr && rss < 20 * 1024
  print ok ? "target met" : "target missed"
}'
