#!/usr/bin/env python3
"""A small HTTP/1.1 server for the HTTP client's tests, on 127.0.0.1 only.

It parses requests itself and checks Digest logins the RFC 2617 way with
hashlib's MD5. Routes (the query is ignored unless said otherwise):

  /plain            200, Content-Length 5, "hello"
  /text             200, text/plain with CR LF line ends
  /image            200, image/x-test with CR LF bytes in the body
  /html             200, text/html with CR LF line ends
  /chunked          200, chunked: "hello", " world", sent in pieces
  /chunked-ext      200, chunked with extensions and a trailer
  /until-close      200, no length, the body ends with the connection
  /echo             200, the body is the request exactly as received
  /headers          200, two "X-Twice" lines and a folded "X-Folded" line
  /gzip             200, Content-Encoding gzip, a compressed text
  /gzip-short       200, gzip, Content-Length larger than what is sent
  /gzip-bomb        200, gzip, a small body that expands to 40 MiB
  /basic            Basic login (alice / se:cr@t), 401 until it is right
  /digest/<order>   Digest login (alice / se:cr@t) with the challenge's
                    parameters in the order named: std, noncefirst,
                    qopfirst, unquoted, qoplist, noqop
  /always401?t=..   401 with a Basic challenge every time; the body counts
                    the requests with this target
  /stall            reads the request, answers nothing for 20 s
  /stall-body       Content-Length 100, sends 10 bytes, then waits 20 s
  /close-early      Content-Length 100, sends 10 bytes, closes
  /head-open        200 header (Content-Length 5) and "hello", then the
                    connection stays open for 20 s
  /cgi-bin/webcm    a router's web interface (POST): every form body is
                    appended as one line to DIR/webcm.requests; a body that
                    asks for "Anrufliste.csv" gets DIR/webcm.csv (404 when
                    there is none), any other a small HTML page, or an empty
                    body while DIR/webcm.emptypage exists
  http://...        as a proxy: 407 until Proxy-Authorization is
                    "Basic cHJveHk6cHc=", then 200 with the target

Usage: httppeer.py start DIR   (port in DIR/httppeer.port, address in
       DIR/httppeer.address, pid in DIR/httppeer.pid)
       HTTPPEER_ADDRESS (a 127.x.y.z address) and HTTPPEER_PORT choose where
       it listens instead of 127.0.0.1 and a free port; HTTPPEER_ADDRESS=free
       takes a loopback address where the port is free (a fixed port such as
       a router's 80 then never collides with a peer of another test run on
       the same machine)
       httppeer.py stop DIR
"""
import base64
import gzip
import hashlib
import os
import random
import re
import secrets
import signal
import socket
import socketserver
import sys
import threading
import time

USER = "alice"
PASSWORD = "se:cr@t"
REALM = "peer@test"
OPAQUE = "5ccc069c403ebaf9f0171e9517f40e41"
PROXY_AUTH = "Basic " + base64.b64encode(b"proxy:pw").decode()
IDLE_LIMIT = 900  # seconds without a request: the peer ends itself

lock = threading.Lock()
nonces = set()
counts = {}
last_activity = [time.time()]
bomb = [None]
folder_of_peer = [None]


