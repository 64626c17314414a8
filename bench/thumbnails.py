#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""One phone screen of photos: what the server sends and how long it takes
for 12 camera photos (12 megapixels, JPEG) sent whole, against their
thumbnails made cold, from the server's cache, and revalidated by the
browser (If-None-Match, 304).

The photos are generated here with Pillow (Debian's python3-pil; only this
bench needs it). The requests go out over `--parallel` keep-alive
connections, as a browser loads the images of one page. The server runs
with private runtime, configuration, home and cache folders, and is stopped
by its id.

    bench/thumbnails.py [--bin build/bin] [--photos 12] [--size 256] [--parallel 6]
"""

import argparse
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import benchlib

try:
    from PIL import Image
except ImportError:
    raise SystemExit("Pillow is missing: apt-get install python3-pil (and run this with Debian's python3)")

WIDTH, HEIGHT = 4000, 3000  # 12 megapixels, 4:3 as a phone camera


def make_photos(folder, count):
    """`count` photos with noise over colour gradients, so that they compress
    like photos rather than flat colour; every third one stored on its side
    with EXIF orientation 6, as phones held upright write them."""
    gradient = Image.linear_gradient("L").resize((WIDTH, HEIGHT))
    radial = Image.radial_gradient("L").resize((WIDTH, HEIGHT))
    paths = []
    for i in range(count):
        noise = Image.effect_noise((WIDTH, HEIGHT), 30 + 5 * i)
        photo = Image.merge("RGB", (noise, gradient.rotate(90 * i, expand=False), radial))
        exif = Image.Exif()
        if i % 3 == 2:
            exif[0x0112] = 6
        path = os.path.join(folder, "IMG_%04d.jpg" % (i + 1))
        photo.save(path, quality=90, exif=exif)
        paths.append(path)
    return paths


def fetch_all(port, targets, parallel, headers=None):
    """GETs every target over `parallel` keep-alive connections; returns the
    body bytes, the milliseconds for all, the statuses and the ETags."""
    queue = list(enumerate(targets))
    lock = threading.Lock()
    results = [None] * len(targets)

    def worker():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
        while True:
            with lock:
                if not queue:
                    break
                index, target = queue.pop(0)
            conn.request("GET", target, headers=(headers[index] if headers else {}))
            response = conn.getresponse()
            body = response.read()
            results[index] = (response.status, len(body), response.getheader("ETag"))
        conn.close()

    start = time.monotonic()
    threads = [threading.Thread(target=worker) for _ in range(parallel)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = (time.monotonic() - start) * 1000
    return sum(r[1] for r in results), elapsed, [r[0] for r in results], [r[2] for r in results]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/bin")
    parser.add_argument("--photos", type=int, default=12)
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--parallel", type=int, default=6)
    args = parser.parse_args()
    vireon = os.path.join(args.bin, "vireon")
    if not os.access(vireon, os.X_OK):
        raise SystemExit("no vireon in %s (build it first)" % args.bin)

    work = tempfile.mkdtemp(prefix="vireon-thumbs-")
    server = None
    try:
        env = benchlib.private_env(work, ("run", "config", "home", "cache", "photos"))
        env["XDG_CACHE_HOME"] = os.path.join(work, "cache")
        print("== making %d photos of %dx%d" % (args.photos, WIDTH, HEIGHT), flush=True)
        photos = make_photos(os.path.join(work, "photos"), args.photos)
        ini = "[settings]\ndirs=%s\n" % os.path.join(work, "photos")
        server, port = benchlib.start_vireon(vireon, work, env, extra_ini=ini, stdout=subprocess.DEVNULL)
        quoted = [urllib.parse.quote(p, safe="") for p in photos]
        originals = ["/download?file=%s&inline=1" % q for q in quoted]
        thumbs = ["/thumb?file=%s&size=%d" % (q, args.size) for q in quoted]

        rows = []
        rows.append(("originals",) + fetch_all(port, originals, args.parallel)[:3])
        cold = fetch_all(port, thumbs, args.parallel)
        rows.append(("thumbnails, cold",) + cold[:3])
        rows.append(("thumbnails, cached",) + fetch_all(port, thumbs, args.parallel)[:3])
        revalidate = [{"If-None-Match": tag} for tag in cold[3]]
        rows.append(("thumbnails, revalidated",) + fetch_all(port, thumbs, args.parallel, revalidate)[:3])

        print("%d photos, thumbnails of %d px, %d connections" % (args.photos, args.size, args.parallel))
        print("%-24s %14s %10s  %s" % ("", "bytes", "ms", "statuses"))
        for name, size, ms, statuses in rows:
            counts = ", ".join("%d x%d" % (s, statuses.count(s)) for s in sorted(set(statuses)))
            print("%-24s %14d %10.0f  %s" % (name, size, ms, counts))
        if any(s != 200 for s in rows[1][3]) or any(s != 304 for s in rows[3][3]):
            sys.exit(1)
    finally:
        if server is not None:
            benchlib.stop(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
