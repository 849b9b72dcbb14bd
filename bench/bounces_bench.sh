#!/usr/bin/env bash
# bench/bounces_bench.sh PROGRAM [N] [SOURCE]: N delivery reports (default 10000), each tracing by
# the Message-ID it returns to a mail the store holds, read by `PROGRAM bounces`; the wall time
# (goal: 10,000 from a Maildir in at most 10 s) and the summary. Alternate reports are hard and soft.
# SOURCE: maildir (default), imap or pop3; the last two read the same Maildir through a private
# Dovecot on loopback (tests/support/dovecot_instance.sh), stopped by its PID.
set -euo pipefail
program=$(realpath "$1")
count=${2:-10000}
source_kind=${3:-maildir}
support=$(cd "$(dirname "$0")/../tests/support" && pwd)
work=$(mktemp -d)
chmod 755 "$work"  # Dovecot reads the mail as an unprivileged user
dovecot_pid=
finish() {
  if [ -n "$dovecot_pid" ] && kill "$dovecot_pid" 2>/dev/null; then
    # The master ends its children; one that has not gone within 10 s is killed with its session.
    for _ in $(seq 100); do kill -0 "$dovecot_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$dovecot_pid" 2>/dev/null || true
    wait "$dovecot_pid" 2>/dev/null || true
  fi
  [ -n "${CORVANE_BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap finish EXIT
case $source_kind in maildir) maildir=$work/Maildir ;; imap | pop3) maildir=$work/dovecot/mail ;;
  *) echo "SOURCE is maildir, imap or pop3, not '$source_kind'" >&2; exit 2 ;; esac

mkdir -p "$maildir"/{new,cur,tmp}
"$program" suppress list --store "$work/store.sqlite" >/dev/null  # makes the store
/usr/bin/python3 - "$work" "$maildir" "$count" <<'PY'
import sqlite3, sys
work, maildir, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
db = sqlite3.connect(f"{work}/store.sqlite")
db.executemany("INSERT INTO sent_mails(tag, message_id, campaign, line, recipients) VALUES (?, ?, 1, ?, ?)",
               ((f"1.{i}.bench", f"<bench-{i}@example.net>", i, f"r{i}@example.com") for i in range(1, count + 1)))
db.commit()
for i in range(1, count + 1):
    status, action = ("5.1.1", "failed") if i % 2 else ("4.2.2", "failed")
    with open(f"{maildir}/new/{1700000000 + i}.{i}.bench", "w") as f:
        f.write(f"""From: MAILER-DAEMON@mx.example.com
To: bounces@example.net
Subject: Undelivered Mail Returned to Sender
Message-ID: <report-{i}@mx.example.com>
MIME-Version: 1.0
Content-Type: multipart/report; report-type=delivery-status; boundary="B"

--B
Content-Type: text/plain

The mail could not be delivered.

--B
Content-Type: message/delivery-status

Reporting-MTA: dns; mx.example.com

Final-Recipient: rfc822; r{i}@example.com
Action: {action}
Status: {status}
Diagnostic-Code: smtp; 550 {status} no such user

--B
Content-Type: text/rfc822-headers

From: news@example.net
To: r{i}@example.com
Subject: Winter offers
Message-ID: <bench-{i}@example.net>

--B--
""")
PY

free_port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# start_dovecot: serves $maildir as user "bench" on loopback; sets url to the source's URL.
start_dovecot() {
  mkdir -p "$work/certs"
  sh "$support/make_test_certificates.sh" "$work/certs"
  local imap pop3 password=bench-password
  imap=$(free_port) pop3=$(free_port)
  printf '%s\n' "$password" > "$work/password"
  setsid sh "$support/dovecot_instance.sh" "$work/dovecot" "$imap" "$(free_port)" "$pop3" "$(free_port)" \
    "$work/certs/good.pem" "$work/certs/good.key" bench "$password" > "$work/dovecot.out" 2>&1 &
  dovecot_pid=$!
  local port=$imap
  [ "$source_kind" = pop3 ] && port=$pop3
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$dovecot_pid" 2>/dev/null || { cat "$work/dovecot.out" >&2; exit 1; }
    sleep 0.05
  done
  if [ "$source_kind" = imap ]; then url=imap://127.0.0.1:$imap/INBOX; else url=pop3://127.0.0.1:$pop3; fi
}

case $source_kind in
  maildir) args=(--maildir "$maildir") ;;
  *) start_dovecot; args=("--$source_kind" "$url" --user bench --password-file "$work/password") ;;
esac
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s.%N)
"$program" bounces "${args[@]}" --store "$work/store.sqlite" ${CORVANE_BENCH_ARGS:-}
end=$(date +%s.%N)
/usr/bin/python3 -c "import sys; print(f'{sys.argv[1]} reports from {sys.argv[4]} in {float(sys.argv[3]) - float(sys.argv[2]):.2f} s')" \
  "$count" "$start" "$end" "$source_kind"
case $source_kind in
  pop3) echo "left in the mailbox: $(find "$maildir/new" "$maildir/cur" -type f | wc -l)" ;;
  *) echo "put aside: $(find "$maildir/.Corvane.Processed/new" "$maildir/.Corvane.Processed/cur" -type f | wc -l)" ;;
esac
