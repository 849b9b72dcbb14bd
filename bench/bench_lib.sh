# Shared by the send benchmarks: a free loopback port, Postfix's smtp-sink started on it (its PID
# kept in sink_pids for the caller's clean-up), clock and rate helpers, and the benchmark page.
# shellcheck shell=bash

sink=/usr/sbin/smtp-sink
sink_pids=()

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_sink PORT [smtp-sink options...]: starts smtp-sink on loopback and waits until it listens.
start_sink() {
  local port=$1
  shift
  "$sink" -u nobody "$@" "127.0.0.1:$port" 256 &
  sink_pids+=($!)
  wait_listening "$port" smtp-sink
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

now() { date +%s.%N; }
rate() { awk -v n="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.0f", n / (e - s) }'; }

# make_page DIR: the page and its two images (40 KB and 80 KB), deterministic bytes.
make_page() {
/usr/bin/python3 - "$1" <<'PY'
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
}

# make_list FILE N: reader1@example.test .. readerN@example.test, a line each.
make_list() { seq 1 "$2" | sed 's/.*/reader&@example.test/' > "$1"; }

# dump_message CORVANE WORK DUMPS: one mail as the command writes it (to WORK/list-1.txt, with
# WORK/page.html), caught by a sink that dumps into DUMPS (writable by "nobody"), without what the
# sink added: the message smtp-source then sends, in WORK/message.eml.
dump_message() {
  local corvane=$1 work=$2 dumps=$3 port
  port=$(free_port)
  start_sink "$port" -d "$dumps/%H%M%S."
  "$corvane" send --list "$work/list-1.txt" --page "$work/page.html" --host 127.0.0.1 --port "$port" >/dev/null 2>&1
  sleep 0.2
  # Its X- records and Received: header before the message, the empty line after it.
  awk 'started { print; next }
       /^X-(Client-Addr|Client-Proto|Helo-Args|Mail-Args|Rcpt-Args):/ { next }
       /^Received: / { received = 1; next }
       received && /^\t/ { next }
       { started = 1; print }' "$(find "$dumps" -type f | head -n 1)" | sed '$ { /^$/d }' > "$work/message.eml"
}
