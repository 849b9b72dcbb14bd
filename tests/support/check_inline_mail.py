#!/usr/bin/python3
"""Checks a mail sent with HTML-aware inline images against the page it was made from, with
Python's email package, for Corvane's end-to-end tests.

    check_inline_mail.py MAIL PAGE FOLDER [WRITTEN FILE]...

Each WRITTEN FILE pair is an image reference of the page, in page order: the URL as the page writes
it and the file (relative to FOLDER) it has to carry. The mail's HTML part has to be the page with
each such URL replaced by "cid:<id>" and nothing else changed (line ends aside); <id> has to be
the Content-ID of an image part whose decoded content is that file's. Every cid: URL of the HTML
has to resolve, every Content-ID has to be ASCII in angle brackets, and there has to be one image
part per distinct file. Prints a JSON object: "problems" (empty when all holds) and "images" (per
image part: content_id, content_type, filename as Python decodes it, in mail order)."""
import email
import email.policy
import json
import os
import re
import sys


def lf(data):
    return data.replace(b"\r\n", b"\n")


def main():
    mail_path, page_path, folder = sys.argv[1:4]
    pairs = sys.argv[4:]
    expected = list(zip(pairs[0::2], pairs[1::2]))
    problems = []
    with open(mail_path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    with open(page_path, "rb") as f:
        page = lf(f.read())

    html = None
    images = {}
    described = []
    for part in message.walk():
        if part.is_multipart():
            continue
        problems += ["defect in %s: %s" % (part.get_content_type(), type(d).__name__) for d in part.defects]
        if part.get_content_type() == "text/html":
            html = lf(part.get_payload(decode=True))
        elif part.get_content_maintype() == "image":
            raw_id = str(part.get("Content-ID", ""))
            if not re.fullmatch(r"<[\x21-\x7e]+>", raw_id):
                problems.append("Content-ID %r is not ASCII in angle brackets" % raw_id)
            images[raw_id.strip("<>")] = part.get_payload(decode=True)
            described.append({"content_id": raw_id, "content_type": part.get_content_type(),
                              "filename": part.get_filename(), "disposition": part.get_content_disposition()})
    if html is None:
        problems.append("no text/html part")
        html = b""

    for cid in re.findall(rb"cid:([^\"'\s)>,]+)", html):
        if cid.decode("ascii", "replace") not in images:
            problems.append("cid:%s resolves to no part" % cid.decode("ascii", "replace"))

    files = {os.path.realpath(os.path.join(folder, name)) for _, name in expected}
    if len(images) != len(files):
        problems.append("%d image parts for %d distinct files" % (len(images), len(files)))

    cursor, at = 0, 0
    for written, name in expected:
        written = os.fsencode(written)
        found = page.find(written, cursor)
        if found < 0:
            problems.append("%r not found in the page after byte %d" % (written, cursor))
            break
        before = page[cursor:found]
        if html[at:at + len(before)] != before:
            problems.append("the HTML differs from the page before %r" % written)
            break
        at += len(before)
        end = page[found + len(written):found + len(written) + 1]
        close = html.find(end, at) if end else len(html)
        if not html.startswith(b"cid:", at) or close < 0:
            problems.append("%r is not replaced by a cid: URL" % written)
            break
        cid = html[at + 4:close].decode("ascii", "replace")
        with open(os.path.join(folder, name), "rb") as f:
            if images.get(cid) != f.read():
                problems.append("cid:%s does not carry %s" % (cid, name))
        at, cursor = close, found + len(written)
    else:
        if html[at:] != page[cursor:]:
            problems.append("the HTML differs from the page after the last reference")

    json.dump({"problems": problems, "images": described}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
