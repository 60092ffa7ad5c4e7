"""The live view's HTTP server: its own paths by GET only, bounded requests and connections,
event streams that survive clients going away, and a port in use refused."""
import json
import socket
import struct
import time
import unittest

from rfsweep_test import Running, run


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Server(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tool = Running("-f", "99M:101M", "--rbw", "10k", "--tone", "100.25M:-20",
                           "--sweeps", "0", "--serve", "127.0.0.1:0")
        url = cls.tool.url()
        cls.port = int(url.rsplit(":", 1)[1].strip("/"))

    @classmethod
    def tearDownClass(cls):
        assert cls.tool.interrupt() == 0, cls.tool.err

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        self.addCleanup(s.close)
        return s

    def request(self, raw):
        """Sends raw bytes; returns (status, headers, body) of the whole answer."""
        s = self.connect()
        try:
            s.sendall(raw)
        except OSError:
            pass  # the server may close before the request is complete
        data = b""
        while True:
            try:
                chunk = s.recv(65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode(errors="replace").split("\r\n")
        status = int(lines[0].split()[1]) if lines[0].startswith("HTTP/") else 0
        headers = dict(l.split(": ", 1) for l in lines[1:] if ": " in l)
        return status, {k.lower(): v for k, v in headers.items()}, body

    def get(self, path):
        return self.request(b"GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n" %
                            path.encode())

    def wait_sweep(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            status, _, body = self.get("/sweep.json")
            if status == 200:
                return json.loads(body)
            time.sleep(0.05)
        self.fail("no sweep")

    def test_own_paths(self):
        for path, status, kind, text in (("/", 200, "text/html", b'<script src="app.js">'),
                                         ("/index.html?x=1", 200, "text/html", b"<canvas"),
                                         ("/app.js", 200, "text/javascript", b"EventSource"),
                                         ("/style.css", 200, "text/css", b"canvas"),
                                         ("/nope", 404, "text/plain", b""),
                                         ("/../etc/passwd", 404, "text/plain", b""),
                                         ("/web/app.js", 404, "text/plain", b"")):
            with self.subTest(path=path):
                got, headers, body = self.get(path)
                self.assertEqual(got, status)
                self.assertTrue(headers["content-type"].startswith(kind), headers)
                self.assertIn(text, body)
        sweep = self.wait_sweep()
        self.assertEqual(len(sweep["levels_db"]), 201)
        status, _, body = self.get("/plan.json")
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["points"], 201)

    def test_only_get(self):
        for method in (b"POST", b"PUT", b"DELETE", b"HEAD", b"OPTIONS", b"PATCH"):
            with self.subTest(method=method):
                status, headers, _ = self.request(
                    method + b" / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
                self.assertEqual(status, 405)
                self.assertEqual(headers.get("allow"), "GET")
        status, _, _ = self.request(b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello")
        self.assertEqual(status, 413)

    def test_request_size_is_bounded(self):
        pid = self.tool.proc.pid
        before = rss_kb(pid)
        for raw in (b"GET /" + b"a" * (1 << 20) + b" HTTP/1.1\r\n\r\n",
                    b"GET / HTTP/1.1\r\n" + (b"X-Fill: " + b"b" * 1000 + b"\r\n") * 1000 + b"\r\n"):
            for _ in range(20):
                status, _, _ = self.request(raw)
                self.assertIn(status, (0, 414, 431))
        # 40 MB offered in all; the server kept none of it.
        self.assertLess(rss_kb(pid) - before, 16 * 1024)
        self.assertEqual(self.get("/")[0], 200)

    def test_connections_are_bounded(self):
        idle = []
        for _ in range(40):
            s = socket.create_connection(("127.0.0.1", self.port), timeout=2)
            idle.append(s)
        time.sleep(0.5)
        open_ = 0
        for s in idle:
            s.settimeout(0.2)
            try:
                open_ += s.recv(1) != b""
            except socket.timeout:
                open_ += 1  # still open, waiting for a request
            except OSError:
                pass
        for s in idle:
            s.close()
        self.assertLessEqual(open_, 16)
        deadline = time.time() + 10
        while self.get("/")[0] != 200 and time.time() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.get("/")[0], 200)

    def open_stream(self):
        s = self.connect()
        # HTTP/1.0: the stream comes without chunked framing.
        s.sendall(b"GET /events HTTP/1.0\r\nHost: x\r\n\r\n")
        return s

    def read_events(self, s, count):
        data = b""
        while data.count(b"event: sweep\ndata: ") < count or not data.endswith(b"\n\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        return data

    def reset(self, s):
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()

    def test_streams_survive_clients_that_go_away(self):
        # More streams than the server holds at once, each dropped mid-stream with a reset:
        # every one is served, so the slots come back.
        for i in range(3 * 8):
            for attempt in range(100):
                s = self.open_stream()
                head = s.recv(12)
                if b" 200" in head:
                    break
                s.close()
                time.sleep(0.05)
            self.assertIn(b" 200", head)
            data = self.read_events(s, 1 if i % 2 else 2)
            self.assertIn(b"event: plan\ndata: {", data)
            sweep = data.split(b"event: sweep\ndata: ")[-1].split(b"\n\n")[0]
            self.assertEqual(len(json.loads(sweep)["levels_db"]), 201)
            self.reset(s)
        self.assertEqual(self.get("/")[0], 200)

    def test_streams_beyond_the_bound_are_refused(self):
        time.sleep(3)  # streams of other tests are gone
        streams = [self.open_stream() for _ in range(8)]
        for s in streams:
            self.assertIn(b"200", s.recv(12))
        status, _, body = self.get("/events")
        self.assertEqual(status, 503)
        for s in streams:
            self.reset(s)

    def test_port_in_use(self):
        rc, out, err = run("-f", "99M:101M", "--serve", "127.0.0.1:%d" % self.port)
        self.assertEqual(rc, 1)
        self.assertEqual(err, "rfsweep: cannot serve on 127.0.0.1:%d: the port is in use\n" %
                         self.port)


if __name__ == "__main__":
    unittest.main(verbosity=2)
