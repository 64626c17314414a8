#!/usr/bin/env python3
"""A soak run of the server under a mixed, partly hostile load.

For a few minutes (3 by default) vireon serves at once:
- keep-alive clients that fetch the web page, search and download files,
  checking every download byte for byte;
- slowloris clients that send a request head one byte a second;
- slow readers that download a larger file a little at a time (checked byte
  for byte too);
- clients that send malformed requests;
while quarnel is killed and started again every 20 s (also a quarnel the
server started itself). Afterwards the server must still answer, and its
threads, descriptors and memory must be back near where they started.

Everything runs in private runtime, configuration and home folders; the
programs started here are stopped by their ids.

    bench/soak.py [--bin build/bin] [--minutes 3]
"""

import argparse
import hashlib
import http.client
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import benchlib


def children_named(parent, name):
    """Ids of the processes called `name` whose parent is `parent`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if comm == name and ppid == parent:
            found.append(int(entry))
    return found


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = {}

    def add(self, name, n=1):
        with self.lock:
            self.values[name] = self.values.get(name, 0) + n


class Soak:
    def __init__(self, args):
        self.args = args
        self.vireon = os.path.join(args.bin, "vireon")
        self.quarnel = os.path.join(args.bin, "quarnel")
        for program in (self.vireon, self.quarnel):
            if not os.access(program, os.X_OK):
                raise SystemExit("%s is missing: build first (cmake --build build)" % program)
        self.work = tempfile.mkdtemp(prefix="vireon-soak-")
        self.env = benchlib.private_env(self.work, ("run", "config", "home", "tree"))
        self.tree = os.path.join(self.work, "tree")
        # A quarnel the server starts by itself indexes the same tree.
        os.mkdir(os.path.join(self.work, "config", "quarnel"))
        with open(os.path.join(self.work, "config", "quarnel", "quarnel.conf"), "w") as f:
            f.write("root = %s\n" % self.tree)
        self.log = open(os.path.join(self.work, "programs.log"), "wb")
        self.counters = Counters()
        self.stop_load = threading.Event()
        self.files = {}
        self.quarnel_process = None
        self.server = None

    # ---- set-up
    def make_files(self):
        rng = random.Random(7)
        for i in range(20):
            size = rng.choice([0, 1, 100, 4096, 65535, 65536, 65537, 300000, 1 << 20])
            path = os.path.join(self.tree, "soak_%02d.bin" % i)
            data = rng.randbytes(size)
            with open(path, "wb") as f:
                f.write(data)
            self.files[path] = hashlib.sha256(data).hexdigest()
        self.large = os.path.join(self.tree, "large.bin")
        data = rng.randbytes(16 << 20)
        with open(self.large, "wb") as f:
            f.write(data)
        self.files[self.large] = hashlib.sha256(data).hexdigest()

    def start_quarnel(self):
        self.quarnel_process = subprocess.Popen([self.quarnel, "--root", self.tree], env=self.env,
                                                stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)

    def start_server(self):
        # The tree is what the server shares: searches and downloads keep to it.
        self.server, self.port = benchlib.start_vireon(self.vireon, self.work, self.env,
                                                       extra_ini="[settings]\ndirs=%s\n" % self.tree,
                                                       stdout=subprocess.DEVNULL,
                                                       stderr=self.log)

    def download_target(self, path):
        return "/download?file=" + urllib.parse.quote(path, safe="")

    # ---- the clients
    def keep_alive_client(self, seed):
        rng = random.Random(seed)
        small = [p for p in self.files if p != self.large]
        while not self.stop_load.is_set():
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
            try:
                for _ in range(rng.randint(1, 50)):
                    kind = rng.random()
                    if kind < 0.3:
                        conn.request("GET", "/")
                        r = conn.getresponse()
                        r.read()
                        self.counters.add("page ok" if r.status == 200 else "page failed (%d)" % r.status)
                    elif kind < 0.5:
                        conn.request("GET", "/find?format=json&term=soak_%02d" % rng.randint(0, 19))
                        r = conn.getresponse()
                        r.read()
                        self.counters.add("search ok" if r.status == 200 else "search failed (%d)" % r.status)
                    else:
                        path = rng.choice(small)
                        conn.request("GET", self.download_target(path))
                        r = conn.getresponse()
                        body = r.read()
                        good = r.status == 200 and hashlib.sha256(body).hexdigest() == self.files[path]
                        self.counters.add("download ok" if good else "DOWNLOAD WRONG")
            except (OSError, http.client.HTTPException) as e:
                self.counters.add("keep-alive error: %s" % type(e).__name__)
            finally:
                conn.close()

    def slowloris(self):
        # About 130 bytes at one a second: far beyond the 30 s a head may take.
        head = b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Padding: " + b"a" * 80 + b"\r\n\r\n"
        while not self.stop_load.is_set():
            began = time.perf_counter()
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=60) as s:
                    for byte in head:
                        s.sendall(bytes([byte]))
                        if self.stop_load.wait(1.0):
                            break
                    else:
                        self.counters.add("SLOWLORIS HEAD COMPLETED")
            except OSError:
                self.counters.add("slowloris dropped by the server")
                self.counters.add("slowloris seconds held", int(time.perf_counter() - began))

    def slow_reader(self):
        while not self.stop_load.is_set():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=120) as s:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32768)
                    s.sendall(("GET %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"
                               % self.download_target(self.large)).encode())
                    data = b""
                    while True:
                        chunk = s.recv(256 * 1024)
                        if not chunk:
                            break
                        data += chunk
                        time.sleep(0.05)  # about 5 MiB/s at most
                head, _, body = data.partition(b"\r\n\r\n")
                good = head.startswith(b"HTTP/1.1 200") and hashlib.sha256(body).hexdigest() == self.files[self.large]
                self.counters.add("slow download ok" if good else "SLOW DOWNLOAD WRONG")
            except OSError as e:
                self.counters.add("slow reader error: %s" % type(e).__name__)

    def bad_requests(self, seed):
        rng = random.Random(seed)
        bad = [
            b"GARBAGE\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5abc\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
            b"GET /" + b"x" * 70000 + b" HTTP/1.1\r\nHost: localhost\r\n\r\n",
            b"GET / HTTP/2.0\r\nHost: localhost\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n",
            b"GET / HTTP/1.1\r\nHost: localhost\r\nBad Header: x\r\n\r\n",
        ]
        while not self.stop_load.is_set():
            request = rng.choice(bad)
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
                    s.sendall(request)
                    answer = s.recv(100)
                status = int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/") else 0
                self.counters.add("bad request refused" if 400 <= status < 600 else "BAD REQUEST ANSWERED %d" % status)
            except OSError as e:
                self.counters.add("bad request error: %s" % type(e).__name__)
            self.stop_load.wait(0.05)

    def quarnel_killer(self):
        while not self.stop_load.wait(20.0):
            ours = [self.quarnel_process.pid] if self.quarnel_process and self.quarnel_process.poll() is None else []
            for pid in ours + children_named(self.server.pid, "quarnel"):
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
            if self.quarnel_process:
                self.quarnel_process.wait()
            self.counters.add("quarnel killed")
            self.stop_load.wait(2.0)
            if not children_named(self.server.pid, "quarnel"):
                self.start_quarnel()
                self.counters.add("quarnel restarted")

    # ---- the run
    def run(self):
        self.make_files()
        self.start_quarnel()
        self.start_server()
        time.sleep(2.0)
        for _ in range(20):  # warm up: the pool, the page, a search
            with socket.create_connection(("127.0.0.1", self.port)) as s:
                s.sendall(b"GET /find?term=soak HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
                while s.recv(65536):
                    pass
        time.sleep(1.0)
        start = benchlib.process_facts(self.server.pid)

        load = [threading.Thread(target=self.keep_alive_client, args=(i,)) for i in range(4)]
        load += [threading.Thread(target=self.slowloris) for _ in range(8)]
        load += [threading.Thread(target=self.slow_reader) for _ in range(2)]
        load += [threading.Thread(target=self.bad_requests, args=(100 + i,)) for i in range(2)]
        load.append(threading.Thread(target=self.quarnel_killer))
        began = time.perf_counter()
        for t in load:
            t.start()
        peak = start
        while time.perf_counter() - began < self.args.minutes * 60:
            time.sleep(1.0)
            facts = benchlib.process_facts(self.server.pid)
            peak = tuple(max(a, b) for a, b in zip(peak, facts))
        self.stop_load.set()
        for t in load:
            t.join()
        # Connections the clients left go away; parked workers stay.
        time.sleep(3.0)
        end = benchlib.process_facts(self.server.pid)

        answered = False
        try:
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            conn.request("GET", "/")
            answered = conn.getresponse().status == 200
            conn.close()
        except (OSError, http.client.HTTPException):
            pass

        print("soak: %.1f minutes, 4 keep-alive clients, 8 slowloris, 2 slow readers, 2 bad-request senders,"
              " quarnel killed every 20 s" % self.args.minutes)
        for name in sorted(self.counters.values):
            print("  %-45s %d" % (name, self.counters.values[name]))
        print("  %-12s %8s %8s %8s" % ("server", "threads", "RSS MiB", "fds"))
        for title, facts in (("start", start), ("peak", peak), ("end", end)):
            print("  %-12s %8d %8.1f %8d" % (title, facts[0], facts[1] / 1024, facts[2]))
        wrong = [name for name in self.counters.values if name.isupper() or "WRONG" in name or "ANSWERED" in name]
        checks = [
            ("server answers after the run", answered),
            ("every download complete byte for byte", not wrong),
            ("threads back near the start (+32 parked)", end[0] <= start[0] + 32),
            ("descriptors back near the start (+2)", end[2] <= start[2] + 2),
            ("memory back near the start (+32 MiB)", end[1] <= start[1] + 32 * 1024),
        ]
        for title, ok in checks:
            print("  %-45s %s" % (title, "yes" if ok else "NO"))
        return all(ok for _, ok in checks)

    def close(self):
        # A quarnel the server started is found through it while it runs.
        started = children_named(self.server.pid, "quarnel") if self.server else []
        for p in [self.server, self.quarnel_process]:
            if p:
                benchlib.stop(p)
        for pid in started:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"),
                        help="folder holding vireon and quarnel (default: build/bin)")
    parser.add_argument("--minutes", type=float, default=3.0)
    args = parser.parse_args()
    soak = Soak(args)
    try:
        return 0 if soak.run() else 1
    finally:
        soak.close()


if __name__ == "__main__":
    sys.exit(main())
