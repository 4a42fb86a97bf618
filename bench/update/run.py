#!/usr/bin/env python3
"""Update benchmark: two consecutive builds of a large program from Debian's archive (by
default libreoffice-core, one from bookworm and one from bookworm-security), made into two
signed releases with `kelo-release sign --previous`; the engine installs the older one and
updates to the newer from a loopback server that counts what it sends. Printed in one run:
the bytes the engine's update downloaded; Debian's `bsdiff` and `zstd -19 --long
--patch-from`, each summed over the changed files; the whole package; the update's time
and the engine's peak memory; and that the installed tree is the new build byte for byte.
Then the same update where the delta cannot be used (corrupted on the way, a file the user
changed, a version without a delta): the package must come instead, with the same end.

    bench/update/run.py BUILD_DIR [PACKAGE]

The .deb files and their unpacked trees are kept in a cache outside the source tree
($KELO_BENCH_CACHE, by default ~/.cache/kelo-office-installer-bench/update); nothing is
committed. Needs apt's lists (apt-get update) the first time.
"""
import concurrent.futures
import filecmp
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import urllib.parse

MIB = 1 << 20


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def pair_of_versions(package):
    """The two newest versions apt knows of, older first."""
    versions = []
    for line in run("apt-cache", "madison", package).splitlines():
        parts = [p.strip() for p in line.split("|")]
        if len(parts) >= 3 and parts[0] == package and parts[1] not in versions:
            versions.append(parts[1])
    if len(versions) < 2:
        sys.exit(f"update bench: apt knows fewer than two versions of {package}"
                 " (run apt-get update; bookworm-security must be in the sources)")

    def older(a, b):
        return subprocess.run(["dpkg", "--compare-versions", a, "lt", b]).returncode == 0

    newest = versions[0]
    for v in versions[1:]:
        if older(newest, v):
            newest = v
    rest = [v for v in versions if v != newest]
    second = rest[0]
    for v in rest[1:]:
        if older(second, v):
            second = v
    return second, newest


def fetch(package, version, cache):
    """The .deb and its unpacked tree, from the cache or fetched into it."""
    folder = os.path.join(cache, version.replace(":", "_"))
    tree = os.path.join(folder, "tree")
    if os.path.isdir(tree):
        debs = [f for f in os.listdir(folder) if f.endswith(".deb")]
        return os.path.join(folder, debs[0]), tree
    os.makedirs(folder, exist_ok=True)
    run("apt-get", "download", f"{package}={version}", cwd=folder)
    deb = [f for f in os.listdir(folder) if f.endswith(".deb")][0]
    os.makedirs(tree + ".part", exist_ok=True)
    run("dpkg-deb", "-x", os.path.join(folder, deb), tree + ".part")
    os.rename(tree + ".part", tree)
    return os.path.join(folder, deb), tree


def plain_files(tree):
    """Relative paths of the tree's plain files (a package holds no links)."""
    found = []
    for root, dirs, files in os.walk(tree):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, tree))
    return found


def make_package(tree, out):
    with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for rel in plain_files(tree):
            info = tar.gettarinfo(os.path.join(tree, rel), arcname=rel)
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            with open(os.path.join(tree, rel), "rb") as f:
                tar.addfile(info, f)


def engine_version(debian_version):
    # An engine version is part of a file name: no epoch.
    return re.sub(r"^[0-9]+:", "", debian_version)


class CountingHandler(http.server.SimpleHTTPRequestHandler):
    """Counts the body bytes sent per path; a path in `flip` goes out with one byte changed."""
    sent = {}
    flip = set()
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def copyfile(self, source, outputfile):
        path = urllib.parse.unquote(self.path.lstrip("/"))
        total = 0
        while True:
            block = source.read(MIB)
            if not block:
                break
            if total == 0 and path in CountingHandler.flip and len(block) > 100:
                block = block[:100] + bytes([block[100] ^ 0xFF]) + block[101:]
            outputfile.write(block)
            total += len(block)
        with self.lock:
            CountingHandler.sent[path] = CountingHandler.sent.get(path, 0) + total


