#!/usr/bin/env python3
"""Backup and restore through parlo-cli over an emulated player's link (bench/e2e/linkproxy.py in
front of parlo-service), side by side with common tools over the same link. Run by hand:

    bench/e2e/link-e2e.py [--build DIR] [--game FOLDER] [--turns 3] [--link UP/DOWN/RTT ...]
                          [--work DIR] [--quick] [--slow-start] [--keep]

It writes a game folder of about 200 MB with bench/backup/make-game-folder.py (or copies --game),
starts parlo-service, and per link a proxy that both parlo-cli (backup host, login host) and curl
go through. A link is "UP/DOWN/RTT": Mbit/s up, Mbit/s down, round trip in ms; the default links
are 20/100/40 (the target) and 100/100/150. Per turn, Parlo's block and the reference block
change places every other turn:

  Parlo:     a change below WTF, then backup; restore right after it; a full backup
             (backup --all when parlo-cli has it, else a backup with the record, Sarvo/parlo.kept
             or parlo.sent*, removed); a full restore with nothing kept (Sarvo/Temp/* and the
             record removed first)
  reference: the same kind of change below WTF, then zip -r -6 of the four folders + one curl
             upload of all four; curl of the four archives (one connection) + unzip -o + sync -f,
             as a member of their own, so that their uploads leave Parlo's stored state alone

The full backup and the full restore are compared with the link's bound: the bytes the operation
moved in its main direction (as the proxy counted them) divided by that direction's rate, plus two
round trips (one connection's set-up and one request and its reply; the login and every further
request are counted against Parlo). Prints min and median of each, the ratio, and per operation the
connections (backup host + login host), the requests the service logged, and the bytes moved.
--quick: a small folder and one turn, for a smoke test. --slow-start: each new connection starts
with TCP's initial window (see linkproxy.py), which the default link leaves out. Untimed between steps it waits for the
clean-up a parlo-cli run leaves behind and writes back what is dirty.
"""
import argparse, glob, json, os, re, shutil, signal, statistics, subprocess, sys, tempfile, time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from e2e_common import CATEGORIES, MEMBER, cli_env, run, settle, start_service, write_conf

REQUEST_LINE = re.compile(r" https? [A-Z]+ /")
# The reference tools store as a member of their own: an upload of theirs would otherwise be an
# upload from another computer to Parlo, which then sends everything again.
REFERENCE = "reference"


