#!/usr/bin/python3
"""A capturing SMTP server for Corvane's end-to-end tests and sample run (aiosmtpd).

Listens on 127.0.0.1 (port 0 picks a free one), prints "PORT <n>" once it listens, and stores every
accepted mail as <outdir>/<nnnn>.eml (the message bytes as received) with <nnnn>.json beside it
(sender, recipients, the client's port, so tests can tell one connection from several; whether the
mail came over TLS; the login's mechanism and user name).
--refuse ADDRESS makes RCPT TO of that address fail with 550. --smtputf8 offers SMTPUTF8 (RFC 6531);
without it the server takes ASCII commands only. Stops on SIGTERM.

TLS and login, for the secure submission tests:
  --tls starttls|require-starttls|implicit with --cert FILE --key FILE: STARTTLS offered (or
      required before MAIL), or TLS from the first byte.
  --user NAME:PASSWORD (repeatable): AUTH PLAIN and LOGIN accept these; offered only over TLS
      unless --auth-in-clear. --oauth2-token TOKEN: AUTH XOAUTH2 accepts this bearer token.
      --auth-required: a mail before the login is refused with 530 5.7.0.
  --wire-log STEM: a relay in front of the server records the raw bytes as they cross the wire,
      client to server in STEM.client and server to client in STEM.server.
"""
import argparse
import asyncio
import base64
import json
import logging
import os
import signal
import ssl
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


class CaptureHandler:
    def __init__(self, outdir, refused, implicit_tls, token):
        self.outdir = outdir
        self.refused = {address.lower() for address in refused}
        self.implicit_tls = implicit_tls
        self.token = token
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
                "peer_port": session.peer[1] if session.peer else None,
                "tls": self.implicit_tls or session.ssl is not None,
                "auth_mechanism": getattr(session, "auth_mechanism", None),
                "auth_login": getattr(session, "auth_login", None)}
        with open(stem + ".json", "w") as out:
            json.dump(meta, out)
        os.rename(stem + ".eml.part", stem + ".eml")  # a reader never sees half a mail
        return "250 Message accepted for delivery"

    async def auth_XOAUTH2(self, server, args):
        if self.token is None or len(args) != 2:
            return AuthResult(success=False)
        fields = dict(item.split("=", 1) for item in
                      base64.b64decode(args[1]).decode().split("\x01") if "=" in item)
        if fields.get("auth") == "Bearer " + self.token:
            server.session.auth_mechanism = "XOAUTH2"
            server.session.auth_login = fields.get("user")
            return AuthResult(success=True)
        # RFC-less but common: the error comes as a challenge, the client answers with an empty line.
        await server.challenge_auth('{"status":"401","schemes":"bearer"}')
        return AuthResult(success=False, handled=False, message="535 5.7.8 Username and Password not accepted")


def make_authenticator(users):
    def authenticate(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode()
        if users.get(login) != auth_data.password.decode():
            return AuthResult(success=False, handled=False)
        session.auth_mechanism = mechanism
        session.auth_login = login
        return AuthResult(success=True)
    return authenticate


async def relay(reader, writer, port, stem):
    """Carries one connection to the server on `port`, recording each direction's raw bytes."""
    upstream_reader, upstream_writer = await asyncio.open_connection("127.0.0.1", port)

    async def pump(source, target, path):
        with open(path, "ab") as log:
            try:
                while data := await source.read(65536):
                    log.write(data)
                    log.flush()
                    target.write(data)
                    await target.drain()
            except (ConnectionError, OSError):
                pass
            finally:
                target.close()

    await asyncio.gather(pump(reader, upstream_writer, stem + ".client"),
                         pump(upstream_reader, writer, stem + ".server"))


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--outdir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--smtputf8", action="store_true")
    parser.add_argument("--tls", choices=["starttls", "require-starttls", "implicit"])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--oauth2-token")
    parser.add_argument("--auth-in-clear", action="store_true")
    parser.add_argument("--auth-required", action="store_true")
    parser.add_argument("--wire-log")
    parser.add_argument("--size-limit", type=int)
    args = parser.parse_args()
    # Handshakes that tests make fail on purpose would print aiosmtpd's tracebacks into their output.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    os.makedirs(args.outdir, exist_ok=True)

    context = None
    if args.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    implicit = args.tls == "implicit"
    handler = CaptureHandler(args.outdir, args.refuse, implicit, args.oauth2_token)
    users = dict(user.split(":", 1) for user in args.user)
    options = {"hostname": "capture.test", "enable_SMTPUTF8": args.smtputf8}
    if args.size_limit is not None:
        options["data_size_limit"] = args.size_limit  # announced as SIZE, and a larger mail refused
    if context and not implicit:
        options.update(tls_context=context, require_starttls=args.tls == "require-starttls")
    if users or args.oauth2_token:
        # aiosmtpd counts only STARTTLS as TLS; a connection that is TLS from the start is too.
        options.update(authenticator=make_authenticator(users), auth_require_tls=not (args.auth_in_clear or implicit))
    if not args.oauth2_token:
        options["auth_exclude_mechanism"] = ["XOAUTH2"]
    if args.auth_required:
        options["auth_required"] = True  # a mail before the login gets 530 5.7.0
        warnings.filterwarnings("ignore", "Requiring AUTH while not requiring TLS")  # a test's choice

    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(handler, **options), "127.0.0.1",
                                      0 if args.wire_log else args.port, ssl=context if implicit else None)
    listening = server
    if args.wire_log:
        inner_port = server.sockets[0].getsockname()[1]
        listening = await asyncio.start_server(
            lambda r, w: relay(r, w, inner_port, args.wire_log), "127.0.0.1", args.port)
    print("PORT %d" % listening.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    listening.close()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