def md5hex(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def parse_auth_params(text):
    """key=value pairs of an Authorization value, values quoted or tokens."""
    params = {}
    for m in re.finditer(r'([A-Za-z0-9_-]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^\s,]*))', text):
        params[m.group(1).lower()] = m.group(2) if m.group(2) is not None else m.group(3)
    return params


def challenge(order, nonce):
    parts = {
        "realm": 'realm="%s"' % REALM,
        "nonce": 'nonce="%s"' % nonce,
        "qop": 'qop="auth"',
        "opaque": 'opaque="%s"' % OPAQUE,
        "algorithm": "algorithm=MD5",
    }
    if order == "std":
        return "Digest " + ", ".join([parts["realm"], parts["qop"], parts["nonce"], parts["opaque"], parts["algorithm"]])
    if order == "noncefirst":
        return "Digest " + ", ".join([parts["nonce"], parts["realm"], parts["qop"]])
    if order == "qopfirst":
        return "Digest " + ",".join([parts["qop"], parts["nonce"], parts["realm"]])
    if order == "unquoted":
        return "Digest " + ", ".join([parts["realm"], "qop=auth", parts["nonce"], "algorithm=MD5"])
    if order == "qoplist":
        return "Digest " + ", ".join([parts["realm"], parts["nonce"], 'qop="auth,auth-int"'])
    if order == "noqop":
        return "Digest " + ", ".join([parts["realm"], parts["nonce"]])
    return None


def check_digest(order, method, target, value):
    """None when the Authorization value is right, else the reason."""
    if not value or not value.lower().startswith("digest "):
        return "no digest authorization"
    p = parse_auth_params(value[7:])
    if p.get("username") != USER:
        return "username %r" % p.get("username")
    if p.get("realm") != REALM:
        return "realm %r" % p.get("realm")
    nonce = p.get("nonce")
    with lock:
        if nonce not in nonces:
            return "unknown nonce %r" % nonce
    if p.get("uri") != target:
        return "uri %r, request target %r" % (p.get("uri"), target)
    if order == "std" and p.get("opaque") != OPAQUE:
        return "opaque %r" % p.get("opaque")
    ha1 = md5hex("%s:%s:%s" % (USER, REALM, PASSWORD))
    ha2 = md5hex("%s:%s" % (method, target))
    if order == "noqop":
        if "qop" in p or "cnonce" in p or "nc" in p:
            return "qop fields without qop"
        expected = md5hex("%s:%s:%s" % (ha1, nonce, ha2))
    else:
        if p.get("qop") != "auth":
            return "qop %r" % p.get("qop")
        if p.get("nc") != "00000001":
            return "nc %r" % p.get("nc")
        cnonce = p.get("cnonce") or ""
        if not re.fullmatch(r"[0-9a-f]{32}", cnonce):
            return "cnonce %r" % cnonce
        expected = md5hex("%s:%s:%s:%s:%s:%s" % (ha1, nonce, p["nc"], cnonce, p["qop"], ha2))
    if p.get("response") != expected:
        return "response %r, expected %r" % (p.get("response"), expected)
    return None


class Handler(socketserver.BaseRequestHandler):
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.request.sendall(data)

    def respond(self, status, headers, body=b"", head=False):
        if isinstance(body, str):
            body = body.encode("latin-1")
        lines = ["HTTP/1.1 %s" % status]
        lines += headers
        if not any(h.lower().startswith("content-length:") for h in headers):
            lines.append("Content-Length: %d" % len(body))
        lines.append("Connection: close")
        self.send("\r\n".join(lines) + "\r\n\r\n")
        if not head:
            self.send(body)

    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            piece = self.request.recv(4096)
            if not piece:
                return None
            data += piece
            if len(data) > 65536:
                return None
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, target, version = lines[0].split(" ", 2)
        headers = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.append((name.strip().lower(), value.strip()))
        length = 0
        for name, value in headers:
            if name == "content-length":
                length = int(value)
        while len(rest) < length:
            piece = self.request.recv(4096)
            if not piece:
                break
            rest += piece
        return method, target, version, headers, rest, data[: len(head) + 4] + rest

    def header(self, headers, name):
        for n, v in headers:
            if n == name:
                return v
        return None

    def handle(self):
        last_activity[0] = time.time()
        self.request.settimeout(30)
        try:
            req = self.read_request()
        except (OSError, ValueError):
            return
        if not req:
            return
        method, target, version, headers, body, raw = req
        head = method == "HEAD"
        path = target.split("?", 1)[0]
        with lock:
            counts[target] = counts.get(target, 0) + 1
            count = counts[target]

        if target.startswith("http://"):
            if self.header(headers, "proxy-authorization") != PROXY_AUTH:
                self.respond("407 Proxy Authentication Required", ['Proxy-Authenticate: Basic realm="proxy"'], "proxy login")
            else:
                self.respond("200 OK", ["Content-Type: text/plain"], "via proxy " + target)
            return
        if path == "/plain":
            self.respond("200 OK", ["Content-Type: text/plain"], "hello", head)
        elif path == "/text":
            self.respond("200 OK", ["Content-Type: text/plain"], "line one\r\nline two\r\n", head)
        elif path == "/html":
            self.respond("200 OK", ["Content-Type: text/html; charset=utf-8"], "<p>\r\n</p>\r\n", head)
        elif path == "/image":
            self.respond("200 OK", ["Content-Type: image/x-test"], b"\x89IMG\r\n\x1a\n\r\n\x00", head)
        elif path == "/chunked":
            self.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
            for piece in ["5\r\nhel", "lo\r\n", "6\r\n wor", "ld\r\n", "0\r\n\r\n"]:
                self.send(piece)
                time.sleep(0.05)
            time.sleep(5)  # the client must end at the last chunk, not at the close
        elif path == "/chunked-ext":
            self.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "1A;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n"
                      "3\r\n\r\n!\r\n0\r\nX-Trailer: yes\r\n\r\n")
            time.sleep(5)
        elif path == "/until-close":
            self.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n")
            for i in range(3):
                self.send("part %d\r\n" % i)
                time.sleep(0.05)
        elif path == "/echo":
            self.respond("200 OK", ["Content-Type: application/octet-stream"], raw, head)
        elif path == "/headers":
            self.respond("200 OK", ["X-Twice: first", "X-Twice: second", "X-Folded: one", "\t two  ", "  three"], "X-Twice: body", head)
        elif path == "/gzip":
            data = gzip.compress(b"compressed text\r\nline two\r\n")
            self.respond("200 OK", ["Content-Type: text/plain", "Content-Encoding: gzip"], data, head)
        elif path == "/gzip-short":
            data = gzip.compress(b"compressed text\r\n")
            self.respond("200 OK", ["Content-Encoding: gzip", "Content-Length: %d" % (len(data) + 50)], data, head)
        elif path == "/gzip-bomb":
            if bomb[0] is None:
                bomb[0] = gzip.compress(bytes(40 * 1024 * 1024), 9)
            self.respond("200 OK", ["Content-Type: text/plain", "Content-Encoding: gzip"], bomb[0], head)
        elif path == "/basic":
            want = "basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
            got = self.header(headers, "authorization")
            if got is not None and got.lower() == want.lower() and got.split(" ", 1)[1] == want.split(" ", 1)[1]:
                self.respond("200 OK", ["Content-Type: text/plain"], "basic ok", head)
            else:
                self.respond("401 Unauthorized", ['WWW-Authenticate: Basic realm="peer"'], "login: %r" % got, head)
        elif path.startswith("/digest/"):
            order = path[len("/digest/"):]
            got = self.header(headers, "authorization")
            reason = check_digest(order, method, target, got) if got else "no authorization"
            if reason is None:
                self.respond("200 OK", ["Content-Type: text/plain"], "digest ok", head)
            else:
                nonce = secrets.token_hex(16)
                with lock:
                    nonces.add(nonce)
                text = challenge(order, nonce)
                if text is None:
                    self.respond("404 Not Found", [], "no such order", head)
                else:
                    self.respond("401 Unauthorized", ["WWW-Authenticate: " + text], "refused: " + reason, head)
        elif path == "/always401":
            self.respond("401 Unauthorized", ['WWW-Authenticate: Basic realm="never"'], "attempt %d" % count, head)
        elif path == "/stall":
            time.sleep(20)
        elif path == "/stall-body":
            self.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
            time.sleep(20)
        elif path == "/close-early":
            self.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
        elif path == "/cgi-bin/webcm" and method == "POST":
            folder = folder_of_peer[0]
            form = body.decode("latin-1")
            with lock:
                with open(os.path.join(folder, "webcm.requests"), "a", encoding="latin-1") as f:
                    f.write(form.replace("\r", "").replace("\n", "") + "\n")
            if "Anrufliste.csv" in form:
                try:
                    with open(os.path.join(folder, "webcm.csv"), "rb") as f:
                        data = f.read()
                    self.respond("200 OK", ["Content-Type: text/csv"], data)
                except OSError:
                    self.respond("404 Not Found", [], "no call list")
            elif os.path.exists(os.path.join(folder, "webcm.emptypage")):
                self.respond("200 OK", ["Content-Type: text/html"], b"")
            else:
                self.respond("200 OK", ["Content-Type: text/html"], "<html><body>Anrufliste</body></html>\n")
        elif path == "/head-open":
            self.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
            time.sleep(20)
        else:
            self.respond("404 Not Found", [], "not found", head)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve_on_a_free_address(port):
    """A server on the port at a loopback address 127.a.b.c that no one else
    holds: the binding itself is the test, so two runs that choose at the
    same moment still end on different addresses."""
    rng = random.SystemRandom()
    for _ in range(200):
        address = "127.%d.%d.%d" % (rng.randint(1, 254), rng.randint(0, 255), rng.randint(1, 254))
        try:
            return Server((address, port), Handler)
        except OSError:
            continue
    return None


