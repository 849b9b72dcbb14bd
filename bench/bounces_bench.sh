#!/usr/bin/env bash
# bench/bounces_bench.sh PROGRAM [N]: N delivery reports (default 10000) in a Maildir, each tracing
# by the Message-ID it returns to a mail the store holds, read by `PROGRAM bounces --maildir`; the
# wall time (goal: 10,000 in at most 10 s) and the summary. Alternate reports are hard and soft.
set -euo pipefail
program=$(realpath "$1")
count=${2:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work"/Maildir/{new,cur,tmp}
"$program" suppress list --store "$work/store.sqlite" >/dev/null  # makes the store
/usr/bin/python3 - "$work" "$count" <<'PY'
import sqlite3, sys
work, count = sys.argv[1], int(sys.argv[2])
db = sqlite3.connect(f"{work}/store.sqlite")
db.executemany("INSERT INTO sent_mails(tag, message_id, campaign, line, recipients) VALUES (?, ?, 1, ?, ?)",
               ((f"1.{i}.bench", f"<bench-{i}@example.net>", i, f"r{i}@example.com") for i in range(1, count + 1)))
db.commit()
for i in range(1, count + 1):
    status, action = ("5.1.1", "failed") if i % 2 else ("4.2.2", "failed")
    with open(f"{work}/Maildir/new/{1700000000 + i}.{i}.bench", "w") as f:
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
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s.%N)
"$program" bounces --maildir "$work/Maildir" --store "$work/store.sqlite"
end=$(date +%s.%N)
/usr/bin/python3 -c "import sys; print(f'{sys.argv[1]} reports in {float(sys.argv[3]) - float(sys.argv[2]):.2f} s')" \
  "$count" "$start" "$end"
echo "put aside: $(find "$work/Maildir/.Corvane.Processed/new" -type f | wc -l)"
