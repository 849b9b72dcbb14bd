#!/usr/bin/python3
"""A scripted SMTP server that plays the faults a real campaign meets, for Corvane's campaign tests.

Listens on 127.0.0.1 (a free port), prints "PORT <n>" once it listens, serves each connection in a
thread of its own and appends every recipient of every mail it takes (its final "." read) to <outdir>/delivered.txt,
one address a line, so a test can count how often each address got the mail, and a line "QUIT" to
<outdir>/quit.txt for each QUIT it answers.

Mails are counted from 1 by their DATA command (or first BDAT chunk), over all connections; a DATA
or BDAT without an accepted recipient is answered 554, as Postfix answers it, and counts no mail.
With --chunking the faults named for DATA and the final "." strike a mail's first BDAT chunk and its
last one instead. Each mail taken is also kept whole as <outdir>/mail-K.eml (DATA's without its
dot-stuffing).
  --pipelining          the EHLO reply offers PIPELINING (RFC 2920); commands are answered in order
                        as they come, however many arrive at once
  --chunking            the EHLO reply offers CHUNKING (RFC 3030) as well: BDAT is taken
  --refuse-chunk K      the first BDAT chunk of mail K is answered 554 5.6.0 and the mail not taken
  --wire                every byte read is appended to <outdir>/wire.txt (one connection at a time)
  --refuse ADDRESS      RCPT TO of it fails with 550 5.1.1 (repeatable)
  --greylist            the first RCPT TO of each address fails with 451 4.7.1
  --cut-every N         the connection is closed after the reply to its N-th mail
  --busy-at K           DATA of mail K is answered "421 4.7.0 too many messages" and the connection closed
  --drop-after-dot K    the final "." of mail K is read, the mail taken, the connection closed unanswered
  --stall-at K          DATA of mail K gets no answer at all; the connection stays silent until the client leaves
  --delay-ms MS         each reply waits this long (a slow server)
  --trickle-ms MS       each reply goes out one byte at a time, MS apart
  --stop-reading-at K   DATA of mail K is answered 354 and then nothing more is read; the connection
                        stays open until the server ends
  --hold-at K           the final "." of mail K is read and the mail taken; its reply waits until
                        <outdir>/release exists (<outdir>/holding says the wait has begun)
  --lifetime S          the server ends after this many seconds (default 300)
"""
import argparse
import os
import socket
import threading
import time


def greylist_first(state, address):
    with state["lock"]:
        first = address not in state["greylisted"]
        state["greylisted"].add(address)
        return first


def hold(outdir, deadline):
    """Waits for the test's release, at most until the server's end."""
    open(os.path.join(outdir, "holding"), "w").close()
    release = os.path.join(outdir, "release")
    while not os.path.exists(release) and time.monotonic() < deadline:
        time.sleep(0.01)


def serve_and_close(connection, args, state, out):
    try:
        serve(connection, args, state, out)
    except (OSError, socket.timeout):
        pass
    finally:
        connection.close()


class WireReader:
    """The connection's reader, keeping a copy of every byte read when asked to."""

    def __init__(self, connection, wire):
        self.reader = connection.makefile("rb")
        self.wire = wire

    def readline(self):
        return self.record(self.reader.readline())

    def read(self, size):
        return self.record(self.reader.read(size))

    def record(self, data):
        if self.wire and data:
            self.wire.write(data)
            self.wire.flush()
        return data


def serve(connection, args, state, out):
    wire = open(os.path.join(args.outdir, "wire.txt"), "ab") if args.wire else None
    try:
        serve_on(connection, WireReader(connection, wire), args, state, out)
    finally:
        if wire:
            wire.close()