def start(folder):
    os.makedirs(folder, exist_ok=True)
    portfile = os.path.join(folder, "httppeer.port")
    addressfile = os.path.join(folder, "httppeer.address")
    pidfile = os.path.join(folder, "httppeer.pid")
    stop(folder)
    read_fd, write_fd = os.pipe()
    if os.fork() > 0:
        os.close(write_fd)
        # The daemon reports its address and port through the pipe once it
        # listens.
        with os.fdopen(read_fd) as r:
            where = r.read().strip()
        if not where:
            print("httppeer: no port", file=sys.stderr)
            return 1
        print("httppeer: listening on %s" % where)
        return 0
    os.close(read_fd)
    os.setsid()
    if os.fork() > 0:
        os._exit(0)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    folder_of_peer[0] = os.path.abspath(folder)
    address = os.environ.get("HTTPPEER_ADDRESS", "127.0.0.1")
    wanted = int(os.environ.get("HTTPPEER_PORT", "0"))
    if address == "free":
        server = serve_on_a_free_address(wanted)
    elif address.startswith("127."):
        server = Server((address, wanted), Handler)
    else:
        server = None
    if server is None:
        os._exit(2)
    address, port = server.server_address[0], server.server_address[1]
    with open(pidfile, "w") as f:
        f.write(str(os.getpid()))
    with open(addressfile + ".tmp", "w") as f:
        f.write(address)
    os.replace(addressfile + ".tmp", addressfile)
    with open(portfile + ".tmp", "w") as f:
        f.write(str(port))
    os.replace(portfile + ".tmp", portfile)
    os.write(write_fd, ("%s:%d" % (address, port)).encode())
    os.close(write_fd)

    def watchdog():
        while time.time() - last_activity[0] < IDLE_LIMIT:
            time.sleep(5)
        os._exit(0)

    threading.Thread(target=watchdog, daemon=True).start()
    server.serve_forever()
    return 0


def stop(folder):
    pidfile = os.path.join(folder, "httppeer.pid")
    try:
        with open(pidfile) as f:
            pid = int(f.read().strip())
        os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for name in ("httppeer.pid", "httppeer.port", "httppeer.address"):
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
