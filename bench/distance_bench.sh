#!/usr/bin/env bash
# Distance benchmark: the send benchmark's mail (a 20 KB page with two inline images, about 190 KB
# on the wire) to N addresses (default 200) over one connection to Postfix's smtp-sink, through the
# project's delay proxy (../shared/tools/delay_proxy.py beside the repository, or DELAY_PROXY), which
# adds RTT_MS (default 20) of round-trip time as a far server would. Measured, in mails per second:
#   - every run kind against a sink that offers PIPELINING: the plain run (no campaign option), a
#     campaign alone, one with --keep-going and one with --rate 1000/s;
#   - the plain run against a sink told not to offer it (smtp-sink -p): lock-step;
#   - smtp-source pushing the same message N times over 1 session (it does not pipeline), and over
#     SESSIONS sessions when a fourth argument asks for more than one, beside each campaign kind over
#     as many connections (--connections SESSIONS) with its peak RSS.
#   - chunking beside pipelining, one connection, the plain run against a private Postfix instance
#     (tests/support/private_postfix.sh, mail discarded; needs root) whose smtpd offers CHUNKING,
#     and a second listener of it that does not: through the proxy at RTT_MS and at 100 ms, and on
#     loopback beside smtp-source to the same Postfix, with the chunked run's peak RSS.
#   - spread over relays: three smtp-sinks, each behind a delay proxy of its own at RTT_MS, taking
#     4 connections each (--spread --connections 12), beside one of them taking 4 connections, and
#     the ratio of the two (target at least 2.5).
# The machine is shared: each figure is the median of three runs, taken in turns.
# Usage: bench/distance_bench.sh CORVANE-PROGRAM [N] [RTT_MS] [SESSIONS]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

corvane=$(realpath "$1")
count=${2:-200}
rtt=${3:-20}
sessions=${4:-1}
proxy=${DELAY_PROXY:-$(dirname "$0")/../../shared/tools/delay_proxy.py}
if [ ! -f "$proxy" ]; then
  echo "the delay proxy is missing: $proxy (the project's shared/tools/delay_proxy.py beside the" \
       "repository; set DELAY_PROXY to its path)" >&2
  exit 2
fi
source_tool=/usr/sbin/smtp-source
work=$(mktemp -d)
staging=$(mktemp -d)
dumps=$(mktemp -d)  # written by smtp-sink after it drops to "nobody"
chmod 0777 "$dumps"
proxy_pids=()

postfix_pid=
postfix_dir=/dev/shm/corvane-bench-postfix-$$

# Whether process PID still runs (a zombie does not).
running() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]
}

# The master ends its children on SIGTERM; a session of it that has not ended within 10 s is killed
# whole (its process group's ID is the master's PID).
stop_postfix() {
  [ -n "$postfix_pid" ] || return 0
  kill "$postfix_pid" 2>/dev/null || true
  for _ in $(seq 200); do
    running "$postfix_pid" || break
    sleep 0.05
  done
  if running "$postfix_pid"; then kill -KILL -- "-$postfix_pid" 2>/dev/null || true; fi
  wait "$postfix_pid" 2>/dev/null || true
  postfix_pid=
}

cleanup() {
  stop_postfix
  for pid in "${proxy_pids[@]}" "${sink_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work" "$dumps" "$staging" "$postfix_dir"
}
trap cleanup EXIT

# start_proxy TARGET-PORT VAR [RTT_MS]: a delay proxy in front of it, its port put in VAR. Bounded
# in time, and run in this shell (not in a command substitution) so that the clean-up knows its PID.
start_proxy() {
  local port_file="$work/proxy-$1-${3:-$rtt}.port"
  /usr/bin/python3 "$proxy" --listen 127.0.0.1:0 --target "127.0.0.1:$1" --rtt-ms "${3:-$rtt}" --max-seconds 1800 \
    --port-file "$port_file" >/dev/null &
  proxy_pids+=($!)
  for _ in $(seq 100); do
    [ -s "$port_file" ] && { printf -v "$2" '%s' "$(cat "$port_file")"; return 0; }
    sleep 0.05
  done
  echo "the delay proxy did not start" >&2
  return 1
}

make_page "$work"
make_list "$work/list-1.txt" 1
make_list "$work/list.txt" "$count"

dump_message "$corvane" "$work" "$dumps"
message_bytes=$(stat -c %s "$work/message.eml")

