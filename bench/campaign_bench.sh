#!/usr/bin/env bash
# Campaign-run benchmarks against Postfix's smtp-sink on loopback, with the send benchmark's page
# (20 KB and two inline images).
#   cost [N]   the plain run against `--keep-going --journal` to N addresses (default 2000),
#              alternating, best of three each: the journal and the per-recipient bookkeeping may
#              cost at most 10% of the plain run's mails per second. Then the peak RSS of a
#              `--keep-going --journal` run to 100,000 addresses (target under 20 MB).
#   rate [N]   `--rate 50/s` to N addresses (default 1000): the measured rate, from the first mail
#              to the last, has to be within 5% of 50 a second.
#   suppress [N]  a store of 1,000,000 suppressed addresses (made by `corvane suppress import`):
#              `--keep-going --message-id` to N addresses (default 5000) against the same with `--store` (each
#              recipient checked against the store) and with `--store --bounce-address` (each mail's
#              tag and Message-ID recorded), alternating, best of three each; each may cost at most 5%.
# Usage: bench/campaign_bench.sh CORVANE-PROGRAM cost|rate|suppress [N]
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
  suppress)
    count=${3:-5000}
    suppressed=1000000
    make_list "$work/list-$count.txt" "$count"
    seq 1 "$suppressed" | sed 's/.*/gone&@example.test/' > "$work/suppressed.txt"
    import_start=$(now)
    "$corvane" suppress import "$work/suppressed.txt" --store "$work/store.sqlite" >/dev/null
    import_seconds=$(awk -v s="$import_start" -v e="$(now)" 'BEGIN { printf "%.1f", e - s }')
    plain=0 checked=0 tagged=0
    for _ in 1 2 3; do
      run_send "$count" --keep-going --message-id
      [ "$run_rate" -gt "$plain" ] && plain=$run_rate
      run_send "$count" --keep-going --message-id --store "$work/store.sqlite"
      [ "$run_rate" -gt "$checked" ] && checked=$run_rate
      run_send "$count" --keep-going --store "$work/store.sqlite" --bounce-address bounces@example.test
      [ "$run_rate" -gt "$tagged" ] && tagged=$run_rate
    done
    awk -v n="$count" -v s="$suppressed" -v secs="$import_seconds" -v p="$plain" -v c="$checked" -v t="$tagged" 'BEGIN {
      printf "store: %d suppressed addresses, imported in %.1f s\n", s, secs
      printf "mails: %d each run, best of 3 runs each\n", n
      printf "--keep-going --message-id:             %6d mails/s\n", p
      printf "  --store (every recipient checked):   %6d mails/s, cost %5.1f%% (target at most 5%%)\n", c, 100 * (1 - c / p)
      printf "  --store --bounce-address (tags kept): %5d mails/s, cost %5.1f%% against --store (target at most 5%%)\n", t, 100 * (1 - t / c)
      print (c >= 0.95 * p && t >= 0.95 * c) ? "target met" : "target missed"
    }'
    ;;
  *)
    echo "usage: $0 CORVANE-PROGRAM cost|rate|suppress [N]" >&2
    exit 2
    ;;
esac
