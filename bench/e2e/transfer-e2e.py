#!/usr/bin/env python3
"""End-to-end backup and restore through parlo-cli against parlo-service, side by side with the
same work done by common tools. Run by hand:

    bench/e2e/transfer-e2e.py GAME_FOLDER [--build build] [--turns 5] [--threads N] [--baseline-build DIR]
                              [--restore-only] [--work DIR]

GAME_FOLDER is a game folder such as bench/backup/make-game-folder.py writes; it is copied to a
scratch folder first and never changed. In turns, so that machine noise falls on both sides alike:

  backup:   parlo-cli backup of the four folders     vs  zip -r -6 of each folder + one curl upload
  build:    the archive build alone (parlo_backup_bench's child, when built) vs tar -c | pigz -6
  download: the download worker's fetch alone (parlo_download_bench, the time it reports; the
            whole process, which also lets last time's archives go, is printed beside it), over
            last time's archives
            vs  curl --http1.0 -o of the four archives, over last time's files, on the same disk
            (--baseline-build: the same fetch from another build, e.g. of an earlier commit)
  restore:  parlo-cli restore, repeat (Sarvo/Original exists)  vs  curl downloads + unzip -o +
            sync -f: the same durability, as parlo-cli's data is on the disk before its message
  first:    parlo-cli restore with no Sarvo/Original (snapshot copy on top); the two restores
            change places every other turn

--restore-only times the restores alone (one untimed backup fills the service). --work puts the
scratch folder on the file system to measure (default: the system's temporary folder).

Between turns (untimed) it waits for the clean-up a parlo-cli run leaves behind (the emptying of
the trash, after the exit) and writes back what is dirty, so that no side's write-back falls into
another side's time; the clean-up's own time is printed apart. Prints the median, minimum and maximum seconds, the peak memory of each side
(largest process) and the ratios.
"""
import argparse, os, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import CATEGORIES, cli_env, run, settle, start_service, write_conf


