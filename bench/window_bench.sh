#!/usr/bin/env bash
# The window's run against the headless command: both send the benchmark page (20 KB, two images)
# to the same N addresses (default 10000) over one connection to Postfix's smtp-sink on loopback,
# in five rounds of one run each. Prints both rates, the window's share of the command's (wanted:
# at least 90%; the median of the rounds' shares, as the machine's pace drifts between rounds) and
# the window's longest UI-thread gap during its runs (wanted: under 100 ms). Then the content check
# that "send mail" makes first, alone, over 100,000 lines (the last repeats the first, so that its
# box comes and is cancelled): the longest UI-thread gap meanwhile (wanted: under 100 ms; on a
# 15-core machine the check takes about 0.14 s, which held the window's thread for 131 ms when the
# check ran there, and leaves gaps of 20-24 ms, the ticks' own spacing, on a thread of its own).
# The window runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
# Usage: bench/window_bench.sh CORVANE-PROGRAM WINDOW-RUN-BENCH [N]
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"

corvane=$(realpath "$1")
window=$(realpath "$2")
count=${3:-10000}
work=$(mktemp -d)
staging=$(mktemp -d)

cleanup() {
  for pid in "${sink_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work" "$staging"
}
trap cleanup EXIT

make_page "$work"
make_list "$work/list.txt" "$count"
port=$(free_port)
start_sink "$port"

best_command=0
best_window=0
longest_gap=0
shares=()
for round in 1 2 3 4 5; do
  start=$(now)
  TMPDIR=$staging "$corvane" send --list "$work/list.txt" --page "$work/page.html" --host 127.0.0.1 --port "$port" \
    >"$work/summary.txt" 2>/dev/null
  end=$(now)
  grep -q "^Sent $count of" "$work/summary.txt" || { cat "$work/summary.txt" >&2; exit 1; }
  rate_command=$(rate "$count" "$start" "$end")

  TMPDIR=$staging QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$window" --list "$work/list.txt" \
    --page "$work/page.html" --host 127.0.0.1 --port "$port" >"$work/window.out" 2>"$work/window.err" ||
    { cat "$work/window.out" "$work/window.err" >&2; exit 1; }
  line=$(head -n 1 "$work/window.out")
  rate_window=$(echo "$line" | sed -E 's/.* = ([0-9]+) mails\/s.*/\1/')
  gap=$(echo "$line" | sed -E 's/.*gap ([0-9]+) ms.*/\1/')
  echo "round $round: command $rate_command mails/s; $line"
  tail -n +2 "$work/window.out"
  [ "$rate_command" -gt "$best_command" ] && best_command=$rate_command
  [ "$rate_window" -gt "$best_window" ] && best_window=$rate_window
  [ "$gap" -gt "$longest_gap" ] && longest_gap=$gap
  shares+=("$(awk -v w="$rate_window" -v c="$rate_command" 'BEGIN { printf "%.1f", 100 * w / c }')")
done
share=$(printf '%s\n' "${shares[@]}" | sort -n | sed -n 3p)
echo "to $count addresses, best of five: command $best_command mails/s, window $best_window mails/s;" \
  "the window's share, median of the rounds: $share% (rounds: ${shares[*]}); longest UI-thread gap $longest_gap ms"

make_list "$work/check-list.txt" 100000
head -n 1 "$work/check-list.txt" >> "$work/check-list.txt"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$window" --check-only --list "$work/check-list.txt" \
  --page "$work/page.html" 2>"$work/check.err" || { cat "$work/check.err" >&2; exit 1; }
