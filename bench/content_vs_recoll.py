#!/usr/bin/env python3
"""Searching inside documents: quarnel against recoll on the same corpus.

Generates a corpus in a temporary folder: text and Markdown documents of about
5 KB whose words come from a real word list (Debian's wamerican,
/usr/share/dict/words; one document in twenty also carries Chinese sentences
made of common words), and as many PDFs (one page with a text layer) as .docx
files, all written here with Python. Then, in one run:

  - first indexing: quarnel started on the corpus with private cache,
    runtime, configuration and home folders, until every document is in its
    words.db (read here read-only with sqlite3); recoll's `recollindex` with a
    private configuration folder whose topdirs is the corpus (wall time);
  - documents per second and index size on disk (words.db with its WAL
    against recoll's xapiandb);
  - quarnel's CPU over --idle seconds after its indexing ended;
  - query latency, median and 99th percentile, of one- and two-word queries
    drawn from the corpus: through vireon's `/find?content=on` (one
    keep-alive connection), through `quarnel --query --time` (quarnel's own
    send-to-answer time) and through `recollq` (wall time of a new process per
    query, as recoll's command line works: it opens the index every time);
  - quarnel's resident memory (itself and its children) during the queries;
  - a saved document found by a new word: a unique word appended to an
    existing document, then a content query every 50 ms until it is found
    (median and worst of --edits edits).

    bench/content_vs_recoll.py [--bin build/bin] [--docs 100000] [--office 2000]
                               [--queries 200] [--edits 20] [--idle 30] [--keep]

Needs recollcmd, poppler-utils (recoll's PDF reader) and wamerican:
`scripts/install-deps.sh packages-bench.txt` installs them. The programs
started here are stopped by their ids.
"""

import argparse
import http.client
import io
import json
import os
import random
import resource
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zipfile

import benchlib
from find_timing import percentile, timed_finds

WORD_LIST = "/usr/share/dict/words"
# Common Chinese words; sentences of them are runs of Han characters without
# spaces, as real Chinese text is written.
CHINESE = ["我们", "明天", "北京", "开会", "今天", "工作", "时间", "问题", "公司", "学生", "老师", "中国", "朋友", "电脑",
           "文件", "报告", "会议", "项目", "计划", "经济", "发展", "技术", "市场", "城市", "孩子", "学校", "医院", "电话"]
DOC_BYTES = 5000
PDF_WORDS = 150
DOCX_WORDS = 300


def load_words():
    """Lower-case ASCII words of 3 to 12 letters from the word list."""
    if not os.path.exists(WORD_LIST):
        raise SystemExit("%s is missing: scripts/install-deps.sh packages-bench.txt (wamerican)" % WORD_LIST)
    with open(WORD_LIST, encoding="utf-8", errors="replace") as f:
        words = {w.strip() for w in f}
    return sorted(w for w in words if 3 <= len(w) <= 12 and w.isascii() and w.isalpha() and w.islower())


# ---- the corpus ---------------------------------------------------------------------------------------------------

def sentence(rng, words, count):
    return " ".join(rng.choice(words) for _ in range(count)).capitalize() + "."


def text_body(rng, words, chinese):
    lines, size = [], 0
    while size < DOC_BYTES:
        line = " ".join(sentence(rng, words, rng.randint(6, 16)) for _ in range(rng.randint(2, 5)))
        if chinese and rng.random() < 0.3:
            line += " " + "".join(rng.choice(CHINESE) for _ in range(rng.randint(4, 10))) + "。"
        lines.append(line)
        size += len(line.encode()) + 1
    return lines


def pdf_bytes(text_lines):
    """A one-page PDF in Helvetica whose text layer holds the lines."""
    shown = " ".join("(%s) Tj 0 -14 Td" % line.replace("\\", "").replace("(", "").replace(")", "")
                     for line in text_lines)
    stream = "BT /F1 10 Tf 40 760 Td %s ET" % shown
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out, offsets = "%PDF-1.4\n", []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += "%d 0 obj\n%s\nendobj\n" % (i + 1, body)
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += "".join("%010d 00000 n \n" % o for o in offsets)
    out += "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out.encode("latin-1")