def summary(name, runs):
    secs = [r[0] for r in runs]
    peak = max(r[1] for r in runs)
    med = statistics.median(secs)
    print(f"  {name:<44} median {med:7.3f} s  (min {min(secs):.3f}, max {max(secs):.3f})  peak {peak:7.1f} MiB")
    return med


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("game")
    ap.add_argument("--build", default="build")
    ap.add_argument("--turns", type=int, default=5)
    ap.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--baseline-build")
    ap.add_argument("--restore-only", action="store_true")
    ap.add_argument("--work")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    service_bin = os.path.join(build, "service", "parlo-service")
    cli = os.path.join(build, "src", "cli", "parlo-cli")
    fetchers = {"parlo download": os.path.join(build, "bench", "download", "parlo_download_bench")}
    if a.baseline_build:
        fetchers["parlo download (baseline)"] = os.path.join(os.path.abspath(a.baseline_build), "bench", "download",
                                                             "parlo_download_bench")
    for path in fetchers.values():
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing (cmake --build BUILD --target parlo_download_bench)")
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("/usr/bin/time is missing (apt-get install time)")
    for tool in ("zip", "unzip", "curl", "tar", "pigz"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/install-deps, apt-get install {tool})")

    work = tempfile.mkdtemp(prefix="parlo-e2e-", dir=a.work)
    service = None
    try:
        game = os.path.join(work, "game") + "/"
        shutil.copytree(a.game, game, symlinks=True)
        shutil.rmtree(os.path.join(game, "Sarvo"), ignore_errors=True)
        service, data, info = start_service(service_bin, work)
        http, https, ca = info["http"], info["https"], info["ca_file"]
        conf = os.path.join(work, "parlo.conf")
        write_conf(conf, http, https, ca)
        env = cli_env(work)
        parlo = [cli, "--config", conf, "--id", "bench", "--yes", "--game-folder", game]
        quiet = dict(env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        zips = os.path.join(work, "zips")
        os.makedirs(zips)
        def zip_and_curl():
            cmd = ""
            for folder, archive, _ in CATEGORIES:
                cmd += f"rm -f {zips}/{archive}; (cd '{game}' && zip -r -6 -q {zips}/{archive} '{folder}') && "
            fields = " ".join(f"-F '{field}=@{zips}/{archive}'" for _, archive, field in CATEGORIES)
            cmd += f"curl -sf -o /dev/null {fields} 'http://{http}/Morvel/html/post.php?userid=bench'"
            return run(["sh", "-c", cmd], **quiet)

        tar_out = os.path.join(work, "tree.tar.gz")
        def tar_pigz():
            folders = " ".join(f"'{c[0]}'" for c in CATEGORIES)
            return run(["sh", "-c", f"cd '{game}' && tar -c {folders} | pigz -6 -p {a.threads} > {tar_out}"], **quiet)

        unz = os.path.join(work, "unzipped")
        downloads = os.path.join(work, "downloads")
        os.makedirs(downloads)
        def curl_and_unzip():
            cmd = f"rm -rf {unz} && mkdir -p {unz}"
            for _, archive, _ in CATEGORIES:
                cmd += (f" && curl -sf --http1.0 -o {downloads}/{archive} "
                        f"'http://{http}/Morvel/UserData/bench/{archive}' && unzip -o -q {downloads}/{archive} -d {unz}")
            cmd += f" && sync -f {unz}"  # on the disk, as a restore's files are before its message
            return run(["sh", "-c", cmd], **quiet)

        fetched = os.path.join(work, "fetched")
        curled = os.path.join(work, "curled")
        os.makedirs(curled)
        def parlo_download(tool):
            sizes = [str(os.path.getsize(os.path.join(dp, f))) for name in ("__Fonts.zip", "__Interface.zip",
                     "__WDB.zip", "__WTF.zip") for dp, _, fs in os.walk(data) for f in fs if f == name]
            with tempfile.TemporaryFile("w+") as out:
                took, peak = run([tool, http, "bench", fetched] + sizes, env=env, stdout=out,
                                 stderr=subprocess.DEVNULL)
                out.seek(0)
                # The fetch itself: last time's archives are let go after it, as the worker
                # does once the outcome is told; the process's own time is the bound above.
                return float(out.read().split()[0]), peak, took
        def curl_download():
            urls = " ".join(f"-o {curled}/{archive} 'http://{http}/Morvel/UserData/bench/{archive}'"
                            for _, archive, _ in CATEGORIES)
            return run(["sh", "-c", f"curl -sf --http1.0 {urls}"], **quiet)

        def parlo_restore(first):
            # Everything is fetched, as curl does: nothing kept from the last transfer is used.
            try:
                os.remove(os.path.join(game, "Sarvo", "parlo.kept"))
            except FileNotFoundError:
                pass
            if first:
                shutil.rmtree(os.path.join(game, "Sarvo", "Original"), ignore_errors=True)
                os.makedirs(os.path.join(game, "Sarvo", "Original"))
                os.sync()
            r = run(parlo + ["restore", "--addon", "--cache", "--font"], **quiet)
            # The trash after the exit, off the player's wait: shown apart.
            return r, settle(game)

        results = {k: [] for k in ("parlo status (fixed costs)",)}
        results.update({k: [] for k in ("parlo backup", "zip + curl", "tar | pigz")})
        results.update({k: [] for k in fetchers})
        results.update({k: [] for k in ("curl download", "parlo restore (repeat)", "curl + unzip + sync",
                                        "parlo restore (first)")})
        # --all: every backup sends all four, as zip + curl does (what changed only: link-e2e.py).
        run(parlo + ["backup", "--all", "--addon", "--cache", "--font"], **quiet)  # warm caches and the service
        parlo_restore(False)
        for tool in fetchers.values():
            parlo_download(tool)  # last time's archives, which each later fetch replaces
        curl_download()
        after = {"parlo restore (repeat)": [], "parlo restore (first)": []}
        def timed(name, step):
            settle(game)
            r = step()
            if name in after:
                r, waited = r
                after[name].append((waited, 0))
            results[name].append(r)
        if a.restore_only:
            for k in ["parlo backup", "zip + curl", "tar | pigz", "curl download"] + list(fetchers):
                del results[k]
        for turn in range(a.turns):
            timed("parlo status (fixed costs)", lambda: run(parlo + ["status"], **quiet))
            if not a.restore_only:
                timed("parlo backup", lambda: run(parlo + ["backup", "--all", "--addon", "--cache", "--font"], **quiet))
                timed("zip + curl", zip_and_curl)
                timed("tar | pigz", tar_pigz)
                for name, tool in fetchers.items():
                    timed(name, lambda tool=tool: parlo_download(tool))
                timed("curl download", curl_download)
            # The two restores change places every other turn, so that neither always follows the
            # same work (a first restore leaves a snapshot, after which a restore is a repeat).
            restores = [("parlo restore (repeat)", False), ("parlo restore (first)", True)]
            for name, first in restores if turn % 2 == 0 else reversed(restores):
                timed(name, lambda first=first: parlo_restore(first))
            timed("curl + unzip + sync", curl_and_unzip)

        size = sum(os.path.getsize(os.path.join(dp, f)) for dp, _, fs in os.walk(game) if "Sarvo" not in dp
                   for f in fs)
        names = {c[1] for c in CATEGORIES}
        parlo_sizes = {f: os.path.getsize(os.path.join(dp, f)) for dp, _, fs in os.walk(data) for f in fs if f in names}
        fstype = subprocess.run(["stat", "-f", "-c", "%T", game], capture_output=True, text=True).stdout.strip()
        print(f"game folder: {size / 1e6:.1f} MB on {fstype}; {a.turns} turns; {a.threads} threads")
        if not a.restore_only:
            print(f"archives: parlo {sum(parlo_sizes.values()) / 1e6:.1f} MB, zip -6 "
                  f"{sum(os.path.getsize(os.path.join(zips, c[1])) for c in CATEGORIES) / 1e6:.1f} MB, "
                  f"tar.gz {os.path.getsize(tar_out) / 1e6:.1f} MB")
            for name in fetchers:
                results[name + ", whole process"] = [(r[2], r[1]) for r in results[name]]
        for name, runs in after.items():
            results[name + ": clean-up after exit"] = runs
        med = {k: summary(k, v) for k, v in results.items()}
        if not a.restore_only:
            print(f"  backup: parlo / (zip + curl)              {med['parlo backup'] / med['zip + curl']:.3f}")
            print(f"  backup: parlo / (zip + curl) target       0.080")
            print(f"  download: parlo / curl                    {med['parlo download'] / med['curl download']:.3f}")
        if a.baseline_build and not a.restore_only:
            print(f"  download: baseline / curl                 "
                  f"{med['parlo download (baseline)'] / med['curl download']:.3f}")
        print(f"  restore: repeat / (curl + unzip + sync)   "
              f"{med['parlo restore (repeat)'] / med['curl + unzip + sync']:.3f}")
        print(f"  restore: repeat / (curl + unzip + sync) target 0.200")
        print(f"  restore: first / repeat                   "
              f"{med['parlo restore (first)'] / med['parlo restore (repeat)']:.3f}")
        print(f"  restore: first / repeat target            1.300")
    finally:
        if service:
            service.terminate()
            service.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