class Proxy:
    """One linkproxy.py process in front of the service's two ports."""

    def __init__(self, work, info, up, down, rtt, slow_start):
        self.up, self.down, self.rtt = up, down, rtt
        self.stats = os.path.join(work, "link-stats.json")
        if os.path.exists(self.stats):  # an earlier link's
            os.remove(self.stats)
        self.out = open(os.path.join(work, "link.out"), "w+")
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "linkproxy.py"), "--forward", info["http"],
                                      "--forward", info["https"], "--up-mbit", str(up), "--down-mbit", str(down),
                                      "--rtt-ms", str(rtt), "--stats", self.stats] + ["--slow-start"] * slow_start,
                                     stdout=self.out)
        for _ in range(200):
            self.out.seek(0)
            text = self.out.read()
            if "ready" in text:
                break
            if self.proc.poll() is not None:
                sys.exit("linkproxy.py did not start")
            time.sleep(0.05)
        ports = {line.split()[2]: line.split()[1] for line in text.splitlines() if line.startswith("listen: ")}
        self.http, self.https = f"127.0.0.1:{ports[info['http']]}", f"127.0.0.1:{ports[info['https']]}"
        self.names = (info["http"], info["https"])
        self.seq = 0

    def counts(self):
        """The proxy's counts once no connection is open any more (bounded wait)."""
        for _ in range(100):
            self.proc.send_signal(signal.SIGUSR1)
            for _ in range(200):
                try:
                    with open(self.stats) as f:
                        snap = json.load(f)
                    if snap["seq"] > self.seq:
                        break
                except (OSError, ValueError):
                    pass
                time.sleep(0.005)
            else:
                sys.exit("linkproxy.py does not answer")
            self.seq = snap["seq"]
            if snap["total"].get("open", 0) == 0:
                break
            time.sleep(0.05)
        return snap

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def make_game(a, work):
    game = os.path.join(work, "game") + "/"
    if a.game:
        shutil.copytree(a.game, game, symlinks=True)
    else:
        scale = "0.01" if a.quick else "0.7"
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "backup", "make-game-folder.py"), game,
                        "--scale", scale], check=True, stdout=subprocess.DEVNULL)
        if a.quick:  # the fonts and caches do not scale: keep them small, so a turn takes seconds
            for path in glob.glob(os.path.join(game, "Fonts", "*")) + glob.glob(os.path.join(game, "Cache/WDB/koKR/*")):
                os.truncate(path, 256 << 10)
    shutil.rmtree(os.path.join(game, "Sarvo"), ignore_errors=True)
    return game


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", help="build folder (default build-release if built, else build)")
    ap.add_argument("--game", help="copy this game folder instead of writing one")
    ap.add_argument("--turns", type=int)
    ap.add_argument("--link", action="append", help="UP/DOWN/RTT: Mbit/s up, Mbit/s down, ms round trip")
    ap.add_argument("--work")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--slow-start", action="store_true", help="the proxy models TCP's slow start per connection")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder (its path is printed)")
    a = ap.parse_args()
    turns = a.turns or (1 if a.quick else 3)
    links = [tuple(float(x) for x in text.split("/")) for text in (a.link or ["20/100/40", "100/100/150"])]
    build = a.build or next((os.path.join(ROOT, b) for b in ("build-release", "build")
                             if os.access(os.path.join(ROOT, b, "src", "cli", "parlo-cli"), os.X_OK)), "build")
    build = os.path.abspath(build)
    service_bin = os.path.join(build, "service", "parlo-service")
    cli = os.path.join(build, "src", "cli", "parlo-cli")
    for path in (service_bin, cli):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing (cmake --build BUILD --target parlo-cli parlo-service)")
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("/usr/bin/time is missing (apt-get install time)")
    for tool in ("zip", "unzip", "curl"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/install-deps, apt-get install {tool})")
    usage = subprocess.run([cli, "--help"], capture_output=True, text=True).stdout
    has_all = re.search(r"backup\b[^\n]*--all", usage) is not None

    work = tempfile.mkdtemp(prefix="parlo-link-", dir=a.work)
    service = proxy = None
    try:
        game = make_game(a, work)
        log_path = os.path.join(work, "service.log")
        log = open(log_path, "w")
        service, data, info = start_service(service_bin, work, log=log, members=(MEMBER, REFERENCE))
        env = cli_env(work)
        quiet = dict(env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        conf = os.path.join(work, "parlo.conf")
        parlo = [cli, "--config", conf, "--id", MEMBER, "--yes", "--game-folder", game]
        every = ["--addon", "--cache", "--font"]
        zips, unz = os.path.join(work, "zips"), os.path.join(work, "unzipped")
        downloads = os.path.join(work, "downloads")
        os.makedirs(zips)
        os.makedirs(downloads)
        wtf_files = sorted(glob.glob(os.path.join(game, "WTF", "**", "*.lua"), recursive=True))
        changes = [0]

        def change_wtf():
            # A few saved-variables files and the config, as a play session leaves them.
            changes[0] += 1
            n = changes[0]
            for path in [wtf_files[(n * 7 + k * 13) % len(wtf_files)] for k in range(3)] + \
                    [os.path.join(game, "WTF", "Config.wtf")]:
                with open(path, "a") as f:
                    f.write(f'SET benchChange "{n}"\n')

        def forget_sent():
            for pattern in ("parlo.sent*", "parlo.kept*"):
                for path in glob.glob(os.path.join(game, "Sarvo", pattern)):
                    os.remove(path)

        def forget_kept():
            forget_sent()
            for path in glob.glob(os.path.join(game, "Sarvo", "Temp", "*")):
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)

        def parlo_backup_full():
            if has_all:
                return run(parlo + ["backup", "--all"] + every, **quiet)
            forget_sent()
            return run(parlo + ["backup"] + every, **quiet)

        def zip_and_curl():
            cmd = ""
            for folder, archive, _ in CATEGORIES:
                cmd += f"rm -f {zips}/{archive}; (cd '{game}' && zip -r -6 -q {zips}/{archive} '{folder}') && "
            fields = " ".join(f"-F '{field}=@{zips}/{archive}'" for _, archive, field in CATEGORIES)
            cmd += f"curl -sf -o /dev/null {fields} 'http://{proxy.http}/Morvel/html/post.php?userid={REFERENCE}'"
            return run(cmd, **quiet)

        def curl_and_unzip():
            shutil.rmtree(unz, ignore_errors=True)
            os.makedirs(unz)
            urls = " ".join(f"-o {downloads}/{archive} 'http://{proxy.http}/Morvel/UserData/{REFERENCE}/{archive}'"
                            for _, archive, _ in CATEGORIES)
            cmd = f"curl -sf {urls}"
            for _, archive, _ in CATEGORIES:
                cmd += f" && unzip -o -q {downloads}/{archive} -d {unz}"
            cmd += f" && sync -f {unz}"  # on the disk, as a restore's files are before its message
            return run(cmd, **quiet)

        results = {}  # (link, name) -> list of dicts

        def timed(link, name, step, before=None):
            settle(game)
            if before:
                before()
            os.sync()
            c0 = proxy.counts()
            log.flush()
            l0 = os.path.getsize(log_path)
            secs, _ = step()
            c1 = proxy.counts()
            time.sleep(0.05)  # the service logs a request as its reply goes out
            with open(log_path, "rb") as f:
                f.seek(l0)
                lines = [line[m.start():].split() for line in f.read().decode(errors="replace").splitlines()
                         for m in [REQUEST_LINE.search(line)] if m]
            # "METHOD /path status" without the query: which requests an operation made
            paths = [f"{f[1]} {f[2].split('?')[0]} {f[3]}" for f in lines]
            delta = {}
            for listener, key in ((proxy.names[0], "http"), (proxy.names[1], "https")):
                before_l, after_l = c0["listeners"][listener], c1["listeners"][listener]
                for k in ("connections", "up_bytes", "down_bytes"):
                    delta[f"{key}_{k}"] = after_l.get(k, 0) - before_l.get(k, 0)
            delta.update(secs=secs, requests=len(lines), paths=paths)
            results.setdefault((link, name), []).append(delta)

        parlo_steps = [
            ("parlo backup, WTF changed", lambda: run(parlo + ["backup"] + every, **quiet), change_wtf),
            ("parlo restore after backup", lambda: run(parlo + ["restore"] + every, **quiet), None),
            ("parlo backup, full", parlo_backup_full, None),
            ("parlo restore, nothing kept", lambda: run(parlo + ["restore"] + every, **quiet), forget_kept),
        ]
        reference_steps = [
            ("zip -6 + curl upload, all four", zip_and_curl, change_wtf),
            ("curl + unzip + sync -f", curl_and_unzip, None),
        ]
        for up, down, rtt in links:
            link = f"{up:g}/{down:g} Mbit/s, {rtt:g} ms"
            proxy = Proxy(work, info, up, down, rtt, a.slow_start)
            write_conf(conf, proxy.http, proxy.https, info["ca_file"])
            # Untimed: the service holds this machine's archives and a first restore has taken
            # the one-time snapshot, so every timed restore is a repeat.
            run(parlo + ["backup"] + every, **quiet)
            run(parlo + ["restore"] + every, **quiet)
            for turn in range(turns):
                blocks = [parlo_steps, reference_steps]
                for block in blocks if turn % 2 == 0 else reversed(blocks):
                    for name, step, before in block:
                        timed(link, name, step, before)
                        print(f"  [{link}] turn {turn + 1}: {name}: {results[(link, name)][-1]['secs']:.2f} s",
                              file=sys.stderr, flush=True)
            proxy.stop()
            proxy = None

        report(results, links, game, has_all, turns, a.slow_start)
    finally:
        if proxy:
            proxy.stop()
        if service:
            service.terminate()
            service.wait()
        if a.keep:
            print(f"kept {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


def spread(values):
    lo, hi = min(values), max(values)
    return f"{lo}" if lo == hi else f"{lo}-{hi}"


def report(results, links, game, has_all, turns, slow_start):
    size = sum(os.path.getsize(os.path.join(dp, f)) for dp, _, fs in os.walk(game) if "/Sarvo" not in dp
               for f in fs)
    print(f"game folder {size / 1e6:.1f} MB; {turns} turn(s); "
          f"full backup by {'backup --all' if has_all else 'a backup with its record removed'}; "
          f"slow start {'modelled' if slow_start else 'not modelled'}")
    print("bound = bytes moved in the main direction / its rate + 2 RTT (connection set-up, one request and reply; "
          "no slow start)")
    print("conns = connections to the backup host + the login host; reqs = requests the service logged")
    head = f"{'link':<22} {'operation':<32} {'min s':>7} {'median s':>8} {'ratio':>14} {'conns':>6} {'reqs':>5} " \
           f"{'MB up':>7} {'MB down':>7}"
    print(head)
    print("-" * len(head))
    for up, down, rtt in links:
        link = f"{up:g}/{down:g} Mbit/s, {rtt:g} ms"
        rows = {name: runs for (lk, name), runs in results.items() if lk == link}
        med = {name: statistics.median(r["secs"] for r in runs) for name, runs in rows.items()}
        against = {"parlo backup, WTF changed": "zip -6 + curl upload, all four",
                   "parlo restore after backup": "curl + unzip + sync -f"}
        for name, runs in rows.items():
            mb_up = statistics.median(r["http_up_bytes"] + r["https_up_bytes"] for r in runs) / 1e6
            mb_down = statistics.median(r["http_down_bytes"] + r["https_down_bytes"] for r in runs) / 1e6
            ratio = ""
            if name in against and against[name] in med:
                ratio = f"{med[name] / med[against[name]]:.3f} ref"
            elif name in ("parlo backup, full", "parlo restore, nothing kept"):
                moved = mb_up * 1e6 / (up * 1e6 / 8) if name.startswith("parlo backup") else mb_down * 1e6 / (down * 1e6 / 8)
                bound = moved + 2 * rtt / 1000
                ratio = f"{med[name] / bound:.2f} ({bound:.2f} s)"
            conns = f"{spread([r['http_connections'] for r in runs])}+{spread([r['https_connections'] for r in runs])}"
            reqs = spread([r["requests"] for r in runs])
            print(f"{link:<22} {name:<32} {min(r['secs'] for r in runs):7.2f} {med[name]:8.2f} {ratio:>14} "
                  f"{conns:>6} {reqs:>5} {mb_up:7.3f} {mb_down:7.3f}")
    first = f"{links[0][0]:g}/{links[0][1]:g} Mbit/s, {links[0][2]:g} ms"
    print(f"requests of each operation (its last run over {first}):")
    for (lk, name), runs in results.items():
        if lk == first:
            print(f"  {name}: {', '.join(runs[-1]['paths'])}")
    print("ratio: 'ref' = Parlo / the reference tools over the same link; '(s)' = Parlo / bound, the bound in s")


if __name__ == "__main__":
    main()
