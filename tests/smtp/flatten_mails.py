#!/usr/bin/python3
"""Reads stored mails back for the SMTP end-to-end test, in one process: for each .eml given, its
envelope (from the .json beside it) and its structure as tests/support/parse_mail.py prints it,
flattened into tab-separated lines that C++ reads without a JSON library. --file PATH adds the
SHA-256 of a file, to compare decoded parts with.

  mail <n>            then, for that mail:
  envelope <from> <recipient>...
  subject|from|to|content_type|defects <value>
  leaf <content type> <content id> <disposition> <sha256> <decoded text as hex>
  file <path> <sha256>
"""
import contextlib
import hashlib
import io
import json
import os
import sys

sys.path.insert(0, sys.argv[1])
import parse_mail  # noqa: E402


def parsed(eml):
    out = io.StringIO()
    saved, sys.argv = sys.argv, ["parse_mail.py", eml]
    try:
        with contextlib.redirect_stdout(out):
            parse_mail.main()
    finally:
        sys.argv = saved
    return json.loads(out.getvalue())


args = sys.argv[2:]
files = [args[i + 1] for i, a in enumerate(args) if a == "--file"]
mails = [a for i, a in enumerate(args) if a != "--file" and (i == 0 or args[i - 1] != "--file")]
for n, eml in enumerate(mails):
    print("mail\t%d" % n)
    with open(os.path.splitext(eml)[0] + ".json") as f:
        meta = json.load(f)
    print("\t".join(["envelope", meta["mail_from"]] + meta["rcpt_tos"]))
    d = parsed(eml)
    for key in ("subject", "from", "to", "content_type"):
        print("%s\t%s" % (key, d[key]))
    print("defects\t" + ",".join(d["defects"]))
    for leaf in d["leaves"]:
        print("\t".join(["leaf", leaf["content_type"], leaf["content_id"] or "", leaf["disposition"] or "",
                         leaf["sha256"], leaf.get("text_hex", "")]))
for path in files:
    with open(path, "rb") as f:
        print("file\t%s\t%s" % (path, hashlib.sha256(f.read()).hexdigest()))
