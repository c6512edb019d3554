#!/usr/bin/env python3
"""A player's link on loopback: a TCP proxy with a rate per direction, a one-way delay and the
round trip of a connection's set-up. Run by hand or from bench/e2e/link-e2e.py:

    bench/e2e/linkproxy.py --forward [LISTEN_PORT:]TARGET_HOST:TARGET_PORT ... [--up-mbit 20]
                           [--down-mbit 100] [--rtt-ms 40] [--stats FILE]

Each --forward listens on 127.0.0.1 (port 0 or none picks a free one) and passes the bytes through
untouched (TLS included). "up" is client to target, "down" is target to client; all connections of
all listeners share one pacer per direction, as they share one link. On start it prints
`listen: PORT TARGET_HOST:TARGET_PORT` per forward, then `ready`.

The model, per direction: a chunk is sent onto the link when the link is free (a token bucket as
deep as --burst-ms at the rate, so the link never runs faster than the rate over any time longer
than a burst), and arrives one-way delay (half the round trip) after its last byte was sent, in
order. A new connection's upward bytes go onto the link no earlier than one round trip after the
accept, so the first arrives one and a half round trips after it: the SYN and SYN-ACK that the
kernel exchanged at once on loopback. Losses are not modelled, nor by default TCP's slow start:
--slow-start holds each direction of a connection to a window of 10 segments that doubles every
round trip (no loss, never reset by idle time), which is what a fresh connection costs on a long
link.

Counts per listener: connections accepted, bytes delivered up and down, connections still open.
SIGUSR1 writes them (and SIGTERM/SIGINT at exit): as JSON to --stats (replaced whole, with a
sequence number that grows by one each time), else as a line on standard error.
"""
import argparse, asyncio, collections, json, math, os, signal, socket, sys, time

SLICE = 16 << 10  # pacing granularity: 1.3 ms at 100 Mbit/s, so a reply's last byte is not held back
READ = 256 << 10
INITIAL_WINDOW = 10 * 1448  # Linux's initial congestion window, in bytes


class Pacer:
    """One direction of the link: a token bucket over virtual time. take(n) returns the time at
    which the last of n bytes has left; the caller sleeps until then."""

    def __init__(self, rate, burst):
        self.rate, self.burst = rate, burst
        self.free = 0.0  # when the link has sent everything given to it so far

    def take(self, n):
        now = time.monotonic()
        start = max(self.free, now - self.burst / self.rate)
        self.free = start + n / self.rate
        return max(self.free, now)  # tokens in the bucket let it go at once, never earlier


class Stats:
    def __init__(self, names):
        self.per = {n: collections.Counter() for n in names}
        self.seq = 0

    def snapshot(self):
        self.seq += 1
        total = collections.Counter()
        for c in self.per.values():
            total.update(c)
        return {"seq": self.seq, "listeners": {n: dict(c) for n, c in self.per.items()}, "total": dict(total)}


async def pump(src, dst, pacer, delay, not_before, counter, key, slow_start):
    """Moves one direction of one connection: reads large pieces and paces them in slices onto
    the link; a second task writes each slice out once it has arrived, in order. Ends with a half
    close, or stops reading once the far side is gone."""
    queue = asyncio.Queue(maxsize=max(64, int(pacer.rate * delay * 2 / SLICE) + 64))

    async def deliver():
        held = []  # an item taken from the queue that was not due yet (None ends)
        while True:
            item = held.pop() if held else await queue.get()
            if item is None:
                break
            due, data = item
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            # What else has arrived meanwhile goes out in the same write.
            parts = [data]
            while not queue.empty():
                nxt = queue.get_nowait()
                if nxt is None or nxt[0] > time.monotonic():
                    held.append(nxt)
                    break
                parts.append(nxt[1])
            out = b"".join(parts)
            dst.write(out)
            counter[key] += len(out)
            await dst.drain()
        if dst.can_write_eof():
            dst.write_eof()

    writer = asyncio.ensure_future(deliver())

    async def put(item):
        """False once the writer has ended (the far side is gone)."""
        if not queue.full():
            queue.put_nowait(item)
            return True
        waiting = asyncio.ensure_future(queue.put(item))
        await asyncio.wait({waiting, writer}, return_when=asyncio.FIRST_COMPLETED)
        if waiting.done():
            return True
        waiting.cancel()
        return False

    first, offset = None, 0
    try:
        while not writer.done():
            data = await src.read(READ)
            if not data:
                break
            early = not_before - time.monotonic()
            if early > 0:  # the client could not have sent before its connection was set up
                await asyncio.sleep(early)
            for i in range(0, len(data), SLICE):
                piece = data[i:i + SLICE]
                if slow_start:
                    # The window doubles every round trip from the initial one, no loss: the byte
                    # at `offset` cannot leave before its round.
                    first = time.monotonic() if first is None else first
                    due = first + 2 * delay * math.floor(math.log2(1 + offset / INITIAL_WINDOW))
                    offset += len(piece)
                    if due > time.monotonic():
                        await asyncio.sleep(due - time.monotonic())
                sent = pacer.take(len(piece))
                wait = sent - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not await put((sent + delay, piece)):
                    break
    except (ConnectionError, OSError):
        pass
    if not writer.done():
        await put(None)
    try:
        await writer
    except (ConnectionError, OSError):
        pass