def serve_on(connection, reader, args, state, out):

    def reply(text):
        if args.delay_ms:
            time.sleep(args.delay_ms / 1000)
        if not args.trickle_ms:
            connection.sendall(text.encode() + b"\r\n")
            return
        for byte in text.encode() + b"\r\n":
            connection.sendall(bytes([byte]))
            time.sleep(args.trickle_ms / 1000)

    reply("220 fault.test ESMTP")
    mails_here = 0
    recipients = []
    chunks = None  # the mail being taken in BDAT chunks: its number, its bytes so far, refused or not
    while True:
        line = reader.readline()
        if not line:
            return
        command = line.decode("latin-1").strip()
        verb = command[:4].upper()
        if verb in ("EHLO", "HELO"):
            reply("250-fault.test" if verb == "EHLO" else "250 fault.test")
            if verb == "EHLO":
                if args.pipelining:
                    reply("250-PIPELINING")
                if args.chunking:
                    reply("250-CHUNKING")
                reply("250 HELP")
        elif verb == "RSET":
            recipients = []
            chunks = None
            reply("250 2.0.0 reset")
        elif verb == "MAIL":
            recipients = []
            chunks = None
            reply("250 2.1.0 sender ok")
        elif verb == "RCPT":
            address = command[command.find("<") + 1:command.rfind(">")]
            if address.lower() in state["refused"]:
                reply("550 5.1.1 <%s>: Recipient address rejected" % address)
            elif args.greylist and greylist_first(state, address):
                reply("451 4.7.1 <%s>: greylisted, try again later" % address)
            else:
                recipients.append(address)
                reply("250 2.1.5 recipient ok")
        elif verb == "DATA":
            if not recipients:
                reply("554 5.5.1 Error: no valid recipients")
                continue
            with state["lock"]:
                state["mails"] += 1
                number = state["mails"]
            if number == args.busy_at:
                reply("421 4.7.0 too many messages, closing")
                return
            if number == args.stall_at:
                while reader.readline():
                    pass
                return
            reply("354 go ahead")
            if number == args.stop_reading_at:
                time.sleep(args.lifetime)
                return
            text = []
            while True:
                data = reader.readline()
                if not data:
                    return
                if data in (b".\r\n", b".\n"):
                    break
                text.append(data[1:] if data.startswith(b".") else data)
            with state["lock"]:
                out.write("".join(address + "\n" for address in recipients))
                out.flush()
                with open(os.path.join(args.outdir, "mail-%d.eml" % number), "wb") as mail:
                    mail.write(b"".join(text))
            if number == args.drop_after_dot:
                return
            if number == args.hold_at:
                hold(args.outdir, state["deadline"])
            reply("250 2.0.0 queued as %d" % number)
            mails_here += 1
            if args.cut_every and mails_here >= args.cut_every:
                return
        elif verb == "BDAT" and args.chunking:
            words = command.split()
            size, last = int(words[1]), len(words) > 2 and words[2].upper() == "LAST"
            data = reader.read(size)
            if len(data) < size:
                return
            if chunks is None:
                chunks = {"number": 0, "bytes": b"", "refusal": None}
                if not recipients:
                    chunks["refusal"] = "554 5.5.1 Error: no valid recipients"
                else:
                    with state["lock"]:
                        state["mails"] += 1
                        chunks["number"] = state["mails"]
                    if chunks["number"] == args.busy_at:
                        reply("421 4.7.0 too many messages, closing")
                        return
                    if chunks["number"] == args.stall_at:
                        while reader.read(4096):
                            pass
                        return
                    if chunks["number"] == args.refuse_chunk:
                        chunks["refusal"] = "554 5.6.0 message content rejected"
            number = chunks["number"]
            if chunks["refusal"]:
                reply(chunks["refusal"])
                if last:
                    chunks = None
                continue
            chunks["bytes"] += data
            if not last:
                reply("250 2.0.0 %d octets received" % size)
                continue
            with state["lock"]:
                out.write("".join(address + "\n" for address in recipients))
                out.flush()
                with open(os.path.join(args.outdir, "mail-%d.eml" % number), "wb") as mail:
                    mail.write(chunks["bytes"])
            chunks = None
            if number == args.drop_after_dot:
                return
            if number == args.hold_at:
                hold(args.outdir, state["deadline"])
            reply("250 2.0.0 queued as %d" % number)
            mails_here += 1
            if args.cut_every and mails_here >= args.cut_every:
                return
        elif verb == "QUIT":
            with state["lock"], open(os.path.join(args.outdir, "quit.txt"), "a") as quits:
                quits.write("QUIT\n")
            reply("221 2.0.0 bye")
            return
        else:
            reply("250 ok")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--outdir", required=True)
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--pipelining", action="store_true")
    parser.add_argument("--chunking", action="store_true")
    parser.add_argument("--refuse-chunk", type=int, default=0)
    parser.add_argument("--wire", action="store_true")
    parser.add_argument("--greylist", action="store_true")
    parser.add_argument("--cut-every", type=int, default=0)
    parser.add_argument("--busy-at", type=int, default=0)
    parser.add_argument("--drop-after-dot", type=int, default=0)
    parser.add_argument("--stall-at", type=int, default=0)
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--trickle-ms", type=int, default=0)
    parser.add_argument("--stop-reading-at", type=int, default=0)
    parser.add_argument("--hold-at", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=300)
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    state = {"refused": {a.lower() for a in args.refuse}, "greylisted": set(), "mails": 0,
             "lock": threading.Lock()}
    deadline = time.monotonic() + args.lifetime
    state["deadline"] = deadline
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    with open(os.path.join(args.outdir, "delivered.txt"), "a") as out:
        while time.monotonic() < deadline:
            listener.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                connection, _ = listener.accept()
            except socket.timeout:
                break
            connection.settimeout(max(0.1, deadline - time.monotonic()))
            # Replies to a pipelined group leave one by one: without this each would wait for the
            # client's delayed acknowledgement of the one before.
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            # Each connection in a thread of its own: a client may hold several at once.
            threading.Thread(target=serve_and_close, args=(connection, args, state, out), daemon=True).start()


if __name__ == "__main__":
    main()
