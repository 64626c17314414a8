#!/usr/bin/env python3
"""The server's resource bounds, measured from outside.

1. Idle connections: opens 10,000 keep-alive connections (from 100 loopback
   addresses, each within the cap per address), each answered once and then
   left waiting, times a fresh request on a new connection (goal: under
   50 ms), and reports the server's threads (goal: at most 2 per core plus
   a few), open descriptors and resident memory, and how many of the
   connections the server still holds (goal: all).
2. Descriptors exhausted: a server started with a low descriptor limit
   ("ulimit -Hn 64") and a connection cap above it gets more connections than
   it has descriptors; its CPU use is measured for a few seconds while it
   cannot accept (goal: under 5 percent), then the clients go and a fresh
   request must be answered again.
3. A client that asks for a large download and never reads: the time until
   the server has closed the file (the send limit is the line time-out,
   120 s).

Everything runs in private runtime, configuration and home folders; the
programs started here are stopped by their ids.

    bench/idle_connections.py [--bin build/bin] [--connections 10000] [--skip-unread]
"""

import argparse
import os
import selectors
import resource
import shutil
import socket
import sys
import tempfile
import time

import benchlib


def proc_status(pid):
    """Threads and resident memory (KiB) from /proc/PID/status."""
    facts = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            facts[key] = value.strip()
    return int(facts["Threads"]), int(facts["VmRSS"].split()[0])


