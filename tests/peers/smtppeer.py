#!/usr/bin/env python3
"""SMTP servers for the mail sender's tests, on 127.0.0.1 only.

The well-behaved servers are Debian's aiosmtpd (python3-aiosmtpd); the
misbehaving ones are small scripted servers of this file. Every server
listens on a free port of its own; DIR/smtppeer.ports holds one line per
server: its mode, a blank and its port.

aiosmtpd modes (AUTH LOGIN and a CRAM-MD5 mechanism checked the RFC 2195
way with hmac/hashlib, user alice, password "se:cr@t pw"; plain
connections allowed, login not required):
  normal     every mail is taken; a receiver whose local part is "refused"
             gets 550, a sender whose local part is "blocked" gets 553
  ehlo502    as normal, but EHLO is answered "502 5.5.1 ..." (HELO works)

Scripted modes:
  multiline  a greeting of three lines and an EHLO reply of four; takes
             the mail like a server (DATA un-stuffed, stored like the rest)
  stall      greets, answers EHLO with a first line "250-..." and never
             sends the rest, nor anything after it
  silent     accepts the connection and never says anything
  garbage    greets with a line that has no reply code
  dropdata   takes the mail up to DATA's 354 and closes the connection
             after the first line of the message

Every message taken is stored in DIR/mail/<n>/ as files: "mailfrom",
"rcptto" (one address a line), "helo" (the greeting name and the command),
"auth" (the mechanism that logged in, or "none"), "authcommands" (the AUTH
commands seen, one a line, without their arguments), "raw" (the data after
un-stuffing, as received), and what Python's email module reads from it:
"h_from", "h_to", "h_subject", "h_date", "body" (the text payload),
"parts" (the content type of each part, one a line; "" when not multipart)
and "partbodies" (the payload of each further part, separated by a line
"--part--"). Files are written to a temporary folder first and then renamed.

Usage: smtppeer.py start DIR | smtppeer.py stop DIR
"""
import asyncio
import base64
import email
import email.policy
import hashlib
import hmac
import os
import secrets
import shutil
import signal
import sys
import threading
import time

USER = b"alice"
PASSWORD = b"se:cr@t pw"
IDLE_LIMIT = 900   # seconds without a connection: the peer ends itself

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword  # noqa: E402

folder_of_peer = [None]
counter = [0]
lock = threading.Lock()
last_activity = [time.time()]


def store(mailfrom, rcpttos, helo, auth, authcommands, raw):
    with lock:
        counter[0] += 1
        n = counter[0]
    base = os.path.join(folder_of_peer[0], "mail")
    os.makedirs(base, exist_ok=True)
    tmp = os.path.join(base, ".tmp%d" % n)
    os.makedirs(tmp, exist_ok=True)

    def put(name, data):
        if isinstance(data, str):
            data = data.encode("latin-1", "replace")
        with open(os.path.join(tmp, name), "wb") as f:
            f.write(data)

    put("mailfrom", mailfrom)
    put("rcptto", "\n".join(rcpttos))
    put("helo", helo)
    put("auth", auth)
    put("authcommands", "\n".join(authcommands))
    put("raw", raw)
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    put("h_from", msg.get("From", ""))
    put("h_to", msg.get("To", ""))
    put("h_subject", msg.get("Subject", ""))
    put("h_date", msg.get("Date", ""))
    if msg.is_multipart():
        parts = msg.get_payload()
        put("parts", "\n".join(p.get_content_type() for p in parts))
        put("body", parts[0].get_payload(decode=True) or b"")
        put("partbodies", b"\n--part--\n".join((p.get_payload(decode=True) or b"") for p in parts[1:]))
    else:
        put("parts", "")
        put("body", msg.get_payload(decode=True) or b"")
        put("partbodies", "")
    os.rename(tmp, os.path.join(base, str(n)))


# ---- aiosmtpd servers ------------------------------------------------------------


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword):
        ok = auth_data.login == USER and auth_data.password == PASSWORD
    else:
        ok = auth_data == USER
    if ok:
        session.x_mechanism = mechanism
    return AuthResult(success=ok, handled=False)


class Handler:
    async def handle_MAIL(self, server, session, envelope, address, options):
        if address.split("@")[0] == "blocked":
            return "553 5.7.1 sender refused"
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.split("@")[0] == "refused":
            return "550 5.1.1 no such user"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        store(envelope.mail_from or "", envelope.rcpt_tos, getattr(session, "x_greeting", ""),
              getattr(session, "x_mechanism", "none") if session.authenticated else "none",
              getattr(session, "x_authcommands", []), envelope.original_content or envelope.content)
        return "250 2.0.0 queued"

    async def auth_CRAM__MD5(self, server, args):
        # RFC 2195: a challenge of our own, the answer "user hexdigest".
        challenge = ("<%s.%d@smtppeer.invalid>" % (secrets.token_hex(8), int(time.time()))).encode()
        answer = await server.challenge_auth(challenge)
        if answer is None or not isinstance(answer, bytes):
            return AuthResult(success=False, handled=True)
        user, _, digest = answer.partition(b" ")
        expected = hmac.new(PASSWORD, challenge, hashlib.md5).hexdigest().encode()
        if user == USER and hmac.compare_digest(digest, expected):
            server.session.x_mechanism = "CRAM-MD5"
            return AuthResult(success=True, auth_data=user)
        return AuthResult(success=False, handled=False)


