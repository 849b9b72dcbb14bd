#!/usr/bin/env bash
# Campaign-run benchmarks against Postfix's smtp-sink on loopback, with the send benchmark's page
# (20 KB and two inline images).
#   cost [N]   the plain run against `--keep-going --journal` to N addresses (default 2000),
#              alternating, best of three each: the journal and the per-recipient bookkeeping may
#              cost at most 10% of the plain run's mails per second. Then the peak RSS of a
#              `--keep-going --journal` run to 100,000 addresses (target under 20 MB).
#   rate [N]   `--rate 50/s` to N addresses (default 1000): the measured rate, from the first mail
#              to the last, has to be within 5% of 50 a second.
# Usage: bench/campaign_bench.sh CORVANE-PROGRAM cost|rate [N]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

corvane=$(realpath "$1")
mode=$2
work=$(mktemp -d)
staging=$(mktemp -d)

cleanup() {
  for pid in "${sink_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work" "$staging"
}
trap cleanup EXIT

make_page "$work"
port=$(free_port)
start_sink "$port"

# run_send N [options...]: one run to N addresses, timed; sets run_rate, run_seconds and run_rss (KB).
run_send() {
  local n=$1 start end
  shift
  rm -f "$work/journal.csv"
  start=$(now)
  TMPDIR=$staging /usr/bin/time -v -o "$work/time.txt" "$corvane" send --list "$work/list-$n.txt" \
    --page "$work/page.html" --host 127.0.0.1 --port "$port" "$@" >"$work/summary.txt" 2>/dev/null || true
  end=$(now)
  # The plain run's summary counts "2000", the campaign's "2,000".
  grep -Eq "^Sent ($n|$(echo "$n" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')) of" "$work/summary.txt" || {
    echo "the run did not send every mail:" >&2
    cat "$work/summary.txt" >&2
    exit 1
  }
  run_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  run_rate=$(rate "$n" "$start" "$end")
  run_rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
}

case "$mode" in
  cost)
    count=${3:-2000}
    big=100000
    make_list "$work/list-$count.txt" "$count"
    plain=0 campaign=0
    for _ in 1 2 3; do
      run_send "$count"
      [ "$run_rate" -gt "$plain" ] && plain=$run_rate
      run_send "$count" --keep-going --journal "$work/journal.csv"
      [ "$run_rate" -gt "$campaign" ] && campaign=$run_rate
    done
    rows=$(wc -l < "$work/journal.csv")
    make_list "$work/list-$big.txt" "$big"
    run_send "$big" --keep-going --journal "$work/journal.csv"
    awk -v n="$count" -v p="$plain" -v c="$campaign" -v rows="$rows" -v big="$big" -v rss="$run_rss" \
        -v secs="$run_seconds" 'BEGIN {
      printf "mails: %d each run, best of 3 runs each\n", n
      printf "plain run:                       %6d mails/s\n", p
      printf "--keep-going --journal:          %6d mails/s (journal of %d rows)\n", c, rows
      printf "cost:                            %6.1f%% (target at most 10%%)\n", 100 * (1 - c / p)
      printf "peak RSS, %d lines, journal: %6.1f MB in %.0f s (target under 20 MB)\n", big, rss / 1024, secs
      ok = c >= 0.9 * p && rss < 20 * 1024
      print ok ? "target met" : "target missed"
    }'
    ;;
  rate)
    count=${3:-1000}
    make_list "$work/list-$count.txt" "$count"
    run_send "$count" --rate 50/s --keep-going --journal "$work/journal.csv"
    # The rate between the first mail and the last, from the journal's "delivered" times (ms); the
    # whole run's wall time, start-up and Quit included, beside it.
    awk -F, -v n="$count" -v secs="$run_seconds" '$4 == "delivered" {
        split(substr($1, 12, 12), t, ":"); at = t[1] * 3600 + t[2] * 60 + t[3]
        if (first == "") first = at; last = at; count++
      }
      END {
        measured = (count - 1) / (last - first)
        printf "--rate 50/s, %d mails: %.2f mails/s from the first to the last (%+.2f%%; target within 5%%),\n",
               count, measured, 100 * (measured / 50 - 1)
        printf "  %.2f mails/s over the whole run of %.2f s with start-up and Quit\n", n / secs, secs
        print (count == n && measured >= 47.5 && measured <= 52.5) ? "target met" : "target missed"
      }' "$work/journal.csv"
    ;;
  *)
    echo "usage: $0 CORVANE-PROGRAM cost|rate [N]" >&2
    exit 2
    ;;
esac