async def serve_connection(reader, writer, target, args, pacers, counter):
    accepted = time.monotonic()
    counter["connections"] += 1
    counter["open"] += 1
    rtt = args.rtt_ms / 1000
    try:
        up_r, up_w = await asyncio.open_connection(target[0], target[1], limit=READ * 4)
    except OSError:
        counter["open"] -= 1
        writer.close()
        return
    for w in (writer, up_w):
        sock = w.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        await asyncio.gather(
            pump(reader, up_w, pacers["up"], rtt / 2, accepted + rtt, counter, "up_bytes", args.slow_start),
            pump(up_r, writer, pacers["down"], rtt / 2, 0.0, counter, "down_bytes", args.slow_start))
    finally:
        counter["open"] -= 1
        for w in (writer, up_w):
            w.close()


def parse_forward(text):
    parts = text.rsplit(":", 2)
    if len(parts) == 2:
        return 0, parts[0], int(parts[1])
    return int(parts[0] or 0), parts[1], int(parts[2])


async def main_async(args):
    up, down = args.up_mbit * 1e6 / 8, args.down_mbit * 1e6 / 8
    pacers = {"up": Pacer(up, max(SLICE, up * args.burst_ms / 1000)),
              "down": Pacer(down, max(SLICE, down * args.burst_ms / 1000))}
    forwards = [parse_forward(f) for f in args.forward]
    names = [f"{host}:{port}" for _, host, port in forwards]
    stats = Stats(names)
    servers = []
    for (listen, host, port), name in zip(forwards, names):
        counter = stats.per[name]
        server = await asyncio.start_server(
            lambda r, w, t=(host, port), c=counter: serve_connection(r, w, t, args, pacers, c),
            "127.0.0.1", listen, limit=READ * 4)
        servers.append(server)
        print(f"listen: {server.sockets[0].getsockname()[1]} {name}", flush=True)
    print("ready", flush=True)

    def report():
        snap = stats.snapshot()
        if args.stats:
            tmp = args.stats + ".tmp"
            with open(tmp, "w") as f:
                json.dump(snap, f)
            os.replace(tmp, args.stats)
        else:
            print(json.dumps(snap), file=sys.stderr, flush=True)

    done = asyncio.Event()
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGUSR1, report)
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, done.set)
    await done.wait()
    for server in servers:
        server.close()
    report()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--forward", action="append", required=True, help="[LISTEN_PORT:]TARGET_HOST:TARGET_PORT")
    ap.add_argument("--up-mbit", type=float, default=20.0)
    ap.add_argument("--down-mbit", type=float, default=100.0)
    ap.add_argument("--rtt-ms", type=float, default=40.0)
    ap.add_argument("--burst-ms", type=float, default=5.0,
                    help="token bucket depth in time at the rate: absorbs the jitter of the sleeps")
    ap.add_argument("--slow-start", action="store_true",
                    help="each connection's window starts at 10 segments and doubles every round trip")
    ap.add_argument("--stats", help="JSON file the counts are written to on SIGUSR1 and at exit")
    args = ap.parse_args()
    asyncio.run(main_async(args))


if __name__ == "__main__":
    main()
