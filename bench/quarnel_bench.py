#!/usr/bin/env python3
"""Speed of quarnel with a large index.

Builds a folder tree of about one million files and folders (mostly empty
files with generated names, a few of them accented, one in twenty a sparse
file with a size and date of its own), starts quarnel on it in private runtime
and configuration folders, waits for the first scan, then asks a mix of
queries through the window-message channel ("quarnel --query ... --time") and
reports the answer times, how long the scan took and how much memory quarnel
holds. With --while-indexing the queries wait until quarnel has begun to put
the words of the tree's documents into its store, and run while it goes on
(the store's count of documents before and after is printed, to show that it
did).

Targets at one million entries: a one-word query at most 5 ms at the median,
the whole mix at most 100 ms at the median, index structures at most 100 MB,
the first scan under 10 s.

    bench/quarnel_bench.py [--bin BUILD/bin] [--entries N] [--rounds N] [--dir DIR] [--remove]
                           [--while-indexing]

The tree is made once below --dir (default /tmp/quarnel-bench) and reused by
later runs of the same size; --remove deletes it afterwards. Building the
tree of one million entries takes about 3.5 minutes (it prints how long).
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

SYLLABLES = ["ka", "lor", "em", "ip", "sum", "do", "lor", "sit", "am", "et", "con", "sec", "tet", "ur", "ad",
             "pis", "cing", "el", "it", "sed", "mo", "di", "tem", "por", "in", "ci", "dunt", "ut", "la", "bo",
             "re", "mag", "na", "al", "iqu", "zen", "vex", "qua", "rix", "tor"]
# Accented words in composed form, which folding must find from plain letters.
ACCENTED = ["Année", "résumé", "Straße", "Ærø", "Łódź", "Ελλάδα", "Москва", "crème brûlée", "naïve", "Österreich"]
EXTENSIONS = ["pdf", "doc", "txt", "jpg", "mp3", "cpp", "h", "md", "xlsx", "png", "json", "html"]


def word(rng):
    return "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 3)))


def file_name(rng):
    parts = [word(rng) for _ in range(rng.randint(1, 3))]
    sep = rng.choice([" ", "_", "-", ""])
    name = sep.join(parts)
    if rng.random() < 0.3:
        name = name.capitalize()
    if rng.random() < 0.2:
        name += str(rng.randint(1990, 2030))
    if rng.random() < 0.02:
        name = rng.choice(ACCENTED) + sep + name
    return name + "." + rng.choice(EXTENSIONS)


def build_tree(root, entries):
    """top folders x sub folders x leaf folders, files spread over the leaves."""
    rng = random.Random(20800)
    tops, subs, leaves = 20, 20, 25
    folders = tops + tops * subs + tops * subs * leaves
    per_leaf = max(1, (entries - folders) // (tops * subs * leaves))
    made = 0
    for t in range(tops):
        for s in range(subs):
            sub = os.path.join(root, "d%02d" % t, "%s%02d" % (word(rng), s))
            for l in range(leaves):
                leaf = os.path.join(sub, "%s-%02d" % (word(rng), l))
                os.makedirs(leaf, exist_ok=True)
                names = set()
                while len(names) < per_leaf:
                    names.add(file_name(rng))
                for name in names:
                    path = os.path.join(leaf, name)
                    os.mknod(path)
                    # A size and a date of their own for some: enough to sort by,
                    # while the tree is still made in minutes.
                    if rng.random() < 0.05:
                        os.truncate(path, rng.choice([100, 70000, 1 << 20, 3 << 30]) + rng.randint(0, 999))
                        stamp = 1.0e9 + rng.randint(0, 750000000)
                        os.utime(path, (stamp, stamp))
                made += len(names)
        print("  tree: %d%%" % ((t + 1) * 100 // tops), end="\r", flush=True)
    print()
    return made + folders


QUERIES = [
    ("one common word", {"QueryStr": "lor"}),
    ("one rare word", {"QueryStr": "zenvexqua"}),
    ("no match", {"QueryStr": "nothing-like-this"}),
    ("two words (all)", {"QueryStr": "sit pdf"}),
    ("two words (any)", {"QueryStr": "sit tem", "SpaceOr": True}),
    ("whole word", {"QueryStr": "dolor", "WholeWords": True}),
    ("case sensitive", {"QueryStr": "Lor", "CaseSensitive": True}),
    ("wildcard", {"QueryStr": "*2019.pdf"}),
    ("filter", {"QueryStr": "ka", "QueryFilter": "*.mp3;*.jpg"}),
    ("path word", {"QueryStr": "d07/"}),
    ("folders only", {"QueryStr": "", "IncludeDir": True}),
    ("in one folder", {"QueryStr": "am", "QueryDir": "{root}/d03"}),
    ("excluding folders", {"QueryStr": "am", "ExcludeDir": "{root}/d00;{root}/d01;{root}/d02"}),
    ("deep page", {"QueryStr": "em", "QueryFrom": 5000}),
    ("everything", {"QueryStr": ""}),
    ("accent folded", {"QueryStr": "annee"}),
    ("sorted by name", {"QueryStr": "lor", "SortBy": "name"}),
    ("sorted by size", {"QueryStr": "lor", "SortBy": "size"}),
    ("sorted by date", {"QueryStr": "lor", "SortBy": "date"}),
]

# The kinds of query whose times make the one-word figure.
ONE_WORD = ("one common word", "one rare word", "no match", "accent folded")


def rss_mb(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return int(fields["VmRSS"].split()[0]) / 1024.0, int(fields["VmHWM"].split()[0]) / 1024.0


def documents_held(db):
    """Documents in quarnel's store of words; 0 while there is none yet."""
    try:
        with sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=5) as c:
            return c.execute("SELECT count(*) FROM documents").fetchone()[0]
    except sqlite3.Error:
        return 0


