#!/usr/bin/python3
"""Parses a stored mail with Python's email package and prints its structure as JSON, for tests:
headers of interest, and for every leaf part its content type, charset, Content-ID, disposition,
filename and the SHA-256 and length of its decoded payload (the decoded text too for text parts);
and every encoded word of the Subject decoded on its own, as RFC 2047 lets a reader do: its text
under policy.default, its bytes, and whether it held whole characters (no undecodable bytes)."""
import email
import email.policy
import hashlib
import json
import re
import sys

ENCODED_WORD = re.compile(r"=\?[^?]+\?[BbQq]\?[^?]*\?=")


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


# A word is whole when it decodes to characters only: no replacement character, no lone surrogate
# (a byte that made no character), no defect, not left as it was (the decoder gave up), and for
# ISO-2022-JP back in ASCII at its end (RFC 1468).
def decode_word(word):
    header = email.message_from_string("Subject: " + word + "\n\n", policy=email.policy.default)["Subject"]
    text = str(header)
    raw = email.header.decode_header(word)[0][0]
    try:
        text.encode("utf-8")
        whole = ("\ufffd" not in text and not header.defects and not ENCODED_WORD.fullmatch(text)
                 and raw.rfind(b"\x1b$B") <= raw.rfind(b"\x1b(B"))
    except UnicodeEncodeError:
        whole = False
    return {"text": text, "hex": raw.hex(), "whole": whole,
            "defects": [type(d).__name__ for d in header.defects]}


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
        "subject_words": [decode_word(w) for w in ENCODED_WORD.findall(message.get("Subject", ""))],
    }
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
