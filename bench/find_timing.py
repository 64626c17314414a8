"""Timing "/find" from the browser's side: requests in turn over one
keep-alive connection, and the percentile the figures are given in."""

import time


def timed_finds(conn, targets):
    """Asks for each target in turn over the connection (http.client, kept
    alive) and yields each answer's round trip in milliseconds with its body.
    An answer other than 200 ends the run."""
    for target in targets:
        began = time.perf_counter()
        conn.request("GET", target)
        response = conn.getresponse()
        body = response.read()
        ms = (time.perf_counter() - began) * 1000.0
        if response.status != 200:
            raise SystemExit("%s answered %d" % (target, response.status))
        yield ms, body


def percentile(values, p):
    ordered = sorted(values)
    k = max(0, min(len(ordered) - 1, int(round(p / 100.0 * len(ordered) + 0.5)) - 1))
    return ordered[k]
