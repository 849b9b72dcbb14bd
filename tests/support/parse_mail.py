#!/usr/bin/python3
"""Parses a stored mail with Python's email package and prints its structure as JSON, for tests:
headers of interest, and for every leaf part its content type, charset, Content-ID, disposition,
filename and the SHA-256 and length of its decoded payload (the decoded text too for text parts)."""
import email
import email.policy
import hashlib
import json
import sys


def describe(part):
    payload = part.get_payload(decode=True) or b""
    leaf = {
        "content_type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "content_id": part.get("Content-ID"),
        "disposition": part.get_content_disposition(),
        "filename": part.get_filename(),
        "encoding": part.get("Content-Transfer-Encoding"),
        "length": len(payload),
        "sha256": hashlib.sha256(payload).hexdigest(),
    }
    if part.get_content_maintype() == "text":
        leaf["text_hex"] = payload.hex()
    return leaf


def main():
    with open(sys.argv[1], "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.compat32)
    result = {
        "subject": str(email.header.make_header(email.header.decode_header(message.get("Subject", "")))),
        "from": message.get("From"),
        "to": message.get("To"),
        "content_type": message.get_content_type(),
        "structure": [part.get_content_type() for part in message.walk()],
        "defects": [type(d).__name__ for part in message.walk() for d in part.defects],
        "leaves": [describe(p) for p in message.walk() if not p.is_multipart()],
    }
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