sink_port=$(free_port)
start_sink "$sink_port"
lockstep_sink_port=$(free_port)
start_sink "$lockstep_sink_port" -p  # does not announce PIPELINING
start_proxy "$sink_port" far
start_proxy "$lockstep_sink_port" far_lockstep

# Three relays of a fleet, each far away on its own: the first is the sink above.
relay_ports=("$far")
for _ in 2 3; do
  fleet_sink_port=$(free_port)
  start_sink "$fleet_sink_port"
  start_proxy "$fleet_sink_port" port
  relay_ports+=("$port")
done
fleet=$(printf '127.0.0.1:%s,' "${relay_ports[@]}")
fleet=${fleet%,}

# A private Postfix: CHUNKING on its port, none on the next one; proxies in front of both.
chunking=
if [ "$(id -u)" = 0 ] && [ -x /usr/lib/postfix/sbin/master ]; then
  postfix_port=$(free_port)
  while (exec 3<>"/dev/tcp/127.0.0.1/$((postfix_port + 1))") 2>/dev/null; do postfix_port=$(free_port); done
  # A session of its own: the master signals its whole process group when it stops.
  setsid sh "$(dirname "$0")/../tests/support/private_postfix.sh" "$postfix_dir" "$postfix_port" >/dev/null 2>&1 &
  postfix_pid=$!
  wait_listening "$postfix_port" postfix
  wait_listening "$((postfix_port + 1))" postfix
  chunking=1
  chunk_rtts=("$rtt" 100)
  declare -A far_chunking=() far_data=()
  for r in "${chunk_rtts[@]}"; do
    start_proxy "$postfix_port" port "$r"
    far_chunking[$r]=$port
    start_proxy "$((postfix_port + 1))" port "$r"
    far_data[$r]=$port
  done
else
  echo "chunking figures need root and Postfix: left out" >&2
fi

rate1() { awk -v n="$1" -v s="$2" -v e="$3" 'BEGIN { printf "%.1f", n / (e - s) }'; }

# run_corvane PORT [options...]: prints the run's mails per second.
run_corvane() {
  local port=$1
  shift
  run_hosts 127.0.0.1 --port "$port" "$@"
}

# run_hosts HOSTS [options...]: as run_corvane, with HOSTS as --host.
run_hosts() {
  local hosts=$1 start end
  shift
  local timer=()
  [ -n "${MEASURE_RSS:-}" ] && timer=(/usr/bin/time -v -o "$work/time.txt")
  start=$(now)
  TMPDIR=$staging "${timer[@]}" "$corvane" send --list "$work/list.txt" --page "$work/page.html" --host "$hosts" \
    "$@" >"$work/summary.txt" 2>&1 || true
  end=$(now)
  # The plain run's summary counts "2000", the campaign's "2,000".
  grep -Eq "^Sent ($count|$(echo "$count" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')) of" "$work/summary.txt" || {
    echo "the run did not send every mail:" >&2
    cat "$work/summary.txt" >&2
    exit 1
  }
  rate1 "$count" "$start" "$end"
}

run_source() {  # run_source SESSIONS [PORT]: smtp-source's rate for the prepared message
  local start end
  start=$(now)
  "$source_tool" -d -s "$1" -m "$count" -F "$work/message.eml" "127.0.0.1:${2:-$far}"
  end=$(now)
  rate1 "$count" "$start" "$end"
}

median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

# Every run kind over one connection, and over SESSIONS connections when more are asked for: the
# campaign alone (--connections 1), going on past refusals, and kept to a rate far above what the
# distance allows (so the rate never holds a mail back and the figure shows what it costs).
kinds=("campaign:--connections 1" "keep-going:--keep-going" "rate 1000/s:--rate 1000/s")
declare -A runs=()
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
record() { runs[$1]="${runs[$1]:-} $2"; }