DOCX_TYPES = ('<?xml version="1.0" encoding="UTF-8"?>'
              '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
              '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
              '<Default Extension="xml" ContentType="application/xml"/>'
              '<Override PartName="/word/document.xml" ContentType="application/'
              'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
DOCX_RELS = ('<?xml version="1.0" encoding="UTF-8"?>'
             '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
             'officeDocument" Target="word/document.xml"/></Relationships>')


def docx_bytes(paragraphs):
    body = "".join("<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % p for p in paragraphs)
    document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                '<w:body>%s</w:body></w:document>' % body)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", DOCX_TYPES)
        z.writestr("_rels/.rels", DOCX_RELS)
        z.writestr("word/document.xml", document)
    return buffer.getvalue()


def make_corpus(root, words, docs, office):
    """Writes the documents in folders of 1000. Returns the paths of the text
    documents and, per document kind, pairs of words that occur together (the
    source of the queries)."""
    rng = random.Random(20800)
    texts, pairs = [], []

    def place(i):
        folder = os.path.join(root, "f%04d" % (i // 1000))
        os.makedirs(folder, exist_ok=True)
        return folder

    for i in range(docs):
        lines = text_body(rng, words, chinese=(i % 20 == 0))
        path = os.path.join(place(i), "doc_%06d.%s" % (i, "md" if i % 2 else "txt"))
        if path.endswith(".md"):
            lines = ["# " + sentence(rng, words, 4)] + ["", *lines]
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        texts.append(path)
        if i % 7 == 0:
            pairs.append(tuple(re.findall(r"[a-z]+", lines[-1].lower())[:2]))
    for i in range(office):
        folder = place(docs + i)
        pdf_lines = [sentence(rng, words, 10) for _ in range(PDF_WORDS // 10)]
        with open(os.path.join(folder, "paper_%05d.pdf" % i), "wb") as f:
            f.write(pdf_bytes(pdf_lines))
        paragraphs = [sentence(rng, words, 12) for _ in range(DOCX_WORDS // 12)]
        with open(os.path.join(folder, "letter_%05d.docx" % i), "wb") as f:
            f.write(docx_bytes(paragraphs))
        if i % 3 == 0:
            pairs.append(tuple(re.findall(r"[a-z]+", pdf_lines[0].lower())[:2]))
            pairs.append(tuple(re.findall(r"[a-z]+", paragraphs[0].lower())[:2]))
    return texts, [p for p in pairs if len(p) == 2]


def folder_bytes(path):
    total = 0
    for base, _, files in os.walk(path):
        for name in files:
            total += os.lstat(os.path.join(base, name)).st_size
    return total


# ---- quarnel ------------------------------------------------------------------------------------------------------

def words_db_counts(db):
    """Documents in words.db and how many of them failed; None while the file
    is not there yet."""
    if not os.path.exists(db):
        return None
    try:
        with sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=5) as c:
            total, failed = c.execute("SELECT count(*), count(failure) FROM documents").fetchone()
        return total, failed
    except sqlite3.Error:
        return None


def quarnel_query(quarnel, env, text, count=20):
    """A content search through quarnel's own client: (matches, ms)."""
    doc = json.dumps({"cmd": 69633, "QueryStr": text, "QueryFrom": 0, "QueryCount": count, "Content": True})
    r = subprocess.run([quarnel, "--query", doc, "--timeout", "30000", "--time"], env=env, capture_output=True,
                       text=True)
    if r.returncode != 0:
        return None, None
    m = re.search(r"answered in ([\d.]+) ms", r.stderr)
    n = re.search(r'"count":(\d+)', r.stdout)
    return (int(n.group(1)) if n else None), (float(m.group(1)) if m else None)


def family(pid):
    """The process and its descendants, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def family_rss_kib(pid):
    total = 0
    for p in family(pid):
        try:
            total += benchlib.process_facts(p)[1]
        except (OSError, KeyError):
            pass
    return total


def family_cpu_seconds(pid):
    """CPU time of the process and its children, the ended ones included."""
    tick = os.sysconf("SC_CLK_TCK")
    total = 0
    for p in family(pid):
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += sum(int(x) for x in fields[11:15])  # utime stime cutime cstime
        except (OSError, ValueError):
            pass
    return total / tick


class RssSampler(threading.Thread):
    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.samples, self.done = pid, [], threading.Event()

    def run(self):
        while not self.done.wait(0.1):
            self.samples.append(family_rss_kib(self.pid))


def index_quarnel(quarnel, corpus, env, cache, expected, log):
    began = time.perf_counter()
    proc = subprocess.Popen([quarnel, "--root", corpus], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    db = os.path.join(cache, "quarnel", "words.db")
    last, last_change = None, time.perf_counter()
    while True:
        if proc.poll() is not None:
            raise SystemExit("quarnel ended while indexing (exit %s)" % proc.returncode)
        counts = words_db_counts(db)
        if counts and counts[0] >= expected:
            return proc, time.perf_counter() - began, counts
        if counts != last:
            last, last_change = counts, time.perf_counter()
        elif time.perf_counter() - last_change > 300:
            benchlib.stop(proc)
            raise SystemExit("quarnel's words.db stayed at %s of %d documents for 5 minutes" % (counts, expected))
        time.sleep(0.5)


def idle_cpu(pid, seconds):
    before = family_cpu_seconds(pid)
    began = time.perf_counter()
    time.sleep(seconds)  # the measured span itself: nothing to wait on
    return (family_cpu_seconds(pid) - before) / (time.perf_counter() - began) * 100.0


# ---- recoll -------------------------------------------------------------------------------------------------------

def recoll_env():
    """recoll's filters are Python scripts run by "env python3": Debian's,
    the one the package is made for, goes first."""
    env = dict(os.environ)
    env["PATH"] = "/usr/bin:/bin:" + env.get("PATH", "")
    return env


def index_recoll(corpus, confdir, log):
    os.makedirs(confdir)
    with open(os.path.join(confdir, "recoll.conf"), "w") as f:
        # No spelling dictionary: quarnel builds none either.
        f.write("topdirs = %s\nnoaspell = 1\nloglevel = 2\n" % corpus)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    began = time.perf_counter()
    r = subprocess.run(["recollindex", "-c", confdir], stdout=log, stderr=log, env=recoll_env())
    took = time.perf_counter() - began
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        raise SystemExit("recollindex failed (exit %d)" % r.returncode)
    return took, after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


def recoll_query(confdir, text):
    began = time.perf_counter()
    r = subprocess.run(["recollq", "-c", confdir, "-n", "0-19", "-a", text], capture_output=True, text=True)
    ms = (time.perf_counter() - began) * 1000.0
    m = re.search(r"^(\d+) results", r.stdout + r.stderr, re.M)
    return (int(m.group(1)) if m else None), ms


def recoll_documents(confdir, corpus, total, words=""):
    """Documents in recoll's index below the corpus (its folders left out)
    holding the words, counted one by one: recollq's "N results" is Xapian's
    estimate."""
    r = subprocess.run(["recollq", "-c", confdir, "-b", "-n", "0-%d" % (total + 1000),
                        "%s dir:%s -mime:inode/directory" % (words, corpus)],
                       capture_output=True, text=True, env=recoll_env())
    return sum(1 for line in r.stdout.splitlines() if line.startswith("file://"))


# ---- queries ------------------------------------------------------------------------------------------------------

def find_times(conn, terms):
    targets = ("/find?term=%s&content=on&format=json&timeout=10000" % urllib.parse.quote(term) for term in terms)
    times, empty = [], 0
    for ms, body in timed_finds(conn, targets):
        times.append(ms)
        if b'"file"' not in body:
            empty += 1
    return times, empty


def own_times(quarnel, env, terms, counts):
    times, empty = [], 0
    for term in terms:
        count, ms = quarnel_query(quarnel, env, term)
        if ms is None:
            raise SystemExit("quarnel --query %r failed" % term)
        times.append(ms)
        counts.append(count or 0)
        empty += count == 0
    return times, empty


def recoll_times(confdir, terms):
    times, empty = [], 0
    for term in terms:
        count, ms = recoll_query(confdir, term)
        times.append(ms)
        empty += not count
    return times, empty


def edit_latency(quarnel, env, texts, edits, rng):
    """Appends a word found nowhere else to a document and polls until a
    content search finds it. Returns the seconds per edit (None: not found in
    60 s)."""
    out = []
    for i in range(edits):
        word = "zqx%04dk%s" % (i, "".join(rng.choice("bcdfghjklmnpqrstvwxz") for _ in range(6)))
        with open(rng.choice(texts), "a", encoding="utf-8") as f:
            f.write("A fresh word %s here.\n" % word)
        began = time.perf_counter()
        found = None
        while time.perf_counter() - began < 60:
            count, _ = quarnel_query(quarnel, env, word)
            if count:
                found = time.perf_counter() - began
                break
            time.sleep(0.05)
        out.append(found)
    return out


# ---- the run ------------------------------------------------------------------------------------------------------

def row(label, values):
    return "%-40s %s" % (label, "  ".join("%16s" % v for v in values))


def latency_rows(label, cases):
    lines = []
    for how, (times, empty) in cases:
        lines.append(row("%s, %s" % (label, how), ["%.2f ms" % statistics.median(times),
                                                     "%.2f ms" % percentile(times, 99),
                                                     "%d/%d" % (len(times) - empty, len(times))]))
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    ap.add_argument("--docs", type=int, default=100000, help="text and Markdown documents")
    ap.add_argument("--office", type=int, default=2000, help="PDFs, and as many .docx files")
    ap.add_argument("--queries", type=int, default=200, help="queries of each kind")
    ap.add_argument("--edits", type=int, default=20)
    ap.add_argument("--idle", type=float, default=30, help="seconds of quarnel's CPU measured after indexing")
    ap.add_argument("--keep", action="store_true", help="keep the work folder (printed)")
    args = ap.parse_args()
    quarnel = os.path.abspath(os.path.join(args.bin, "quarnel"))
    vireon = os.path.abspath(os.path.join(args.bin, "vireon"))
    for program in (quarnel, vireon):
        if not os.access(program, os.X_OK):
            raise SystemExit("%s is missing: build first, or give --bin" % program)
    for tool, package in (("recollindex", "recollcmd"), ("pdftotext", "poppler-utils")):
        if shutil.which(tool) is None:
            raise SystemExit("%s is missing: scripts/install-deps.sh packages-bench.txt (%s)" % (tool, package))

    words = load_words()
    work = tempfile.mkdtemp(prefix="content-bench-")
    run = tempfile.mkdtemp(prefix="content-bench-run-", dir="/dev/shm" if os.path.isdir("/dev/shm") else work)
    processes = []
    try:
        env = benchlib.private_env(work, ("config", "home", "cache", "corpus"))
        env.update(XDG_RUNTIME_DIR=run, XDG_CACHE_HOME=os.path.join(work, "cache"))
        corpus = os.path.join(work, "corpus")
        began = time.perf_counter()
        texts, pairs = make_corpus(corpus, words, args.docs, args.office)
        total = args.docs + 2 * args.office
        corpus_mb = folder_bytes(corpus) / 1e6
        print("corpus: %d text/Markdown + %d PDF + %d .docx = %d documents, %.1f MB, made in %.0f s"
              % (args.docs, args.office, args.office, total, corpus_mb, time.perf_counter() - began), flush=True)

        log = open(os.path.join(work, "programs.log"), "wb")
        q, q_took, (q_docs, q_failed) = index_quarnel(quarnel, corpus, env, env["XDG_CACHE_HOME"], total, log)
        processes.append(q)
        db = os.path.join(env["XDG_CACHE_HOME"], "quarnel", "words.db")
        q_sizes = [os.path.getsize(db + s) if os.path.exists(db + s) else 0 for s in ("", "-wal", "-shm")]
        print("quarnel: %d documents in words.db (%d failed) in %.1f s" % (q_docs, q_failed, q_took), flush=True)
        q_cpu = family_cpu_seconds(q.pid)
        q_idle = idle_cpu(q.pid, args.idle)
        print("quarnel: %.2f %% of a core over %.0f s after indexing" % (q_idle, args.idle), flush=True)

        confdir = os.path.join(work, "recoll")
        r_took, r_cpu = index_recoll(corpus, confdir, log)
        r_size = folder_bytes(os.path.join(confdir, "xapiandb"))
        r_docs = recoll_documents(confdir, corpus, total)
        print("recoll: indexed in %.1f s (%s documents)" % (r_took, r_docs), flush=True)

        v, port = benchlib.start_vireon(vireon, work, env, extra_ini="[settings]\ndirs=%s\n" % corpus,
                                        stdout=subprocess.DEVNULL, stderr=log)
        processes.append(v)

        rng = random.Random(7)
        picked = [rng.choice(pairs) for _ in range(args.queries)]
        one = [p[0] for p in picked]
        two = ["%s %s" % p for p in [rng.choice(pairs) for _ in range(args.queries)]]
        sampler = RssSampler(q.pid)
        sampler.start()
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        find_times(conn, one[:10])  # warm up
        results, matches = {}, {}
        for label, terms in (("one word", one), ("two words", two)):
            matches[label] = []
            results[label] = [("/find", find_times(conn, terms)),
                              ("quarnel --query", own_times(quarnel, env, terms, matches[label])),
                              ("recollq", recoll_times(confdir, terms))]
        conn.close()
        sampler.done.set()
        sampler.join()
        chinese = (quarnel_query(quarnel, env, "北京", count=1)[0],
                   recoll_documents(confdir, corpus, total, "北京"))
        edits = edit_latency(quarnel, env, texts, args.edits, rng)
        found = [e for e in edits if e is not None]

        print()
        print(row("", ["quarnel", "recoll"]))
        print(row("first indexing", ["%.1f s" % q_took, "%.1f s" % r_took]))
        print(row("CPU time of the indexing", ["%.1f s" % q_cpu, "%.1f s" % r_cpu]))
        print(row("documents per second", ["%.0f" % (total / q_took), "%.0f" % (total / r_took)]))
        print(row("documents in the index", ["%d (%d failed)" % (q_docs, q_failed), str(r_docs)]))
        print(row("index on disk", ["%.1f MB" % (sum(q_sizes) / 1e6), "%.1f MB" % (r_size / 1e6)]))
        print("  (quarnel: words.db %.1f MB, -wal %.1f MB, -shm %.1f MB; recoll: xapiandb)"
              % tuple(x / 1e6 for x in q_sizes))
        print()
        print(row("query (%d of each)" % args.queries, ["median", "p99", "with results"]))
        for label in ("one word", "two words"):
            for line in latency_rows(label, results[label]):
                print(line)
        print("documents matched (quarnel): one word median %d, most %d; two words median %d, most %d"
              % (statistics.median(matches["one word"]), max(matches["one word"]),
                 statistics.median(matches["two words"]), max(matches["two words"])))
        print()
        print("quarnel resident memory during the queries (with its children): median %.1f MB, peak %.1f MB"
              % (statistics.median(sampler.samples) / 1024, max(sampler.samples) / 1024))
        print("documents holding the Chinese word 北京: quarnel %s, recoll %d" % chinese)
        print("quarnel CPU after indexing: %.2f %% of one core over %.0f s" % (q_idle, args.idle))
        if found:
            print("saved document found by a new word: median %.2f s, worst %.2f s (%d of %d found within 60 s)"
                  % (statistics.median(found), max(found), len(found), len(edits)))
        else:
            print("saved document found by a new word: none of %d found within 60 s" % len(edits))
        print()
        print("(corpus %.1f MB; quarnel's indexing time runs from its start, name scan included, until every document"
              " is in words.db; /find: HTTP round trip through vireon over one keep-alive connection; quarnel --query:"
              " its client's send-to-answer time; recollq: wall time of a new process per query, which opens the"
              " index each time)" % corpus_mb)
        return 0
    finally:
        for p in reversed(processes):
            benchlib.stop(p)
        shutil.rmtree(run, ignore_errors=True)
        if args.keep:
            print("work folder kept: %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
