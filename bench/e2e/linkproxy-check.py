#!/usr/bin/env python3
"""How closely linkproxy.py keeps to its link: run by hand after changing it.

    bench/e2e/linkproxy-check.py [--up-mbit 20] [--down-mbit 100] [--rtt-ms 40] [--mb 50]

A sink and source on loopback behind the proxy; prints what each case should take on the link
and what it took: a small request (set-up + one round trip), a download and an upload of --mb
each on their own, and both at once on two connections (the directions do not share a rate).
"""
import argparse, os, socket, subprocess, sys, threading, time

HERE = os.path.dirname(os.path.abspath(__file__))


def server(sock):
    """Per connection: a line "GET n" is answered with n bytes; "PUT n" reads n bytes, answers "ok"."""
    def handle(c):
        with c, c.makefile("rb") as f:
            verb, n = f.readline().split()
            n = int(n)
            if verb == b"GET":
                c.sendall(b"\0" * n)
            else:
                while n > 0:
                    n -= len(f.read(min(n, 1 << 20)))
                c.sendall(b"ok")
    while True:
        c, _ = sock.accept()
        threading.Thread(target=handle, args=(c,), daemon=True).start()


def client(port, verb, n):
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(f"{verb} {n}\n".encode())
        if verb == "PUT":
            s.sendall(b"\0" * n)
        want, got = (n if verb == "GET" else 2), 0
        while got < want:
            d = s.recv(1 << 20)
            if not d:
                break
            got += len(d)
    return time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--up-mbit", type=float, default=20)
    ap.add_argument("--down-mbit", type=float, default=100)
    ap.add_argument("--rtt-ms", type=float, default=40)
    ap.add_argument("--mb", type=float, default=50)
    ap.add_argument("--slow-start", action="store_true", help="(the expected times leave it out)")
    a = ap.parse_args()
    sock = socket.create_server(("127.0.0.1", 0))
    threading.Thread(target=server, args=(sock,), daemon=True).start()
    proxy = subprocess.Popen([sys.executable, os.path.join(HERE, "linkproxy.py"), "--forward",
                              f"127.0.0.1:{sock.getsockname()[1]}", "--up-mbit", str(a.up_mbit), "--down-mbit",
                              str(a.down_mbit), "--rtt-ms", str(a.rtt_ms)] + ["--slow-start"] * a.slow_start, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(proxy.stdout.readline().split()[1])
        proxy.stdout.readline()  # ready
        rtt, n = a.rtt_ms / 1000, int(a.mb * 1e6)
        up, down = a.up_mbit * 1e6 / 8, a.down_mbit * 1e6 / 8
        # set-up round trip, then the request's way there and the reply's way back
        cases = [("small request", [("GET", 1)], 2 * rtt),
                 (f"download {a.mb:g} MB", [("GET", n)], 2 * rtt + n / down),
                 (f"upload {a.mb:g} MB", [("PUT", n)], 2 * rtt + n / up),
                 ("download and upload at once", [("GET", n), ("PUT", n)], 2 * rtt + max(n / down, n / up))]
        for name, calls, expected in cases:
            took = [0.0] * len(calls)
            def one(i, verb, size):
                took[i] = client(port, verb, size)
            threads = [threading.Thread(target=one, args=(i, *c)) for i, c in enumerate(calls)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            print(f"{name:<30} expected {expected:7.3f} s  took {max(took):7.3f} s  ({max(took) / expected:.3f})")
    finally:
        proxy.terminate()
        proxy.wait()


if __name__ == "__main__":
    main()