for _ in 1 2 3; do
  record plain "$(run_corvane "$far")"
  record lockstep "$(run_corvane "$far_lockstep")"
  for kind in "${kinds[@]}"; do
    read -ra options <<<"${kind#*:}"
    record "1 ${kind%%:*}" "$(run_corvane "$far" "${options[@]}")"
  done
  record source1 "$(run_source 1)"
  record "one relay" "$(run_corvane "$far" --connections 4)"
  record "three relays" "$(run_hosts "$fleet" --spread --connections 12)"
  if [ "$sessions" -gt 1 ]; then
    record sourcen "$(run_source "$sessions")"
    for kind in "${kinds[@]}"; do
      read -ra options <<<"${kind#*:}"
      [ "${options[0]}" = --connections ] && options=()
      record "n ${kind%%:*}" "$(MEASURE_RSS=1 run_corvane "$far" --connections "$sessions" "${options[@]}")"
      record "rss ${kind%%:*}" "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")"
    done
  fi
  if [ -n "$chunking" ]; then
    for r in "${chunk_rtts[@]}"; do
      record "chunked $r" "$(MEASURE_RSS=1 run_corvane "${far_chunking[$r]}")"
      record "chunked rss $r" "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")"
      record "data $r" "$(run_corvane "${far_data[$r]}")"
    done
    record "chunked 0" "$(MEASURE_RSS=1 run_corvane "$postfix_port")"
    record "chunked rss 0" "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")"
    record "data 0" "$(run_corvane "$((postfix_port + 1))")"
    record "postfix source" "$(run_source 1 "$((postfix_port + 1))")"
  fi
done

figure() { median ${runs[$1]}; }
printf "mails: %d of %d bytes each (%.0f KB), %g ms round trip; median of 3 runs each\n" \
  "$count" "$message_bytes" "$(awk -v b="$message_bytes" 'BEGIN { printf "%.0f", b / 1024 }')" "$rtt"
printf "one connection (target at least 40 mails/s at 20 ms in every run kind):\n"
printf "  corvane plain run, pipelined:   %6.1f mails/s\n" "$(figure plain)"
for kind in "${kinds[@]}"; do
  printf "  corvane %-22s %6.1f mails/s\n" "${kind%%:*}:" "$(figure "1 ${kind%%:*}")"
done
printf "  corvane plain run, lock-step:   %6.1f mails/s (server without PIPELINING)\n" "$(figure lockstep)"
printf "  smtp-source, 1 session:         %6.1f mails/s (no pipelining)\n" "$(figure source1)"
if [ "$sessions" -gt 1 ]; then
  printf "%d connections (target at least 150 mails/s with 5 at 20 ms):\n" "$sessions"
  for kind in "${kinds[@]}"; do
    name=${kind%%:*}
    [ "$name" = campaign ] && name="alone"
    printf "  corvane --connections %d %-12s %6.1f mails/s, peak RSS %.1f MB\n" "$sessions" "$name:" \
      "$(figure "n ${kind%%:*}")" "$(awk -v k="$(figure "rss ${kind%%:*}")" 'BEGIN { print k / 1024 }')"
  done
  printf "  smtp-source, %d sessions:        %6.1f mails/s\n" "$sessions" "$(figure sourcen)"
fi
awk -v plain="$(figure plain)" -v s1="$(figure source1)" 'BEGIN { printf "plain run / smtp-source: %.2f\n", plain / s1 }'
printf "spread over relays, each behind its own proxy (target: three relays at least 2.5 times one):\n"
printf "  one relay, --connections 4:                 %6.1f mails/s\n" "$(figure "one relay")"
printf "  three relays, --spread --connections 12:    %6.1f mails/s\n" "$(figure "three relays")"
awk -v one="$(figure "one relay")" -v three="$(figure "three relays")" \
  'BEGIN { printf "  three relays / one relay: %.2f\n", three / one }'
if [ -n "$chunking" ]; then
  printf "chunking (BDAT) beside pipelining (DATA), one connection, the plain run to a private Postfix\n"
  printf "(targets: at least 150 mails/s at 20 ms, 40 at 100 ms; on loopback not slower; RSS at most 25 MB):\n"
  for r in "${chunk_rtts[@]}" 0; do
    where="$r ms round trip"
    [ "$r" = 0 ] && where="loopback"
    printf "  %-18s chunked %6.1f mails/s (peak RSS %.1f MB), pipelined %6.1f mails/s\n" "$where:" \
      "$(figure "chunked $r")" "$(awk -v k="$(figure "chunked rss $r")" 'BEGIN { print k / 1024 }')" "$(figure "data $r")"
  done
  awk -v c="$(figure "chunked 0")" -v d="$(figure "data 0")" -v s="$(figure "postfix source")" \
    'BEGIN { printf "  loopback, to smtp-source (1 session) to the same Postfix: chunked %.2f, pipelined %.2f\n", c / s, d / s }'
fi
