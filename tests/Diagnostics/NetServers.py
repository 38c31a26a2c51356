#!/usr/bin/env python3
"""Runs a test program beside small local servers and passes their ports.

Two SMTP servers (one plain, one that offers STARTTLS and then refuses it)
and one HTTP server listen on free ports of 127.0.0.1; the ports go to the
program as TW_SMTP_PORT, TW_SMTP_STARTTLS_PORT and TW_HTTP_PORT. What they
receive is written into the current folder (the test's working folder):
smtp-<kind>-<n>.eml (the mail data), smtp-<kind>-<n>.log (the commands) and
http-<n>.txt (request line, headers and body). Each file appears whole.

Usage: NetServers.py program [arguments...]
"""
import glob
import os
import socket
import subprocess
import sys
import threading

counter_lock = threading.Lock()
counters = {}


def next_name(prefix):
    with counter_lock:
        counters[prefix] = counters.get(prefix, 0) + 1
        return "%s-%d" % (prefix, counters[prefix])


def write_whole(name, data):
    with open(name + ".part", "wb") as f:
        f.write(data)
    os.replace(name + ".part", name)


class Lines:
    def __init__(self, conn):
        self.conn = conn
        self.buf = b""

    def line(self):
        while b"\r\n" not in self.buf:
            chunk = self.conn.recv(65536)
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def exact(self, n):
        while len(self.buf) < n:
            chunk = self.conn.recv(65536)
            if not chunk:
                break
            self.buf += chunk
        data, self.buf = self.buf[:n], self.buf[n:]
        return data


def smtp_session(conn, offer_starttls):
    kind = "starttls" if offer_starttls else "plain"
    name = next_name("smtp-" + kind)
    log = []
    mail = b""
    r = Lines(conn)
    conn.sendall(b"220 localhost test SMTP\r\n")
    while True:
        line = r.line()
        if line is None:
            break
        log.append(line)
        cmd = line.split(b" ")[0].split(b":")[0].upper()
        if cmd == b"EHLO":
            reply = b"250-localhost\r\n"
            if offer_starttls:
                reply += b"250-STARTTLS\r\n"
            conn.sendall(reply + b"250 SIZE 10000000\r\n")
        elif cmd == b"HELO":
            conn.sendall(b"250 localhost\r\n")
        elif cmd == b"STARTTLS":
            conn.sendall(b"454 TLS not available\r\n")
        elif cmd in (b"MAIL", b"RCPT", b"RSET", b"NOOP"):
            conn.sendall(b"250 OK\r\n")
        elif cmd == b"DATA":
            conn.sendall(b"354 End data with <CR><LF>.<CR><LF>\r\n")
            data = []
            while True:
                d = r.line()
                if d is None or d == b".":
                    break
                data.append(d[1:] if d.startswith(b"..") else d)
            mail = b"\r\n".join(data) + b"\r\n"
            conn.sendall(b"250 OK queued\r\n")
        elif cmd == b"QUIT":
            conn.sendall(b"221 Bye\r\n")
            break
        else:
            conn.sendall(b"502 Not implemented\r\n")
    conn.close()
    if mail:
        write_whole(name + ".eml", mail)
    write_whole(name + ".log", b"\n".join(log) + b"\n")


def http_session(conn):
    r = Lines(conn)
    head = []
    while True:
        line = r.line()
        if line is None or line == b"":
            break
        head.append(line)
    length = 0
    for h in head[1:]:
        k, _, v = h.partition(b":")
        if k.strip().lower() == b"content-length":
            try:
                length = int(v.strip())
            except ValueError:
                pass
    body = r.exact(length) if length else b""
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                 b"Connection: close\r\n\r\nOK")
    conn.close()
    write_whole(next_name("http") + ".txt", b"\r\n".join(head) + b"\r\n\r\n" + body)


def serve(handler, *args):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)

    def loop():
        while True:
            conn, _ = sock.accept()
            # Only a client that hangs leaves a session waiting this long.
            conn.settimeout(600)
            threading.Thread(target=guarded, args=(handler, conn) + args, daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return sock.getsockname()[1]


def guarded(handler, conn, *args):
    try:
        handler(conn, *args)
    except OSError:
        conn.close()


def main():
    for pattern in ("smtp-*", "http-*"):
        for old in glob.glob(pattern):
            os.remove(old)
    env = dict(os.environ)
    env["TW_SMTP_PORT"] = str(serve(smtp_session, False))
    env["TW_SMTP_STARTTLS_PORT"] = str(serve(smtp_session, True))
    env["TW_HTTP_PORT"] = str(serve(http_session))
    return subprocess.call(sys.argv[1:], env=env)


if __name__ == "__main__":
    sys.exit(main())
