#!/usr/bin/env python3
"""Download benchmark: a 256 MiB package over loopback, fetched by the engine and by curl
from the same server in one run, with each one's throughput and CPU time per MiB, and the
CPU time of SHA-256 alone (`openssl dgst`, the library the engine hashes with) as the
floor; then how many progress records the busiest second had, and how long a cancel sent
mid-download took to end the app.

    bench/download/run.py BUILD_DIR
"""
import http.server
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1 << 20
SIZE = 256 * MIB
ROUNDS = 3


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


class Handler(http.server.SimpleHTTPRequestHandler):
    """Static files with sendfile, so that the server is not what limits both clients."""

    def log_message(self, *args):
        pass

    def copyfile(self, source, outputfile):
        outputfile.flush()
        try:
            self.connection.sendfile(source)
        except OSError:
            pass  # a cancelled download closes its end


def serve(folder):
    handler = lambda *a: Handler(*a, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def engine_round(build, work, url):
    shutil.rmtree(os.path.join(work, "home"), ignore_errors=True)
    env = engine_env(work, url)
    cpu = children_cpu()
    process = subprocess.Popen([os.path.join(build, "bin/KeloOfficeInstaller"), "run", "--action",
                                "install", "--apps", "vistro"], stdout=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, env=env, text=True)
    started = finished = None
    progress = []
    for line in process.stdout:
        record = json.loads(line)
        code = record.get("detailCode")
        if code == "DOWNLOADING":
            progress.append(time.monotonic())
        if code == "DOWNLOADING" and started is None:
            started = time.monotonic()
        if code == "VERIFYING":
            finished = time.monotonic()
        if code == "RETRYING_DOWNLOAD" or record.get("status") == "failed" and finished is None:
            sys.exit(f"the engine's download failed: {line}")
    process.wait()
    return finished - started, children_cpu() - cpu, busiest_second(progress)


def busiest_second(times):
    """The most records read within any one second."""
    most, first = 0, 0
    for last, t in enumerate(times):
        while t - times[first] >= 1.0:
            first += 1
        most = max(most, last - first + 1)
    return most


def engine_env(work, url):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KELO_ENGINE_")}
    # The apps' menu entries go to the work folder too, never the user's own menu.
    env.update(KELO_ENGINE_HOME=os.path.join(work, "home"), KELO_ENGINE_SOURCE=url,
               XDG_DATA_HOME=os.path.join(work, "xdg-data"))
    return env


def cancel_round(build, work, url):
    """Milliseconds from a cancel line sent mid-download to the app's result."""
    shutil.rmtree(os.path.join(work, "home"), ignore_errors=True)
    process = subprocess.Popen([os.path.join(build, "bin/KeloOfficeInstaller"), "run", "--action",
                                "install", "--apps", "vistro"], stdout=subprocess.PIPE,
                               stdin=subprocess.PIPE, env=engine_env(work, url), text=True)
    sent = None
    for line in process.stdout:
        record = json.loads(line)
        args = record.get("detailArgs") or {}
        if sent is None and record.get("detailCode") == "DOWNLOADING" and \
                args.get("downloadedBytes", 0) >= 16 * MIB:
            process.stdin.write('{"type":"cancel"}\n')
            process.stdin.flush()
            sent = time.monotonic()
        if record.get("type") == "app-result":
            took = time.monotonic() - sent if sent else None
            if record.get("status") != "cancelled" or took is None:
                sys.exit(f"the cancel was not taken: {line}")
            break
    process.stdin.close()
    process.wait()
    return 1000 * took


def curl_round(work, url):
    target = os.path.join(work, "curl.out")
    cpu = children_cpu()
    began = time.monotonic()
    subprocess.run(["curl", "-sS", "-o", target, url + "/packages/vistro-big.tar.gz"], check=True)
    took = time.monotonic() - began
    os.remove(target)
    return took, children_cpu() - cpu


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as work:
        source = os.path.join(work, "unsigned")
        os.makedirs(os.path.join(source, "packages"))
        package = os.path.join(source, "packages", "vistro-big.tar.gz")
        with open(package, "wb") as f:
            for _ in range(SIZE // MIB):
                f.write(os.urandom(MIB))
        built = json.load(open(os.path.join(build, "engine/unsigned/catalog.json")))
        app = next(a for a in built["apps"] if a["id"] == "vistro")
        app["package"] = "packages/vistro-big.tar.gz"
        with open(os.path.join(source, "catalog.json"), "w") as f:
            json.dump({"apps": [app]}, f)
        release = os.path.join(work, "release")
        subprocess.run([os.path.join(build, "bin/kelo-release"), "sign", os.path.join(build, "keys"),
                        "--apps", os.path.join(source, "catalog.json"), "--version", "now",
                        "--expires-days", "1", release], check=True, stdout=subprocess.DEVNULL)
        os.remove(package)
        server = serve(release)
        url = f"http://127.0.0.1:{server.server_address[1]}"

        engine, curl, cancels = [], [], []
        for _ in range(ROUNDS):
            curl.append(curl_round(work, url))
            engine.append(engine_round(build, work, url))
            cancels.append(cancel_round(build, work, url))
        server.shutdown()

        # The same library the engine hashes with, measured the same way (a child's CPU time).
        cpu = children_cpu()
        subprocess.run(["openssl", "dgst", "-sha256", os.path.join(release, "packages", "vistro-big.tar.gz")],
                       check=True, stdout=subprocess.DEVNULL)
        sha_cpu = children_cpu() - cpu

    mib = SIZE / MIB
    best_engine = min(engine)
    best_curl = min(curl)
    print(f"download of {mib:.0f} MiB over loopback, best of {ROUNDS} (same server, same run)")
    print(f"  curl    {mib / best_curl[0]:8.1f} MiB/s   CPU {1000 * best_curl[1] / mib:6.2f} ms/MiB")
    print(f"  engine  {mib / best_engine[0]:8.1f} MiB/s   CPU {1000 * best_engine[1] / mib:6.2f} ms/MiB"
          "  (download, hash, metadata, failed install of the random package)")
    print(f"  SHA-256 alone (openssl dgst) CPU {1000 * sha_cpu / mib:6.2f} ms/MiB")
    print(f"  engine / curl throughput: {best_curl[0] / best_engine[0]:.2f} (goal >= 0.90)")
    print(f"  DOWNLOADING records in the busiest second: {max(e[2] for e in engine)} (goal <= 10)")
    print(f"  cancel to result mid-download: {', '.join(f'{c:.0f}' for c in cancels)} ms"
          " (goal <= 200)")


if __name__ == "__main__":
    main()
