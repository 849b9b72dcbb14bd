#!/usr/bin/python3
"""Verifies the DKIM signatures of a stored mail with dkimpy, for tests: verify_dkim.py MAIL PUBLIC-KEY.pem.

The key's DNS record (v=DKIM1; k=rsa or k=ed25519; p=...) is answered by a stub for any name, so no
DNS is asked. Prints "pass" and exits 0 when every signature verifies, else prints "fail" and why.
"""
import base64
import sys

import dkim

ED25519_SPKI_LENGTH = 44  # the DER SubjectPublicKeyInfo of an Ed25519 key: 12 bytes of header, the 32-byte key


def txt_record(pem_path):
    with open(pem_path, "rb") as f:
        body = b"".join(line for line in f.read().splitlines() if line and not line.startswith(b"-----"))
    der = base64.b64decode(body)
    if len(der) == ED25519_SPKI_LENGTH:
        return b"v=DKIM1; k=ed25519; p=" + base64.b64encode(der[-32:])
    return b"v=DKIM1; k=rsa; p=" + base64.b64encode(der)


def main():
    with open(sys.argv[1], "rb") as f:
        message = f.read()
    record = txt_record(sys.argv[2])
    signatures = message.count(b"\nDKIM-Signature:") + message.startswith(b"DKIM-Signature:")
    verifier = dkim.DKIM(message)
    try:
        results = [verifier.verify(idx=i, dnsfunc=lambda name, timeout=5: record) for i in range(signatures)]
    except dkim.DKIMException as failure:
        print("fail: %s" % failure)
        return 1
    if signatures > 0 and all(results):
        print("pass")
        return 0
    print("fail: %d signature(s), results %s" % (signatures, results))
    return 1


if __name__ == "__main__":
    sys.exit(main())
