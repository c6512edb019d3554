"""What the end-to-end benchmarks share: the categories, timing a command, settling between
turns, and a parlo-service of their own."""
import fcntl, os, subprocess, sys, tempfile, time

CATEGORIES = [("Interface", "__Interface.zip", "UserFile001"), ("WTF", "__WTF.zip", "UserFile002"),
              ("Cache/WDB/koKR", "__WDB.zip", "UserFile003"), ("Fonts", "__Fonts.zip", "UserFile004")]
MEMBER, PASSWORD = "bench", "bench"


def run(cmd, **kw):
    """Runs a command to its end; returns (seconds, peak RSS in MiB of its largest process).
    GNU time takes the peak: a child of this Python process would start from Python's own size."""
    if isinstance(cmd, str):
        cmd = ["sh", "-c", cmd]
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        p = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", peak.name] + cmd, **kw)
        p.wait()
        took = time.monotonic() - start
        if p.returncode != 0:
            sys.exit(f"failed ({p.returncode}): {' '.join(cmd)}")
        kb = [line for line in peak.read().split() if line.isdigit()]
    return took, (int(kb[-1]) if kb else 0) / 1024


def settle(game):
    """Untimed, between turns: waits for the clean-up a parlo-cli run left behind (it holds
    Sarvo/cleanup.lock while it writes back and empties the trash), then writes back whatever is
    still dirty, so that no side's write-back falls into the next side's time. Returns the
    seconds waited for the clean-up."""
    start = time.monotonic()
    lock = os.path.join(game, "Sarvo", "cleanup.lock")
    if os.path.exists(lock):
        with open(lock, "a") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            fcntl.flock(f, fcntl.LOCK_UN)
    waited = time.monotonic() - start
    os.sync()
    return waited


def start_service(service_bin, work, log=subprocess.DEVNULL, members=(MEMBER,)):
    """Adds the members (password PASSWORD) to a data folder in `work` and serves it on free
    loopback ports. Returns (process, data folder, {"http", "https", "ca_file"}); `log` takes its
    request log."""
    data = os.path.join(work, "data")
    for member in members:
        subprocess.run([service_bin, "add-member", "--data", data, member, member.title()],
                       input=f"{PASSWORD}\n".encode(), check=True, stdout=subprocess.DEVNULL)
    out = open(os.path.join(work, "service.out"), "w+")
    service = subprocess.Popen([service_bin, "serve", "--data", data, "--http", "127.0.0.1:0", "--https",
                                "127.0.0.1:0", "--upload-limit-mb", "2000", "--capacity-mb", "1000000"],
                               stdout=out, stderr=log)
    for _ in range(200):
        out.seek(0)
        text = out.read()
        if "ready" in text:
            break
        if service.poll() is not None:
            sys.exit("parlo-service did not start")
        time.sleep(0.05)
    else:
        service.terminate()
        sys.exit("parlo-service did not get ready")
    info = dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)
    return service, data, info


def write_conf(path, http, https, ca_file):
    with open(path, "w") as f:
        f.write(f"backup_host = {http}\nlogin_host = {https}\nportal_host = {http}\nca_file = {ca_file}\n")


def cli_env(work):
    return dict(os.environ, PARLO_PASSWORD=PASSWORD, XDG_CONFIG_HOME=os.path.join(work, "config"),
                no_proxy="127.0.0.1,localhost", NO_PROXY="127.0.0.1,localhost")