class RecordingSMTP(SMTP):
    async def smtp_HELO(self, hostname):
        self.session.x_greeting = "HELO %s" % hostname
        return await super().smtp_HELO(hostname)

    async def smtp_EHLO(self, hostname):
        self.session.x_greeting = "EHLO %s" % hostname
        return await super().smtp_EHLO(hostname)

    async def smtp_AUTH(self, arg):
        cmds = getattr(self.session, "x_authcommands", [])
        cmds.append("AUTH " + (arg.split()[0] if arg else ""))
        self.session.x_authcommands = cmds
        return await super().smtp_AUTH(arg)


class NoEhloSMTP(RecordingSMTP):
    async def smtp_EHLO(self, hostname):
        self.session.x_greeting = "EHLO %s" % hostname
        await self.push("502 5.5.1 EHLO not implemented")


def aiosmtpd_factory(cls):
    def make():
        last_activity[0] = time.time()
        return cls(Handler(), hostname="smtppeer.invalid", auth_require_tls=False, auth_required=False,
                   authenticator=authenticator, decode_data=False)
    return make


# ---- scripted servers ------------------------------------------------------------


async def scripted(mode, reader, writer):
    last_activity[0] = time.time()

    def send(text):
        writer.write(text.encode("latin-1"))

    async def line():
        data = await reader.readline()
        if not data:
            raise ConnectionError("closed")
        return data.decode("latin-1").rstrip("\r\n")

    try:
        if mode == "silent":
            await reader.read()   # until the client gives up
            return
        if mode == "garbage":
            send("hello, this is no reply code\r\n")
            await writer.drain()
            await reader.read()
            return
        if mode == "multiline":
            send("220-smtppeer.invalid first line\r\n220-second line\r\n220 ready\r\n")
        else:
            send("220 smtppeer.invalid ready\r\n")
        await writer.drain()
        helo = ""
        mailfrom = ""
        rcpts = []
        while True:
            cmd = await line()
            verb = cmd.split(" ")[0].upper()
            if verb in ("EHLO", "HELO"):
                helo = cmd
                if mode == "stall":
                    send("250-smtppeer.invalid\r\n")
                    await writer.drain()
                    await reader.read()
                    return
                if verb == "EHLO":
                    send("250-smtppeer.invalid\r\n250-PIPELINING\r\n250-8BITMIME\r\n250 HELP\r\n")
                else:
                    send("250 smtppeer.invalid\r\n")
            elif verb == "MAIL":
                mailfrom = cmd[cmd.find("<") + 1:cmd.rfind(">")]
                send("250 OK\r\n")
            elif verb == "RCPT":
                rcpts.append(cmd[cmd.find("<") + 1:cmd.rfind(">")])
                send("250 OK\r\n")
            elif verb == "DATA":
                send("354 go ahead\r\n")
                await writer.drain()
                lines = []
                while True:
                    data = await reader.readline()
                    if not data:
                        return
                    if mode == "dropdata":
                        writer.close()
                        return
                    if data in (b".\r\n", b".\n"):
                        break
                    if data.startswith(b"."):
                        data = data[1:]
                    lines.append(data)
                store(mailfrom, rcpts, helo, "none", [], b"".join(lines))
                send("250 queued\r\n")
            elif verb == "QUIT":
                send("221 bye\r\n")
                await writer.drain()
                writer.close()
                return
            else:
                send("500 unknown\r\n")
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def serve(ready):
    loop = asyncio.get_running_loop()
    ports = []
    servers = []
    for mode, cls in (("normal", RecordingSMTP), ("ehlo502", NoEhloSMTP)):
        server = await loop.create_server(aiosmtpd_factory(cls), "127.0.0.1", 0)
        servers.append(server)
        ports.append((mode, server.sockets[0].getsockname()[1]))
    for mode in ("multiline", "stall", "silent", "garbage", "dropdata"):
        server = await asyncio.start_server(lambda r, w, m=mode: scripted(m, r, w), "127.0.0.1", 0)
        servers.append(server)
        ports.append((mode, server.sockets[0].getsockname()[1]))
    ready(ports)
    while time.time() - last_activity[0] < IDLE_LIMIT:
        await asyncio.sleep(5)


def start(folder):
    os.makedirs(folder, exist_ok=True)
    portfile = os.path.join(folder, "smtppeer.ports")
    pidfile = os.path.join(folder, "smtppeer.pid")
    stop(folder)
    shutil.rmtree(os.path.join(folder, "mail"), ignore_errors=True)
    read_fd, write_fd = os.pipe()
    if os.fork() > 0:
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            where = r.read().strip()
        if not where:
            print("smtppeer: no ports", file=sys.stderr)
            return 1
        print("smtppeer: listening: %s" % where)
        return 0
    os.close(read_fd)
    os.setsid()
    if os.fork() > 0:
        os._exit(0)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    folder_of_peer[0] = os.path.abspath(folder)

    def ready(ports):
        with open(pidfile, "w") as f:
            f.write(str(os.getpid()))
        text = "".join("%s %d\n" % p for p in ports)
        with open(portfile + ".tmp", "w") as f:
            f.write(text)
        os.replace(portfile + ".tmp", portfile)
        os.write(write_fd, text.replace("\n", "; ").encode())
        os.close(write_fd)

    try:
        asyncio.run(serve(ready))
    finally:
        os._exit(0)


def stop(folder):
    pidfile = os.path.join(folder, "smtppeer.pid")
    try:
        with open(pidfile) as f:
            pid = int(f.read().strip())
        os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for name in ("smtppeer.pid", "smtppeer.ports"):
        try:
            os.remove(os.path.join(folder, name))
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__)
        sys.exit(2)
    sys.exit(start(sys.argv[2]) if sys.argv[1] == "start" else stop(sys.argv[2]))
