#!/usr/bin/python3
"""A capturing SMTP server for Corvane's end-to-end tests and sample run (aiosmtpd).

Listens on 127.0.0.1 (port 0 picks a free one), prints "PORT <n>" once it listens, and stores every
accepted mail as <outdir>/<nnnn>.eml (the message bytes as received) with <nnnn>.json beside it
(sender, recipients, the client's port, so tests can tell one connection from several).
--refuse ADDRESS makes RCPT TO of that address fail with 550. --smtputf8 offers SMTPUTF8 (RFC 6531);
without it the server takes ASCII commands only. Stops on SIGTERM.
"""
import argparse
import asyncio
import json
import os
import signal

from aiosmtpd.smtp import SMTP


class CaptureHandler:
    def __init__(self, outdir, refused):
        self.outdir = outdir
        self.refused = {address.lower() for address in refused}
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = os.path.join(self.outdir, "%04d" % self.count)
        with open(stem + ".eml.part", "wb") as out:
            out.write(envelope.original_content)
        meta = {"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                "mail_options": envelope.mail_options,
                "peer_port": session.peer[1] if session.peer else None}
        with open(stem + ".json", "w") as out:
            json.dump(meta, out)
        os.rename(stem + ".eml.part", stem + ".eml")  # a reader never sees half a mail
        return "250 Message accepted for delivery"


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--outdir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--smtputf8", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    handler = CaptureHandler(args.outdir, args.refuse)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(handler, hostname="capture.test", enable_SMTPUTF8=args.smtputf8), "127.0.0.1", args.port)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