def open_fds(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def cpu_seconds(pid):
    """User plus system time of the process, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def timed_request(port, timeout=10.0):
    """Milliseconds from connect to the whole answer of GET /, and its status."""
    began = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else 0
    return (time.perf_counter() - began) * 1000.0, status


class Bench:
    def __init__(self, args):
        self.args = args
        self.vireon = os.path.join(args.bin, "vireon")
        if not os.access(self.vireon, os.X_OK):
            raise SystemExit("%s is missing: build first (cmake --build build)" % self.vireon)
        self.work = tempfile.mkdtemp(prefix="vireon-bound-")
        self.env = benchlib.private_env(self.work)
        self.log = open(os.path.join(self.work, "vireon.log"), "wb")
        self.processes = []

    def start_server(self, name, extra_ini="", nofile=None):
        def limit():
            # Hard as well as soft: the server raises its soft limit to the
            # hard one at start.
            if nofile is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

        # A free port can still meet a client port in use after the 10,000
        # connections before: another is tried.
        for attempt in range(5):
            try:
                p, port = benchlib.start_vireon(self.vireon, self.work, self.env, name, extra_ini, stdout=self.log,
                                                stderr=self.log, preexec_fn=limit)
                break
            except SystemExit:
                if attempt == 4:
                    self.log.flush()
                    with open(self.log.name, "rb") as f:
                        sys.stderr.write(f.read()[-2000:].decode(errors="replace"))
                    raise
        self.processes.append(p)
        return p, port

    def stop(self, p):
        benchlib.stop(p)
        self.processes.remove(p)

    def close(self):
        for p in list(self.processes):
            self.stop(p)
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)

    # ---- 1. idle connections
    def open_keepalive(self, port, count):
        """`count` connections, each asked once (keep-alive) and answered; the
        sources spread over 127.1.x.y, 100 connections each."""
        clients = []
        selector = selectors.DefaultSelector()
        request = b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"
        for i in range(count):
            s = socket.socket()
            s.bind(("127.1.%d.%d" % (i // 100 // 250, i // 100 % 250 + 1), 0))
            s.connect(("127.0.0.1", port))
            s.sendall(request)
            s.setblocking(False)
            selector.register(s, selectors.EVENT_READ, b"")
            clients.append(s)
        answered = 0
        deadline = time.perf_counter() + 120
        while answered < count and time.perf_counter() < deadline:
            for key, _ in selector.select(timeout=1.0):
                try:
                    data = key.data + key.fileobj.recv(65536)
                except OSError:
                    data = b""
                if b"\r\n\r\n" in data:
                    selector.unregister(key.fileobj)
                    answered += 1
                else:
                    selector.modify(key.fileobj, selectors.EVENT_READ, data)
        selector.close()
        return clients, answered

    def idle_connections(self):
        p, port = self.start_server("idle")
        threads0, rss0 = proc_status(p.pid)
        count = self.args.connections
        began = time.perf_counter()
        clients, answered = self.open_keepalive(port, count)
        opened = time.perf_counter() - began
        time.sleep(1.0)
        threads1, rss1 = proc_status(p.pid)
        fds1 = open_fds(p.pid)
        times = []
        statuses = []
        for _ in range(5):
            ms, status = timed_request(port)
            times.append(ms)
            statuses.append(status)
        threads2, rss2 = proc_status(p.pid)
        still_open = 0
        for s in clients:
            try:
                s.recv(1)  # b"": the server has closed it
            except BlockingIOError:
                still_open += 1  # nothing to read and not closed: the server holds it
            except OSError:
                pass
            s.close()
        cores = os.cpu_count() or 1
        print("1. %d keep-alive connections, each answered once, then idle (opened and answered in %.1f s; %d answered)"
              % (count, opened, answered))
        print("   server before:       %4d threads, RSS %6.1f MiB" % (threads0, rss0 / 1024))
        print("   with the connections: %4d threads, RSS %6.1f MiB, %d descriptors; %d connections still open"
              % (threads1, rss1 / 1024, fds1, still_open))
        print("   fresh request:       %s ms (status %s)" % (", ".join("%.1f" % t for t in times),
                                                             ",".join(str(s) for s in statuses)))
        print("   after the requests:  %4d threads, RSS %6.1f MiB" % (threads2, rss2 / 1024))
        ok = (max(times) < 50 and all(s == 200 for s in statuses) and still_open == count
              and threads1 <= 2 * cores + 4)
        print("   goal (all held, at most %d threads, every fresh request under 50 ms and answered 200): %s"
              % (2 * cores + 4, "met" if ok else "MISSED"))
        self.stop(p)
        return ok

    # ---- 2. descriptors exhausted
    def exhausted_descriptors(self):
        # On loopback alone: the idle clients before have left many ports of
        # other loopback addresses in use, which a bind to every address
        # would meet.
        p, port = self.start_server("exhausted", "maxconnections=1000\naddress=127.0.0.1\n", nofile=64)
        clients = []
        for _ in range(120):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            clients.append(s)
        time.sleep(1.0)
        fds = open_fds(p.pid)
        cpu0, t0 = cpu_seconds(p.pid), time.perf_counter()
        time.sleep(self.args.cpu_seconds)
        cpu = (cpu_seconds(p.pid) - cpu0) / (time.perf_counter() - t0) * 100.0
        for s in clients:
            s.close()
        began = time.perf_counter()
        status = 0
        while status != 200 and time.perf_counter() - began < 10:
            try:
                _, status = timed_request(port, timeout=5)
            except OSError:
                time.sleep(0.05)
        recovered = time.perf_counter() - began
        print("2. descriptors exhausted (ulimit -Hn 64, 120 connections, maxconnections=1000)")
        print("   server descriptors: %d; CPU while it cannot accept: %.1f %% over %.0f s"
              % (fds, cpu, self.args.cpu_seconds))
        print("   after the clients closed: answered %s in %.2f s" % (status, recovered))
        ok = cpu < 5.0 and status == 200
        print("   goal (CPU under 5 %%, answers again): %s" % ("met" if ok else "MISSED"))
        self.stop(p)
        return ok

    # ---- 3. a reader that never reads
    def unread_download(self):
        path = os.path.join(self.work, "large.bin")
        with open(path, "wb") as f:
            f.truncate(4 << 30)  # sparse: costs no disk space
        p, port = self.start_server("unread")
        s = socket.create_connection(("127.0.0.1", port))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        s.sendall(("GET /download?file=%s HTTP/1.1\r\nHost: localhost\r\n\r\n" % path).encode())
        began = time.perf_counter()

        def holds_file():
            for fd in os.listdir("/proc/%d/fd" % p.pid):
                try:
                    if os.readlink("/proc/%d/fd/%s" % (p.pid, fd)) == path:
                        return True
                except OSError:
                    pass
            return False

        while not holds_file() and time.perf_counter() - began < 10:
            time.sleep(0.05)
        threads_during, _ = proc_status(p.pid)
        while holds_file() and time.perf_counter() - began < 300:
            time.sleep(0.5)
        released = time.perf_counter() - began
        ms, status = timed_request(port)
        s.close()
        print("3. a client that never reads a 4 GiB download")
        print("   the server closed the file after %.1f s (send limit 120 s without progress); %d threads while"
              " it was held" % (released, threads_during))
        print("   server still answers: %s in %.1f ms" % (status, ms))
        ok = released < 180 and status == 200
        print("   goal (released after the limit): %s" % ("met" if ok else "MISSED"))
        self.stop(p)
        return ok


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"),
                        help="folder holding vireon (default: build/bin)")
    parser.add_argument("--connections", type=int, default=10000)
    parser.add_argument("--cpu-seconds", type=float, default=5.0)
    parser.add_argument("--skip-unread", action="store_true", help="leave out the 2-minute never-reading client")
    args = parser.parse_args()

    # Room for the clients and for the server, which inherits the limit.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = args.connections + 1000
    if hard != resource.RLIM_INFINITY and hard < want:
        raise SystemExit("the descriptor limit (%d) is too low for %d connections" % (hard, args.connections))
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, want), hard))

    bench = Bench(args)
    try:
        results = [bench.idle_connections(), bench.exhausted_descriptors()]
        if not args.skip_unread:
            results.append(bench.unread_download())
    finally:
        bench.close()
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
