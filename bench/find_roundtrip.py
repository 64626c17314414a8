#!/usr/bin/env python3
"""Speed of a search from the browser's side.

Builds a temporary tree of files (100,000 by default), lets quarnel index it,
starts vireon on a free loopback port and measures the "/find" round trip over
one keep-alive connection (median and 99th percentile), next to quarnel's own
answer time for the same query (its "--query --time"), and the server's share:
the round trip's median less quarnel's. Everything runs in private runtime,
configuration and home folders (the runtime folder in /dev/shm, in memory like
a desktop session's); the programs started here are stopped by their ids.

    bench/find_roundtrip.py [--bin build/bin] [--files 100000] [--requests 300]
"""

import argparse
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import benchlib
from find_timing import percentile, timed_finds


def make_tree(root, files, per_folder=1000):
    """Files named file_NNNNNN.txt in folders of per_folder; every 100th is a
    "report". Returns the number of entries (files and folders)."""
    folders = 0
    for i in range(files):
        if i % per_folder == 0:
            folder = os.path.join(root, "folder_%04d" % (i // per_folder))
            os.mkdir(folder)
            folders += 1
        name = ("report_%06d.txt" if i % 100 == 0 else "file_%06d.txt") % i
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"x" * (i % 2048))
    return files + folders


def quarnel_query(quarnel, env, text, timeout_ms=60000):
    document = json.dumps({"cmd": 69633, "QueryStr": text, "QueryFrom": 0, "QueryCount": 25})
    r = subprocess.run([quarnel, "--query", document, "--timeout", str(timeout_ms), "--time"],
                       env=env, capture_output=True, text=True)
    if r.returncode != 0:
        return None, None
    ms = None
    for line in r.stderr.splitlines():
        if line.startswith("answered in "):
            ms = float(line.split()[2])
    return json.loads(r.stdout), ms


def measure(conn, target, requests):
    times, body = [], None
    for ms, body in timed_finds(conn, [target] * requests):
        times.append(ms)
    return times, body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"),
                        help="folder holding vireon and quarnel (default: build/bin)")
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--requests", type=int, default=300)
    args = parser.parse_args()
    vireon = os.path.join(args.bin, "vireon")
    quarnel = os.path.join(args.bin, "quarnel")
    for program in (vireon, quarnel):
        if not os.access(program, os.X_OK):
            raise SystemExit("%s is missing: build first (cmake --build build)" % program)

    work = tempfile.mkdtemp(prefix="vireon-bench-")
    run = None
    processes = []
    try:
        env = benchlib.private_env(work, ("config", "home", "tree"))
        # The message bus lives in the runtime folder, which a desktop session
        # keeps in memory (tmpfs): so does the bench where it can.
        run = tempfile.mkdtemp(prefix="vireon-bench-run-", dir="/dev/shm" if os.path.isdir("/dev/shm") else work)
        env.update(XDG_RUNTIME_DIR=run)
        tree = os.path.join(work, "tree")

        began = time.perf_counter()
        entries = make_tree(tree, args.files)
        print("tree: %d files in %d folders, made in %.1f s" % (args.files, entries - args.files,
                                                                 time.perf_counter() - began))

        log = open(os.path.join(work, "programs.log"), "wb")
        began = time.perf_counter()
        q = subprocess.Popen([quarnel, "--root", tree], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        processes.append(q)
        while True:
            answer, _ = quarnel_query(quarnel, env, "")
            if answer is not None and answer.get("count") == entries:
                break
            if time.perf_counter() - began > 600:
                raise SystemExit("quarnel did not index the tree within 10 minutes")
            time.sleep(0.2)
        print("quarnel: %d entries indexed in %.1f s" % (entries, time.perf_counter() - began), flush=True)

        # The tree is what the server shares: a search keeps to it.
        v, port = benchlib.start_vireon(vireon, work, env, extra_ini="[settings]\ndirs=%s\n" % tree,
                                        stdout=subprocess.DEVNULL, stderr=log)
        processes.append(v)

        # A time limit of 10 s instead of the default 1 s: on a busy machine a
        # single slow answer would otherwise end the run with a 404.
        cases = [
            ("report, page of 25, JSON", "/find?term=report&format=json&timeout=10000", "report"),
            ("report, page of 25, HTML", "/find?term=report&timeout=10000", "report"),
            ("no match, JSON", "/find?term=zzzz&format=json&timeout=10000", "zzzz"),
        ]
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        print()
        print("%-28s %10s %10s   %10s %10s   %10s" % ("query", "/find med", "/find p99", "quarnel med", "quarnel p99",
                                                    "server"))
        for title, target, term in cases:
            measure(conn, target, 10)  # warm up
            times, body = measure(conn, target, args.requests)
            own = []
            for _ in range(min(args.requests, 100)):
                _, ms = quarnel_query(quarnel, env, term)
                if ms is not None:
                    own.append(ms)
            share = statistics.median(times) - statistics.median(own)
            print("%-28s %8.2f ms %8.2f ms   %8.2f ms %8.2f ms   %8.2f ms" % (
                title, statistics.median(times), percentile(times, 99), statistics.median(own), percentile(own, 99),
                share))
        conn.close()
        print()
        print("(/find: HTTP round trip through vireon, over one keep-alive connection, %d requests each;"
              " quarnel: its own client's send-to-answer time, %d queries each;"
              " server: /find's median less quarnel's)" % (args.requests, min(args.requests, 100)))
    finally:
        for p in reversed(processes):
            benchlib.stop(p)
        shutil.rmtree(work, ignore_errors=True)
        if run:
            shutil.rmtree(run, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
