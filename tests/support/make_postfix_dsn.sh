#!/bin/sh
# Makes tests/app/mailbox/fixtures/postfix-*.eml: genuine delivery status notifications (RFC 3464)
# written by Postfix, for the report classifier's tests. A private Postfix (private_postfix.sh) is
# started on loopback, given a local domain, a route to a closed port and no queue lifetime, and sent
# one mail for each way a mail bounces:
#   postfix-unknown-user.eml     nobody-here@corvane-test.localdomain: local(8) knows no such user
#   postfix-remote-refused.eml   gone@remote.test: the next server refuses RCPT TO with 550
#   postfix-unreachable.eml      someone@unreachable.test: nothing listens at the destination
#   postfix-delayed.eml          later@unreachable.test: the same, while the mail is still queued
#                                (a delay warning, "Action: delayed"; sent after the others, with a
#                                queue lifetime and a warning time of one second)
# Each mail's envelope sender is a signed bounce address, bounces+7.LINE.MAC@example.test (LINE 1
# to 4 in the order above), its MAC made as the suppression store makes it under the fixture key
# 000102...1f (the 32 bytes 0 to 31), and its Message-ID <line-LINE.campaign-7@example.test>.
# The notifications go back to the bounce address through the same Postfix to a capturing server
# (capture_smtp.py), which keeps them byte for byte. Needs root, postfix and python3-aiosmtpd;
# bounded to 60 s; every server it starts is stopped by its PID.
#   tests/support/make_postfix_dsn.sh [OUTDIR]   (default: tests/app/mailbox/fixtures)
set -eu
support=$(cd "$(dirname "$0")" && pwd)
outdir=${1:-$support/../app/mailbox/fixtures}
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
work=$(mktemp -d /dev/shm/corvane-dsn-XXXXXX)
chmod 755 "$work"  # the postfix user reaches its queue through it
capture_pid= postfix_pid=
finish() {
  status=$?
  set +e
  [ -n "$postfix_pid" ] && kill "$postfix_pid" 2>/dev/null && wait "$postfix_pid" 2>/dev/null
  [ -n "$capture_pid" ] && kill "$capture_pid" 2>/dev/null && wait "$capture_pid" 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
trap "exit 1" INT TERM

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Whether a server greets on PORT.
answers() { /usr/bin/python3 -c "import socket; s = socket.create_connection(('127.0.0.1', $1), 2); s.settimeout(2); assert s.recv(4).startswith(b'220')" 2>/dev/null; }
wait_for() {  # PORT
  tries=0
  until answers "$1"; do
    tries=$((tries + 1)); [ "$tries" -lt 200 ] || { echo "nothing answers on port $1" >&2; exit 1; }
    sleep 0.1
  done
}
tag() {  # LINE: the signed tag of campaign 7, that line
  mac=$(printf '7.%s' "$1" | openssl dgst -sha256 -mac HMAC -macopt "hexkey:$key" -binary |
    /usr/bin/python3 -c 'import base64,sys; print(base64.b32encode(sys.stdin.buffer.read()[:10]).decode().lower())')
  echo "7.$1.$mac"
}

send() {  # LINE RECIPIENT: one mail, from the signed bounce address of that line
  /usr/bin/python3 - "$postfix_port" "$1" "$2" "$(tag "$1")" <<'PY'
import smtplib, sys
port, line, recipient, tag = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
message = (
    "From: Corvane Newsletter <news@example.test>\r\n"
    f"To: <{recipient}>\r\n"
    "Subject: The December letter\r\n"
    "Date: Tue, 15 Dec 2026 06:00:00 +0000\r\n"
    f"Message-ID: <line-{line}.campaign-7@example.test>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "\r\n"
    "<html><body><p>The December letter.</p></body></html>\r\n")
with smtplib.SMTP("127.0.0.1", port, timeout=20) as smtp:
    smtp.sendmail(f"bounces+{tag}@example.test", [recipient], message)
PY
}
reports() {  # the number of captured notifications
  grep -l 'report-type=delivery-status' "$work"/captured/*.eml 2>/dev/null | wc -l
}
wait_reports() {  # N
  tries=0
  until [ "$(reports)" -ge "$1" ]; do
    tries=$((tries + 1)); [ "$tries" -lt 400 ] || { echo "Postfix wrote no notification in time:" >&2; cat "$work/postfix/maillog" >&2; exit 1; }
    sleep 0.1
  done
}

mkdir -p "$work/captured"
/usr/bin/python3 "$support/capture_smtp.py" --outdir "$work/captured" --refuse gone@remote.test > "$work/capture.out" &
capture_pid=$!
until grep -q '^PORT' "$work/capture.out" 2>/dev/null; do sleep 0.1; done
capture_port=$(sed -n 's/^PORT //p' "$work/capture.out")
closed_port=$(free_port)
postfix_port=$(free_port)
# A session of its own: the master ends its whole process group when it stops.
setsid sh "$support/private_postfix.sh" "$work/postfix" "$postfix_port" "127.0.0.1:$capture_port" &
postfix_pid=$!
wait_for "$postfix_port"
# Bounces rather than discards: a local domain with local(8), a destination where nothing listens,
# and a failed attempt that is final at once. The master reads them again on SIGHUP.
postconf -c "$work/postfix" -e mydestination=corvane-test.localdomain alias_maps= alias_database= \
  "transport_maps=inline:{unreachable.test=smtp:[127.0.0.1]:$closed_port}" \
  maximal_queue_lifetime=0 bounce_queue_lifetime=0
echo 'local unix - n n - - local' >> "$work/postfix/master.cf"
kill -HUP "$postfix_pid"
sleep 1
wait_for "$postfix_port"
send 1 nobody-here@corvane-test.localdomain
send 2 gone@remote.test
send 3 someone@unreachable.test
wait_reports 3
# A delay warning: the mail stays queued, retried each second, and is reported after one.
postconf -c "$work/postfix" -e maximal_queue_lifetime=1d bounce_queue_lifetime=1d delay_warning_time=1s \
  queue_run_delay=1s minimal_backoff_time=1s maximal_backoff_time=1s
kill -HUP "$postfix_pid"
sleep 3  # the queue manager starts again with them
wait_for "$postfix_port"
send 4 later@unreachable.test
wait_reports 4

names="unknown-user:nobody-here@ remote-refused:gone@ unreachable:someone@ delayed:later@"
mkdir -p "$outdir"
for pair in $names; do
  file=$(grep -l "Final-Recipient: rfc822; ${pair#*:}" "$work"/captured/*.eml)
  cp "$file" "$outdir/postfix-${pair%%:*}.eml"
  echo "$outdir/postfix-${pair%%:*}.eml"
done
