#!/usr/bin/env bash
# Send-run benchmark: the headless command sends a 20 KB page with two inline images (40 KB and
# 80 KB, read and encoded again for every mail) to N addresses over one connection to Postfix's
# smtp-sink on loopback; smtp-source then pushes one prepared message of the same size N times over
# one connection, the byte-pushing ceiling of this machine. Prints mails per second for both and the
# command's peak RSS (at N, and at a small run to show it does not grow with N). The command stages
# each encoded image in a temporary file, in a private folder under TMPDIR (or /tmp) that has to be
# empty afterwards; TMPDIR on a tmpfs shows the run without the disk's file creation costs.
# With "dkim" as third argument it times instead the same run unsigned, signed with RSA-2048 and
# signed with Ed25519 (keys made here with the openssl command), and prints what signing costs.
# Usage: bench/send_bench.sh CORVANE-PROGRAM [N] [dkim]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

corvane=$(realpath "$1")
count=${2:-2000}
mode=${3:-}
small=100
source_tool=/usr/sbin/smtp-source
work=$(mktemp -d)
staging=$(mktemp -d)
dumps=$(mktemp -d)  # written by smtp-sink after it drops to "nobody"
chmod 0777 "$dumps"

cleanup() {
  for pid in "${sink_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work" "$dumps" "$staging"
}
trap cleanup EXIT

make_page "$work"
for n in 1 "$small" "$count"; do make_list "$work/list-$n.txt" "$n"; done

dump_message "$corvane" "$work" "$dumps"
message_bytes=$(stat -c %s "$work/message.eml")

port=$(free_port)
start_sink "$port"

# run_corvane N [options...]: the command's run, timed; sets run_rate and run_rss (peak, in KB).
run_corvane() {
  local n=$1 start end
  shift
  start=$(now)
  TMPDIR=$staging /usr/bin/time -v -o "$work/time-$n.txt" "$corvane" send --list "$work/list-$n.txt" \
    --page "$work/page.html" --host 127.0.0.1 --port "$port" "$@" >"$work/summary-$n.txt" 2>/dev/null
  end=$(now)
  # The plain run's summary counts "2000", the campaign's "2,000".
  grep -Eq "^Sent ($n|$(echo "$n" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')) of" "$work/summary-$n.txt" || {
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
}

run_source() {  # run_source N: smtp-source's rate for the prepared message
  local start end
  start=$(now)
  "$source_tool" -d -s 1 -m "$1" -F "$work/message.eml" "127.0.0.1:$port"
  end=$(now)
  rate "$1" "$start" "$end"
}

if [ "$mode" = dkim ]; then
  openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:2048 -out "$work/rsa.pem" 2>/dev/null
  openssl genpkey -algorithm ed25519 -out "$work/ed25519.pem" 2>/dev/null
  signed() { echo --from news@example.test --dkim-domain example.test --dkim-selector bench --dkim-key "$work/$1.pem"; }
  # The machine is shared: the three runs alternate, and the best of three of each counts.
  plain_rate=0 rsa_rate=0 ed_rate=0
  for _ in 1 2 3; do
    run_corvane "$count" --from news@example.test
    [ "$run_rate" -gt "$plain_rate" ] && plain_rate=$run_rate
    # shellcheck disable=SC2046
    run_corvane "$count" $(signed rsa)
    [ "$run_rate" -gt "$rsa_rate" ] && rsa_rate=$run_rate
    # shellcheck disable=SC2046
    run_corvane "$count" $(signed ed25519)
    [ "$run_rate" -gt "$ed_rate" ] && ed_rate=$run_rate
  done
  awk -v n="$count" -v bytes="$message_bytes" -v p="$plain_rate" -v r="$rsa_rate" -v e="$ed_rate" 'BEGIN {
    printf "mails: %d of %d bytes each (%.0f KB), unsigned and DKIM-signed; best of 3 runs each\n", n, bytes, bytes / 1024
    printf "unsigned:          %6d mails/s\n", p
    printf "DKIM RSA-2048:     %6d mails/s (costs %4.1f%%, target at most 40%%)\n", r, 100 * (1 - r / p)
    printf "DKIM Ed25519:      %6d mails/s (costs %4.1f%%, target at most 20%%)\n", e, 100 * (1 - e / p)
    ok = r >= 0.6 * p && e >= 0.8 * p
    print ok ? "target met" : "target missed"
  }'
  exit 0
fi

# The machine is shared: the two runs alternate, and the best of three of each counts.
run_corvane "$small"
small_rss=$run_rss
corvane_rate=0 source_rate=0 c_rss=0 campaign_rate=0
for _ in 1 2 3; do
  run_corvane "$count"
  [ "$run_rate" -gt "$corvane_rate" ] && corvane_rate=$run_rate
  [ "$run_rss" -gt "$c_rss" ] && c_rss=$run_rss
  run_corvane "$count" --keep-going  # the campaign run, pipelined
  [ "$run_rate" -gt "$campaign_rate" ] && campaign_rate=$run_rate
  r=$(run_source "$count")
  [ "$r" -gt "$source_rate" ] && source_rate=$r
done

awk -v n="$count" -v bytes="$message_bytes" -v cr="$corvane_rate" -v sr="$source_rate" -v kr="$campaign_rate" \
    -v rss="$c_rss" -v small="$small" -v small_rss="$small_rss" -v staging="$(df --output=fstype "$staging" | tail -n 1)" 'BEGIN {
  printf "mails: %d of %d bytes each (%.0f KB), staging in %s; best of 3 runs each\n", n, bytes, bytes / 1024, staging
  printf "corvane send:  %6d mails/s\n", cr
  printf "smtp-source:   %6d mails/s (one prepared message, one connection)\n", sr
  printf "ratio:         %6.2f (target at least 0.80)\n", cr / sr
  printf "--keep-going:  %6d mails/s, pipelined (ratio %.2f, target at least 1.0)\n", kr, kr / sr
  printf "peak RSS:      %6.1f MB at %d mails, %.1f MB at %d mails (target under 20 MB, flat in N)\n",
         rss / 1024, n, small_rss / 1024, small
  ok = cr >= 0.8 * sr && rss < 20 * 1024
  print ok ? "target met" : "target missed"
}'