def await_indexing(proc, db, log_path):
    """Waits until quarnel has committed its first batch of document words."""
    deadline = time.time() + 300
    while documents_held(db) == 0:
        if proc.poll() is not None or time.time() > deadline:
            sys.exit("quarnel did not begin to index the documents:\n" + open(log_path).read())
        time.sleep(0.2)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    ap.add_argument("--entries", type=int, default=1000000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--dir", default="/tmp/quarnel-bench")
    ap.add_argument("--remove", action="store_true")
    ap.add_argument("--while-indexing", action="store_true",
                    help="ask the queries while quarnel puts the documents' words into its store")
    args = ap.parse_args()

    quarnel = os.path.abspath(os.path.join(args.bin, "quarnel"))
    if not os.access(quarnel, os.X_OK):
        sys.exit("no quarnel program at %s (build first, or give --bin)" % quarnel)

    base = args.dir
    root = os.path.join(base, "tree-%d" % args.entries)
    private = tempfile.mkdtemp(prefix="quarnel-bench-env-")
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = os.path.join(private, "run")
    env["XDG_CONFIG_HOME"] = os.path.join(private, "config")
    env["HOME"] = private
    env["XDG_CACHE_HOME"] = os.path.join(private, "cache")
    words_db = os.path.join(env["XDG_CACHE_HOME"], "quarnel", "words.db")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    os.makedirs(env["XDG_CONFIG_HOME"])

    if os.path.isdir(root):
        print("reusing the tree in %s" % root)
    else:
        print("building a tree of about %d entries in %s" % (args.entries, root))
        started = time.time()
        made = build_tree(root + ".partial", args.entries)
        os.rename(root + ".partial", root)  # a tree cut short is never reused
        print("  %d entries in %.0f s" % (made, time.time() - started))

    log_path = os.path.join(private, "quarnel.log")
    log = open(log_path, "w")
    began = time.time()
    proc = subprocess.Popen([quarnel, "--root", root], env=env, stdout=log, stderr=log, stdin=subprocess.DEVNULL)
    try:
        indexed = None
        while indexed is None:
            if proc.poll() is not None:
                sys.exit("quarnel ended early:\n" + open(log_path).read())
            text = open(log_path).read()
            m = re.search(r"indexed (\d+) entries in ([\d.]+) s \(([\d.]+) MB\)", text)
            if m:
                indexed = (int(m.group(1)), float(m.group(2)), float(m.group(3)))
            else:
                time.sleep(0.2)
        rss, peak = rss_mb(proc.pid)
        print("indexed %d entries in %.1f s; index structures %.1f MB; quarnel resident %.1f MB (peak %.1f MB)"
              % (indexed[0], indexed[1], indexed[2], rss, peak))

        if args.while_indexing:
            await_indexing(proc, words_db, log_path)
        held_before = documents_held(words_db)
        times, one_word = [], []
        print("%-20s %10s %10s %10s %10s" % ("query", "matches", "median ms", "max ms", "answer KB"))
        for label, members in QUERIES:
            doc = {"cmd": 69633, "QueryFrom": 0, "QueryCount": 25}
            for k, v in members.items():
                doc[k] = v.replace("{root}", root) if isinstance(v, str) else v
            text = json.dumps(doc)
            runs = []
            count = size = 0
            for _ in range(args.rounds):
                out = subprocess.run([quarnel, "--query", text, "--time", "--timeout", "60000"], env=env,
                                     capture_output=True, text=True)
                if out.returncode != 0:
                    sys.exit("query %r failed: %s" % (label, out.stderr))
                ms = float(re.search(r"answered in ([\d.]+) ms", out.stderr).group(1))
                runs.append(ms)
                answer = json.loads(out.stdout)
                count, size = answer["count"], len(out.stdout)
            times.extend(runs)
            if label in ONE_WORD:
                one_word.extend(runs)
            print("%-20s %10d %10.1f %10.1f %10.1f" % (label, count, statistics.median(runs), max(runs), size / 1024))
        held_after = documents_held(words_db)
        print("documents in the store of words: %d before the queries, %d after" % (held_before, held_after))
        rss, peak = rss_mb(proc.pid)
        median = statistics.median(times)
        word_median = statistics.median(one_word)
        checks = [
            ("one-word query, median of %d" % len(one_word), "%.1f ms" % word_median, "5 ms", word_median <= 5),
            ("every query, median of %d" % len(times), "%.1f ms" % median, "100 ms", median <= 100),
            ("index structures", "%.1f MB" % indexed[2], "100 MB", indexed[2] <= 100),
            ("first scan", "%.1f s" % indexed[1], "10 s", indexed[1] < 10),
        ]
        print()
        for what, figure, target, ok in checks:
            print("%-32s %10s (target %s): %s" % (what, figure, target, "ok" if ok else "MISSED"))
        print("quarnel resident memory: %.1f MB, peak %.1f MB" % (rss, peak))
        return 0 if all(ok for _, _, _, ok in checks) else 1
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        log.close()
        shutil.rmtree(private, ignore_errors=True)
        if args.remove:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
