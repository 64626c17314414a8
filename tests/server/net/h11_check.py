#!/usr/bin/python3
"""Strict client-side check of the HTTP engine's responses with h11.

Usage: h11_check.py PORT. Sends a series of requests over one persistent
connection (and a few on their own connections) to the test server of
SynHttpServer_test.cpp and lets h11 parse every response; any framing or
syntax fault makes h11 raise. Exits 0 when every response is as expected.
"""
import socket
import sys

import h11

PORT = int(sys.argv[1])


class Client:
    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=60)
        self.conn = h11.Connection(h11.CLIENT)

    def send(self, event):
        data = self.conn.send(event)
        if data:
            self.sock.sendall(data)

    def next_event(self):
        while True:
            event = self.conn.next_event()
            if event is h11.NEED_DATA:
                self.conn.receive_data(self.sock.recv(65536))
                continue
            return event

    def request(self, method, target, headers=(), body=None, expect_continue=False):
        hdrs = [("Host", "localhost")] + list(headers)
        if body is not None:
            hdrs.append(("Content-Length", str(len(body))))
        if expect_continue:
            hdrs.append(("Expect", "100-continue"))
        self.send(h11.Request(method=method, target=target, headers=hdrs))
        informational = []
        if expect_continue:
            event = self.next_event()
            assert isinstance(event, h11.InformationalResponse), event
            informational.append(event.status_code)
        if body is not None:
            self.send(h11.Data(data=body))
        self.send(h11.EndOfMessage())
        response = self.next_event()
        while isinstance(response, h11.InformationalResponse):
            informational.append(response.status_code)
            response = self.next_event()
        assert isinstance(response, h11.Response), response
        data = b""
        while True:
            event = self.next_event()
            if isinstance(event, h11.Data):
                data += event.data
            elif isinstance(event, h11.EndOfMessage):
                break
            else:
                raise AssertionError("unexpected event %r" % (event,))
        headers_dict = {}
        for name, value in response.headers:
            headers_dict.setdefault(name.decode().lower(), value.decode())
        if self.conn.our_state is h11.DONE and self.conn.their_state is h11.DONE:
            self.conn.start_next_cycle()
        return response.status_code, headers_dict, data, informational


def expect(what, actual, wanted):
    if actual != wanted:
        raise AssertionError("%s: got %r, wanted %r" % (what, actual, wanted))


def main():
    c = Client()
    status, headers, body, _ = c.request("GET", "/text")
    expect("GET /text", (status, body), (200, b"hello"))
    expect("Server header", headers["server"], "ZevUzizUra/1.0")

    status, headers, body, _ = c.request("HEAD", "/file")
    expect("HEAD /file", (status, body, headers["content-length"]), (200, b"", "1000"))
    last_modified = headers["last-modified"]

    status, headers, body, _ = c.request("GET", "/file", [("Range", "bytes=0-99")])
    expect("range", (status, len(body), headers["content-range"]), (206, 100, "bytes 0-99/1000"))

    status, headers, body, _ = c.request("GET", "/file", [("Range", "bytes=1000-")])
    expect("unsatisfiable range", (status, body), (416, b""))

    status, headers, body, _ = c.request(
        "GET", "/file", [("If-Unmodified-Since", "Sun, 06 Nov 1994 08:49:37 GMT")])
    expect("If-Unmodified-Since", (status, body), (412, b""))

    status, headers, body, _ = c.request("GET", "/file", [("If-Modified-Since", last_modified)])
    expect("If-Modified-Since", (status, body), (304, b""))

    status, headers, body, _ = c.request("GET", "/etag", [("If-None-Match", '"v1"')])
    expect("If-None-Match", (status, body), (412, b""))

    status, headers, body, _ = c.request("GET", "/chunked")
    expect("chunked content", (status, body), (200, b"abc"))

    status, headers, body, _ = c.request("GET", "/chunkedstream")
    expect("chunked stream", (status, len(body)), (200, 40000))

    status, headers, body, _ = c.request("GET", "/nobody")
    expect("unanswered", (status, body), (404, b""))

    status, headers, body, _ = c.request("POST", "/echo", body=b"payload")
    expect("POST", (status, body), (200, b"POST\n\npayload\nstream"))

    status, headers, body, info = c.request("POST", "/echo", body=b"later", expect_continue=True)
    expect("100-continue", (info, status, body), ([100], 200, b"POST\n\nlater\nstream"))

    status, headers, body, _ = c.request("GET", "/cl123")
    expect("handler length", (status, len(body)), (200, 123))

    status, headers, body, _ = c.request("GET", "/big", [("Range", "bytes=5368709120-5368709129")])
    expect("64-bit range", (status, len(body)), (206, 10))

    status, headers, body, _ = c.request("GET", "/close")
    expect("close", (status, body, headers["connection"]), (200, b"bye", "close"))
    expect("closed after close", c.sock.recv(1), b"")

    # A refused expectation: the status line and the end of the head, then the
    # connection ends.
    r = Client()
    r.send(h11.Request(method="POST", target="/echo",
                       headers=[("Host", "x"), ("Content-Length", "4"), ("Expect", "nonsense")]))
    event = r.next_event()
    expect("417", event.status_code, 417)
    event = r.next_event()
    assert isinstance(event, h11.EndOfMessage), event

    print("h11: all responses parsed strictly")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # report any failure as the exit code
        print("h11 check failed: %r" % (error,))
        sys.exit(1)