def serve(folder):
    handler = lambda *a: CountingHandler(*a, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def baselines(old_tree, new_tree, changed, work):
    """Debian's bsdiff and zstd's patch-from per changed file, two files at a time."""

    def one(rel):
        old, new = os.path.join(old_tree, rel), os.path.join(new_tree, rel)
        name = rel.replace("/", "_")
        bsdiff = os.path.join(work, name + ".bsdiff")
        zst = os.path.join(work, name + ".zst")
        started = time.monotonic()
        subprocess.run(["bsdiff", old, new, bsdiff], check=True)
        bsdiff_s = time.monotonic() - started
        subprocess.run(["zstd", "-q", "-f", "-19", "-T1", "--long=30", f"--patch-from={old}",
                        new, "-o", zst], check=True, stderr=subprocess.DEVNULL)
        return rel, os.path.getsize(bsdiff), os.path.getsize(zst), bsdiff_s

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        return list(pool.map(one, changed))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    package = sys.argv[2] if len(sys.argv) == 3 else "libreoffice-core"
    engine = os.path.join(build, "bin", "KeloOfficeInstaller")
    tool = os.path.join(build, "bin", "kelo-release")
    keys = os.path.join(build, "keys")
    cache = os.environ.get("KELO_BENCH_CACHE") or os.path.expanduser(
        "~/.cache/kelo-office-installer-bench/update")
    os.makedirs(cache, exist_ok=True)

    old_version, new_version = pair_of_versions(package)
    old_deb, old_tree = fetch(package, old_version, cache)
    new_deb, new_tree = fetch(package, new_version, cache)
    files = plain_files(new_tree)
    old_files = set(plain_files(old_tree))
    changed = [f for f in files
               if f in old_files and not filecmp.cmp(os.path.join(old_tree, f),
                                                     os.path.join(new_tree, f), shallow=False)]
    added = [f for f in files if f not in old_files]
    largest = max((os.path.getsize(os.path.join(new_tree, f)) for f in changed + added),
                  default=0)
    print(f"update bench: {package} {old_version} -> {new_version}: {len(files)} files, "
          f"{len(changed)} changed, {len(added)} new, largest changed {largest / MIB:.1f} MiB")

    with tempfile.TemporaryDirectory(prefix="kelo-update-bench-") as work:
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
            # The baselines run beside the release tool's differ.
            measured = pool.submit(baselines, old_tree, new_tree, changed, work)
            built = {}
            catalog = json.load(open(os.path.join(build, "engine", "unsigned", "catalog.json")))
            app = next(a for a in catalog["apps"] if a["id"] == "vistro")
            for number, (version, tree, previous) in enumerate(
                    [(old_version, old_tree, None), (new_version, new_tree, "old")], start=1):
                name = "old" if previous is None else "new"
                tarball = os.path.join(work, f"vistro-{engine_version(version)}.tar.gz")
                make_package(tree, tarball)
                entry = dict(app, latestVersion=engine_version(version), package=tarball,
                             requiredBytes=sum(os.path.getsize(os.path.join(tree, f))
                                               for f in plain_files(tree)))
                apps = os.path.join(work, f"apps-{name}.json")
                json.dump({"apps": [entry]}, open(apps, "w"))
                release = os.path.join(work, f"release-{name}")
                args = [tool, "sign", keys, "--apps", apps, "--version", str(number),
                        "--expires-days", "30"]
                if previous:
                    args += ["--previous", os.path.join(work, "release-old")]
                started = time.monotonic()
                subprocess.run(args + [release], check=True, stdout=subprocess.DEVNULL)
                built[name] = (release, time.monotonic() - started)
            rows = measured.result()

        # The old build again under a version no delta starts from.
        rebuild = dict(json.load(open(os.path.join(work, "apps-old.json")))["apps"][0])
        rebuild["latestVersion"] += "+rebuild"
        json.dump({"apps": [rebuild]}, open(os.path.join(work, "apps-rebuild.json"), "w"))
        subprocess.run([tool, "sign", keys, "--apps", os.path.join(work, "apps-rebuild.json"),
                        "--version", "1", "--expires-days", "30",
                        os.path.join(work, "release-rebuild")], check=True,
                       stdout=subprocess.DEVNULL)

        signed = json.load(open(os.path.join(built["new"][0], "catalog.json")))["signed"]
        entry = signed["apps"][0]
        deltas = entry.get("deltas", [])
        server = serve(built["new"][0])
        url = f"http://127.0.0.1:{server.server_address[1]}"
        update = lambda **kw: update_once(engine, work, app["displayName"], new_tree, files,
                                          url, **kw)
        main_run = update(installed_from=built["old"][0])

        whole = entry["sizeBytes"]
        bsdiff_sum = sum(r[1] for r in rows)
        zstd_sum = sum(r[2] for r in rows)
        downloaded = main_run["downloaded"]
        print(f"update bench: release tool {built['new'][1]:.0f} s for the new release "
              f"with its delta")
        for rel, bsdiff, zst, seconds in rows:
            print(f"  changed {rel}: bsdiff {bsdiff:,} B ({seconds:.0f} s), "
                  f"zstd patch-from {zst:,} B")
        for delta in deltas:
            for f in delta["files"]:
                if f["method"] != "copy":
                    print(f"  delta {f['path']}: {f['method']} {f['length']:,} B")
        print(f"  engine update downloaded  {downloaded:>12,} B  (hello showed "
              f"{main_run['shown']:,} B)")
        print(f"  bsdiff, changed files     {bsdiff_sum:>12,} B  engine/bsdiff "
              f"{downloaded / bsdiff_sum:.3f}" if bsdiff_sum else "  bsdiff: nothing changed")
        print(f"  zstd -19 --long patch-from{zstd_sum:>12,} B")
        print(f"  whole package (tar.gz)    {whole:>12,} B  engine/package "
              f"{downloaded / whole:.4f}   (.deb {os.path.getsize(new_deb):,} B)")
        print(f"  update {main_run['seconds']:.2f} s, of it applying and placing "
              f"{main_run['applying']:.2f} s; engine peak memory {main_run['peak'] / MIB:.0f} MiB"
              f" = {main_run['peak'] / max(largest, 1):.2f} x the largest changed file")
        print(f"  status {main_run['status']}, installed tree "
              f"{'is' if main_run['same'] else 'IS NOT'} the new build byte for byte")
        ok = main_run["same"] and main_run["status"] == "updated" and downloaded <= whole

        # Where the delta cannot be used the package comes instead, and the end is the same.
        big = max(changed, key=lambda f: os.path.getsize(os.path.join(new_tree, f)))
        delta_path = deltas[0]["path"] if deltas else ""
        fallbacks = [
            ("a delta corrupted on the way", downloaded + whole,
             dict(installed_from=built["old"][0], flip=delta_path)),
            ("a file the user changed", whole, dict(installed_from=built["old"][0], change=big)),
            ("installed from a version without a delta", whole,
             dict(installed_from=os.path.join(work, "release-rebuild"))),
        ]
        for name, expected, kw in fallbacks:
            result = update(**kw)
            print(f"  {name}: downloaded {result['downloaded']:,} B (expected {expected:,}; "
                  f"hello showed {result['shown']:,} B), status {result['status']}, "
                  f"tree {'is' if result['same'] else 'IS NOT'} the new build")
            ok = (ok and result["same"] and result["status"] == "updated" and
                  result["downloaded"] == expected)
        server.shutdown()
        if not ok:
            sys.exit("update bench: an update did not end at the new build within the package")


def update_once(engine, work, display_name, new_tree, files, url, installed_from, flip=None,
                change=None):
    """Installs from `installed_from` into a fresh data folder, changes a file if asked, and
    updates from the server; returns what the server sent and how the update went."""
    home = os.path.join(work, "home")
    apps = os.path.join(work, "apps")
    shutil.rmtree(home, ignore_errors=True)
    shutil.rmtree(apps, ignore_errors=True)
    env = dict(os.environ, KELO_ENGINE_HOME=home, KELO_ENGINE_RATE="1000000000",
               KELO_ENGINE_SOURCE=installed_from)
    subprocess.run([engine, "run", "--action", "install", "--apps", "vistro", "--install-dir",
                    apps], env=env, check=True, stdout=subprocess.DEVNULL)
    installed = os.path.join(apps, display_name)
    if change:
        with open(os.path.join(installed, change), "r+b") as f:
            f.seek(4096)
            byte = f.read(1)
            f.seek(4096)
            f.write(bytes([byte[0] ^ 0xFF]))
    env["KELO_ENGINE_SOURCE"] = url
    shown = None
    hello = subprocess.run([engine, "hello"], env=env, capture_output=True, text=True)
    for line in hello.stdout.splitlines():
        record = json.loads(line)
        if record.get("type") == "hello":
            shown = next(a["sizeBytes"] for a in record["apps"] if a["id"] == "vistro")
    CountingHandler.sent.clear()
    CountingHandler.flip = {flip} if flip else set()
    started = time.monotonic()
    process = subprocess.Popen([engine, "run", "--action", "update", "--apps", "vistro"],
                               env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               text=True)
    verified_at = None
    status = None
    for line in process.stdout:
        record = json.loads(line)
        if record.get("detailCode") == "VERIFYING" and verified_at is None:
            verified_at = time.monotonic()
        if record.get("type") == "app-result":
            status = record.get("status")
    _, _, usage = os.wait4(process.pid, 0)
    ended = time.monotonic()
    same = plain_files(installed) == files and all(
        filecmp.cmp(os.path.join(installed, f), os.path.join(new_tree, f), shallow=False)
        for f in files)
    return {
        "downloaded": sum(n for p, n in CountingHandler.sent.items() if p.startswith("packages/")),
        "shown": shown,
        "status": status,
        "seconds": ended - started,
        "applying": ended - verified_at if verified_at else float("nan"),
        "peak": usage.ru_maxrss * 1024,
        "same": same,
    }


if __name__ == "__main__":
    main()
