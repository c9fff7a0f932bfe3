import asyncio
import base64
import inspect
import json
import os
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import textwrap
import threading
from concurrent.futures import ThreadPoolExecutor
from urllib.parse import urlsplit

import pytest
import trustme
from websockets.exceptions import ConnectionClosed, ConnectionClosedError, InvalidStatus
from websockets.asyncio.client import connect as aconnect

from gateway_mock import (
    DEFAULT_REPLY_BODY,
    Gateway,
    GatewayError,
    NoConnectionError,
    Notice,
    Reply,
    encode_ws_frame,
)

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_REPLY_TEXT = json.dumps(DEFAULT_REPLY_BODY, separators=(",", ":"))


# ------------------------------------------------------------------ helpers


class Client:
    """Blocking facade over the asyncio websockets client, which keeps all
    socket I/O on one thread (the sync client of some releases reads and
    writes one TLS socket from two threads and can stall)."""

    def __init__(self, url, ctx):
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()
        options = {"ping_interval": None, "compression": None, "open_timeout": 5, "close_timeout": 2}
        if "proxy" in inspect.signature(aconnect).parameters:
            options["proxy"] = None
        try:
            self.ws = self._run(self._open(url, ctx, options))
        except BaseException:
            self._stop()
            raise

    @staticmethod
    async def _open(url, ctx, options):
        return await aconnect(url, ssl=ctx, **options)

    def _run(self, coro, timeout=10):
        return asyncio.run_coroutine_threadsafe(coro, self.loop).result(timeout)

    def _stop(self):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(10)
        self.loop.close()

    def send(self, data):
        self._run(self.ws.send(data))

    def recv(self, timeout=5):
        return self._run(asyncio.wait_for(self.ws.recv(), timeout))

    def ping(self, data):
        """Returns the pong waiter; ``.done()`` tells whether the Pong came."""

        async def ping():
            return await self.ws.ping(data)

        return self._run(ping())

    def close(self):
        try:
            self._run(self.ws.close())
        finally:
            self._stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def client(url, ca=None, ctx=None):
    """Client with no proxy, no own pings and no compression."""
    if url.startswith("wss:") and ctx is None:
        ctx = ssl.create_default_context(cafile=ca)
    return Client(url, ctx if url.startswith("wss:") else None)


def request(rid, oprn="GetXBFTXOrd", body="{}", intf="ICPXBF"):
    return json.dumps({"_intf": intf, "_oprn": oprn, "_requestID": str(rid)}, separators=(",", ":")) + body


def reply_header(rid, oprn="GetXBFTXOrd"):
    return '{"Z":0,"_code":0,"_oprn":"%s","_requestID":"%s"}' % (oprn, rid)


def split_two(text):
    dec = json.JSONDecoder()
    header, end = dec.raw_decode(text)
    body, _ = dec.raw_decode(text[end:])
    return header, body


class RawClient:
    """Hand-driven WebSocket client: sees every frame and the TCP ending."""

    def __init__(self, url, ca=None):
        parts = urlsplit(url)
        self.host, self.port, self.path = parts.hostname, parts.port, parts.path
        sock = socket.create_connection((self.host, self.port), timeout=5)
        if parts.scheme == "wss":
            sock = ssl.create_default_context(cafile=ca).wrap_socket(sock, server_hostname=self.host)
        self.sock = sock
        self.buf = b""

    def close(self):
        self.sock.close()

    def _more(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("end of stream")
        self.buf += data

    def handshake(self, path=None):
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(
            (
                f"GET {path or self.path} HTTP/1.1\r\nHost: {self.host}:{self.port}\r\n"
                "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n"
            ).encode()
        )
        while b"\r\n\r\n" not in self.buf:
            self._more()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, value = line.split(":", 1)
            headers[name.strip().lower()] = value.strip()
        return int(lines[0].split()[1]), headers

    def send_frame(self, opcode, payload=b""):
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x80 | opcode]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + struct.pack("!H", n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def read_frame(self):
        while len(self.buf) < 2:
            self._more()
        n, off = self.buf[1] & 0x7F, 2
        if n == 126:
            while len(self.buf) < 4:
                self._more()
            n, off = struct.unpack("!H", self.buf[2:4])[0], 4
        elif n == 127:
            while len(self.buf) < 10:
                self._more()
            n, off = struct.unpack("!Q", self.buf[2:10])[0], 10
        while len(self.buf) < off + n:
            self._more()
        opcode, payload = self.buf[0] & 0x0F, self.buf[off : off + n]
        self.buf = self.buf[off + n :]
        return opcode, payload


def open_raw(url, ca=None):
    raw = RawClient(url, ca)
    status, _ = raw.handshake()
    assert status == 101
    return raw


class Control:
    def __init__(self, address):
        host, port = address.rsplit(":", 1)
        self.sock = socket.create_connection((host, int(port)), timeout=10)
        self.file = self.sock.makefile("rwb")

    def send(self, **command):
        self.file.write(json.dumps(command).encode() + b"\n")
        self.file.flush()

    def read(self):
        return json.loads(self.file.readline())

    def __call__(self, **command):
        self.send(**command)
        return self.read()

    def close(self):
        self.file.close()
        self.sock.close()


# ----------------------------------------------------------------------- TLS


@pytest.mark.parametrize("host", ["localhost", "127.0.0.1"])
def test_tls_server_certificate_is_issued_by_the_test_ca(gateway, host):
    url = gateway.url.replace("localhost", host)
    with client(url, gateway.ca_pem_path) as ws:
        ws.send(request(1))
        assert ws.recv(timeout=5) == reply_header(1) + DEFAULT_REPLY_TEXT
    other = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)  # no default roots: SSL_CERT_FILE is set
    other.load_verify_locations(cadata=trustme.CA().cert_pem.bytes().decode())
    with pytest.raises(ssl.SSLCertVerificationError):
        client(url, ctx=other)


def test_fixture_points_ssl_cert_file_at_the_ca(gateway):
    assert os.environ["SSL_CERT_FILE"] == gateway.ca_pem_path
    # The default context reads SSL_CERT_FILE, as the SDK's TLS client does.
    with client(gateway.url, ctx=ssl.create_default_context()) as ws:
        ws.send(request(0))
        assert ws.recv(timeout=5).startswith(reply_header(0))


def test_ipv6_loopback_listener(gateway_factory):
    try:
        gw = gateway_factory(host="::1")
    except OSError as exc:
        pytest.skip(f"no IPv6 loopback: {exc}")
    assert gw.url.startswith("wss://[::1]:")
    with client(gw.url, gw.ca_pem_path) as ws:
        ws.send(request(3))
        assert ws.recv(timeout=5).startswith(reply_header(3))


def test_plain_fixture_serves_ws(plain_gateway):
    assert plain_gateway.url.startswith("ws://localhost:") and plain_gateway.ca_pem_path is None
    with client(plain_gateway.url) as ws:
        ws.send(request(5))
        assert ws.recv(timeout=5) == reply_header(5) + DEFAULT_REPLY_TEXT


@pytest.mark.parametrize("host", ["0.0.0.0", "::", "192.168.1.10", "example.org"])
def test_refuses_to_listen_off_loopback(host):
    with pytest.raises(ValueError, match="loopback"):
        Gateway(host=host)


# ----------------------------------------------------------------- recording


def test_records_received_frames_byte_for_byte(gateway):
    sent = [
        # Key order, number spelling, escapes, whitespace and non-ASCII must all survive.
        '{"_intf":"ICPXBF","_oprn":"SetXBFTXOrd","_requestID":"0"}{"symb":"2330","_json":1,"_asyn":2}',
        '{"_oprn":"XCPRecover","_requestID":"1"}{"name":"台積電","q":"a\\"b\\\\c\\n/"}',
        '{"_oprn":"X","_requestID":"2"} \n{"n":1.50,"e":1E3,"big":123456789012345678901234}',
    ]
    with client(gateway.url, gateway.ca_pem_path) as ws:
        for text in sent:
            ws.send(text)
        frames = gateway.wait_for_frames(3)
    assert frames == sent
    assert [f.encode("utf-8") for f in frames] == [s.encode("utf-8") for s in sent]
    third = gateway.requests[2]
    assert (third.oprn, third.request_id, third.body["n"]) == ("X", "2", 1.5)
    assert gateway.requests[0].header == {"_intf": "ICPXBF", "_oprn": "SetXBFTXOrd", "_requestID": "0"}
    assert list(gateway.requests[0].body) == ["symb", "_json", "_asyn"]


def test_records_per_connection_and_in_overall_order(plain_gateway):
    gw = plain_gateway
    with client(gw.url) as a, client(gw.url) as b:
        for ws, text in [(a, request("a1")), (b, request("b1")), (a, request("a2"))]:
            ws.send(text)
            ws.recv(timeout=5)  # replied, so the next one is received later
        b.send(b"\x00\xffbinary")
        gw.wait_for_frames(4)
    first, second = sorted(c["id"] for c in gw.stats()["conns"])
    assert gw.frames == [request("a1"), request("b1"), request("a2"), b"\x00\xffbinary"]
    assert gw.frames_of(first) == [request("a1"), request("a2")]
    assert gw.frames_of(second) == [request("b1"), b"\x00\xffbinary"]
    assert [r.conn for r in gw.received] == [first, second, first, second]
    assert len(gw.requests) == 3  # the binary frame is recorded but is no request


# ---------------------------------------------------------- scripted replies


def test_reply_carries_request_id_and_method_of_its_request(gateway):
    gateway.script_reply("GetXBFTXOrd", {"XBFTXORDS": {"XBFTXORDS": []}, "TAStatus": {"code": 0}})
    with client(gateway.url, gateway.ca_pem_path) as ws:
        ws.send(request(41))
        ws.send(request(42, oprn="RepXBBASLDR", intf="ICPXBB"))
        first, second = ws.recv(timeout=5), ws.recv(timeout=5)
    assert first == reply_header(41) + '{"XBFTXORDS":{"XBFTXORDS":[]},"TAStatus":{"code":0}}'
    assert second == reply_header(42, "RepXBBASLDR") + DEFAULT_REPLY_TEXT
    header, _ = split_two(first)
    assert list(header) == ["Z", "_code", "_oprn", "_requestID"]
    assert [type(header[k]) for k in header] == [int, int, str, str]


def test_one_shot_replies_are_used_in_order_before_the_persistent_one(plain_gateway):
    gw = plain_gateway
    gw.script_reply("GetXBFTXOrd", {"n": "persistent"})
    gw.script_reply("GetXBFTXOrd", {"n": "once-1"}, once=True)
    gw.script_reply("GetXBFTXOrd", {"n": "once-2"}, once=True)
    with client(gw.url) as ws:
        bodies = []
        for rid in range(4):
            ws.send(request(rid))
            bodies.append(split_two(ws.recv(timeout=5))[1]["n"])
    assert bodies == ["once-1", "once-2", "persistent", "persistent"]


def test_callable_script_sees_the_request_and_answers_with_several_frames(plain_gateway):
    gw = plain_gateway
    seen = []

    def answer(header, body):
        seen.append((header, body))
        return [Reply({"symb": body["symb"]}), Notice("XBFTXORD", {"_oxtp": 10, "symb": body["symb"]})]

    gw.script_reply("SetXBFTXOrd", answer)
    with client(gw.url) as ws:
        ws.send(request(7, "SetXBFTXOrd", '{"symb":"2330"}'))
        got = [ws.recv(timeout=5), ws.recv(timeout=5)]
    assert seen == [({"_intf": "ICPXBF", "_oprn": "SetXBFTXOrd", "_requestID": "7"}, {"symb": "2330"})]
    assert got == [
        reply_header(7, "SetXBFTXOrd") + '{"symb":"2330"}',
        '{"U":"U0001","_c":"C0001","_t":"TASP.XBFTXORD"}{"_oxtp":10,"symb":"2330"}',
    ]


@pytest.mark.parametrize(
    "script, expected_body",
    [
        (None, None),  # no answer at all
        (lambda h, b: None, None),
        ('{"b": 2,  "a":1}', '{"b": 2,  "a":1}'),  # raw text goes out untouched
        ({"z": 1, "a": [1, "x"]}, '{"z":1,"a":[1,"x"]}'),
    ],
)
def test_script_forms(plain_gateway, script, expected_body):
    gw = plain_gateway
    gw.script_reply("Q", script)
    with client(gw.url) as ws:
        ws.send(request(1, "Q"))
        ws.send(request(2))  # default answer: shows whether "1" got one first
        first = ws.recv(timeout=5)
        if expected_body is None:
            assert first == reply_header(2) + DEFAULT_REPLY_TEXT
        else:
            assert first == reply_header(1, "Q") + expected_body
            assert ws.recv(timeout=5) == reply_header(2) + DEFAULT_REPLY_TEXT


def test_default_reply_is_configurable(plain_gateway):
    gw = plain_gateway
    gw.set_default_reply({"TAStatus": {"code": 9, "cause": "nope"}})
    with client(gw.url) as ws:
        ws.send(request(1))
        assert ws.recv(timeout=5) == reply_header(1) + '{"TAStatus":{"code":9,"cause":"nope"}}'
        gw.set_default_reply(None)
        gw.script_reply("K", {"k": 1})
        ws.send(request(2))
        ws.send(request(3, "K"))
        assert ws.recv(timeout=5) == reply_header(3, "K") + '{"k":1}'


def test_failing_script_is_reported_in_errors_and_timeouts(plain_gateway):
    gw = plain_gateway

    def broken(header, body):
        raise RuntimeError("script bug")

    gw.script_reply("B", broken)
    with client(gw.url) as ws:
        ws.send(request(1, "B"))
        gw.wait_for_request("B")
        with pytest.raises(GatewayError, match="script bug"):
            gw.wait_for_frames(2, timeout=0.05)
    assert any("script bug" in e for e in gw.errors)


# -------------------------------------------------------------------- pushes


@pytest.mark.parametrize(
    "push, expected",
    [
        (
            lambda gw: gw.push_notice("XBFTXORD", {"_oxtp": 10, "domn": 1}),
            '{"U":"U0001","_c":"C0001","_t":"TASP.XBFTXORD"}{"_oxtp":10,"domn":1}',
        ),
        (
            lambda gw: gw.push_notice("X.Y.XBFTXFIL", '{"domn":2}', {"U": "u9"}),
            '{"U":"u9","_c":"C0001","_t":"X.Y.XBFTXFIL"}{"domn":2}',
        ),
        (
            lambda gw: gw.push_notice("XBFTXORD", {}, header='{"_c":"1","_t":"NODOT","U":"u"}'),
            '{"_c":"1","_t":"NODOT","U":"u"}{}',
        ),
        (
            lambda gw: gw.push_system({"m": "maintenance"}),
            '{"Z":0,"_c":"C0001","_code":0,"_t":"TASP.SYSTEM","_time":"120000"}{"m":"maintenance"}',
        ),
        (
            lambda gw: gw.push_reply("999", {"k": 1}, "GetXBFTXOrd"),
            '{"Z":0,"_code":0,"_oprn":"GetXBFTXOrd","_requestID":"999"}{"k":1}',
        ),
        (
            lambda gw: gw.push_reply("5", {}, header_extra={"_mesg": "m", "_code": 3}),
            '{"Z":0,"_code":3,"_requestID":"5","_mesg":"m"}{}',
        ),
    ],
)
def test_pushed_frames(gateway, push, expected):
    with client(gateway.url, gateway.ca_pem_path) as ws:
        gateway.wait_for_connection()
        assert push(gateway) == 1
        assert ws.recv(timeout=5) == expected
    assert gateway.frames == []  # nothing was asked for


def test_pushed_notice_copies_arrive_whole_and_in_order(gateway):
    notice = '{"U":"U0001","_c":"C0001","_t":"TASP.XBFTXFIL"}{"comm":"A0001","tten":"成交"}'
    with client(gateway.url, gateway.ca_pem_path) as ws:
        gateway.wait_for_connection()
        assert gateway.push_notices("XBFTXFIL", {"comm": "A0001", "tten": "成交"}, 500) == 1
        gateway.push_raw("after")
        assert [ws.recv(timeout=5) for _ in range(501)] == [notice] * 500 + ["after"]


def test_push_targets_newest_or_all_connections_and_needs_one(plain_gateway):
    gw = plain_gateway
    with pytest.raises(NoConnectionError):
        gw.push_notice("XBFTXORD", {})
    with client(gw.url) as a, client(gw.url) as b:
        gw.wait_for_connection(2)
        gw.push_raw("to-newest")
        assert gw.push_raw("to-all", conn="all") == 2
        gw.push_raw("to-first", conn=gw.wait_for_connection(1))
        assert [a.recv(timeout=5), a.recv(timeout=5)] == ["to-all", "to-first"]
        assert [b.recv(timeout=5), b.recv(timeout=5)] == ["to-newest", "to-all"]


# --------------------------------------------------------------- misbehaviour


def test_gateway_close_runs_the_closing_handshake(gateway):
    with client(gateway.url, gateway.ca_pem_path) as ws:
        gateway.wait_for_connection()
        gateway.close_connection(4001, "bye")
        with pytest.raises(ConnectionClosed) as closed:
            ws.recv(timeout=5)
    assert (closed.value.rcvd.code, closed.value.rcvd.reason) == (4001, "bye")
    info = gateway.wait_for_disconnect()
    assert (info["end"], info["close_initiator"], info["close_frames"]) == ("closed", "gateway", 1)
    assert gateway.stats()["client_closed"] is False


@pytest.mark.parametrize("tls", [False, True])
def test_close_keep_open_sends_close_and_never_closes(gateway, plain_gateway, tls):
    gw = gateway if tls else plain_gateway
    raw = open_raw(gw.url, gw.ca_pem_path if tls else None)
    try:
        gw.wait_for_connection()
        gw.close_keep_open(4002, "bye")
        assert raw.read_frame() == (0x8, struct.pack("!H", 4002) + b"bye")
        raw.send_frame(0x8, struct.pack("!H", 4002))
        # The client's answer is never read: the gateway still counts the connection open.
        info = gw.connection()
        assert (info["open"], info["close_frames"], info["close_initiator"]) == (True, 0, "gateway")
    finally:
        raw.close()


@pytest.mark.parametrize("action", ["reset", "drop"])
def test_reset_and_drop_end_tcp_without_close_frame(plain_gateway, action):
    raw = open_raw(plain_gateway.url)
    try:
        plain_gateway.wait_for_connection()
        getattr(plain_gateway, action + "_connection")()
        if action == "reset":
            with pytest.raises(ConnectionResetError):
                raw.read_frame()
        else:
            with pytest.raises(EOFError):  # orderly FIN, and no close frame before it
                raw.read_frame()
    finally:
        raw.close()
    assert plain_gateway.wait_for_disconnect()["end"] == action


def test_reset_over_tls_gives_the_client_no_close_frame(gateway):
    with client(gateway.url, gateway.ca_pem_path) as ws:
        gateway.wait_for_connection()
        gateway.reset_connection()
        with pytest.raises(ConnectionClosedError) as closed:
            ws.recv(timeout=5)
    assert closed.value.rcvd is None


@pytest.mark.parametrize("ignore", [False, True])
def test_pings_are_counted_and_answered_unless_ignored(gateway, ignore):
    gateway.set_behaviour(ignore_pings=ignore)
    with client(gateway.url, gateway.ca_pem_path) as ws:
        pong = ws.ping(b"")
        ws.send(request(1))
        ws.recv(timeout=5)  # a Pong would have been read before this reply
        assert pong.done() is (not ignore)
        gateway.set_behaviour(ignore_pings=False)
        second = ws.ping(b"x")
        ws.send(request(2))
        ws.recv(timeout=5)
        assert second.done()
    stats = gateway.stats()
    assert stats["pings"] == 2
    assert stats["conns"][0]["pings"] == 2


@pytest.mark.parametrize("never_answer", [False, True])
def test_client_close_is_echoed_unless_never_answered(plain_gateway, never_answer):
    gw = plain_gateway
    gw.set_behaviour(never_answer_close=never_answer)
    raw = open_raw(gw.url)
    try:
        raw.send_frame(0x8, struct.pack("!H", 1000) + b"done")
        gw.wait_for_close_frames(1)
        if never_answer:
            # The connection stays fully open: a request still gets its reply.
            raw.send_frame(0x1, request(9).encode())
            assert raw.read_frame() == (0x1, (reply_header(9) + DEFAULT_REPLY_TEXT).encode())
            assert gw.stats()["open"] == 1
        else:
            assert raw.read_frame() == (0x8, struct.pack("!H", 1000) + b"done")
            with pytest.raises(EOFError):
                raw.read_frame()
    finally:
        raw.close()
    info = gw.wait_for_disconnect()
    assert (info["close_frames"], info["close_code"], info["close_reason"]) == (1, 1000, "done")
    assert info["client_closed"] is True
    assert info["end"] == ("abnormal" if never_answer else "closed")


@pytest.mark.parametrize("sent, answer", [(b"", struct.pack("!H", 1000)),  # no code: 1005 is never sent
                                          (struct.pack("!H", 4001) + b"bye", struct.pack("!H", 4001))],
                         ids=["no code", "a code"])
def test_a_close_answered_behind_the_replies_carries_its_code_or_1000(plain_gateway, sent, answer):
    gw = plain_gateway
    raw = open_raw(gw.url)
    try:
        raw.send_frame(0x1, request(8).encode())
        assert raw.read_frame() == (0x1, (reply_header(8) + DEFAULT_REPLY_TEXT).encode())
        gw.clear()  # the records are forgotten; what was answered is still known
        gw.set_behaviour(answer_before_close=True)
        raw.send_frame(0x1, request(9).encode())
        raw.send_frame(0x8, sent)
        assert raw.read_frame() == (0x1, (reply_header(9) + DEFAULT_REPLY_TEXT).encode())
        assert raw.read_frame() == (0x8, answer)
    finally:
        raw.close()


def test_delayed_reply_is_overtaken(plain_gateway):
    gw = plain_gateway
    gw.script_reply("SLOW", Reply({"slow": 1}, delay=0.3))
    with client(gw.url) as ws:
        ws.send(request(1, "SLOW"))
        ws.send(request(2))
        assert [ws.recv(timeout=5), ws.recv(timeout=5)] == [
            reply_header(2) + DEFAULT_REPLY_TEXT,
            reply_header(1, "SLOW") + '{"slow":1}',
        ]


def test_reply_delay_lets_a_push_go_first(plain_gateway):
    gw = plain_gateway
    gw.set_behaviour(reply_delay=0.3)
    with client(gw.url) as ws:
        ws.send(request(1))
        gw.wait_for_request()
        gw.push_raw("pushed")
        assert [ws.recv(timeout=5), ws.recv(timeout=5)] == ["pushed", reply_header(1) + DEFAULT_REPLY_TEXT]


@pytest.mark.parametrize(
    "order, expected",
    [(None, ["1", "2", "3"]), ("reverse", ["3", "2", "1"]), (["2", "3", "1"], ["2", "3", "1"])],
)
def test_held_replies_are_released_in_the_chosen_order(gateway, order, expected):
    gateway.set_behaviour(hold_replies=True)
    with client(gateway.url, gateway.ca_pem_path) as ws:
        for rid in ("1", "2", "3"):
            ws.send(request(rid))
        assert gateway.wait_for_held(3) == ["1", "2", "3"]
        gateway.push_raw("before")  # nothing held has gone out yet
        assert ws.recv(timeout=5) == "before"
        assert gateway.release_replies(order) == expected
        got = [split_two(ws.recv(timeout=5))[0]["_requestID"] for _ in expected]
    assert got == expected
    assert gateway.held_replies() == []


def test_partial_release_keeps_the_rest_held(plain_gateway):
    gw = plain_gateway
    gw.set_behaviour(hold_replies=True)
    with client(gw.url) as ws:
        ws.send(request("a"))
        ws.send(request("b"))
        gw.wait_for_held(2)
        gw.release_replies(["b"])
        assert split_two(ws.recv(timeout=5))[0]["_requestID"] == "b"
        assert gw.held_replies() == ["a"]
        with pytest.raises(GatewayError):
            gw.release_replies(["zz"])


# ------------------------------------------------------------------ redirects


@pytest.mark.parametrize("status", [301, 302, 307])
def test_redirect_answers_handshake_with_location(gateway, status):
    target = gateway.url_for(path="/elsewhere")
    gateway.add_redirect(gateway.path, target, status)
    raw = RawClient(gateway.url, gateway.ca_pem_path)
    try:
        status_got, headers = raw.handshake()
    finally:
        raw.close()
    assert (status_got, headers["location"]) == (status, target)
    assert [(h.path, h.status, h.location) for h in gateway.handshakes] == [(gateway.path, status, target)]


def test_redirect_chain_leads_hop_by_hop_to_the_gateway(gateway):
    entry = gateway.redirect_chain(3, status=307)
    assert entry == gateway.url_for(path="/hop/1")
    url, seen = entry, []
    for _ in range(4):
        raw = RawClient(url, gateway.ca_pem_path)
        status, headers = raw.handshake()
        seen.append((urlsplit(url).path, status))
        if status != 101:
            raw.close()
            url = headers["location"]
            continue
        raw.send_frame(0x1, request(1).encode())
        assert raw.read_frame()[1].decode().startswith(reply_header(1))
        raw.close()
    assert seen == [("/hop/1", 307), ("/hop/2", 307), ("/hop/3", 307), (gateway.path, 101)]
    assert gateway.stats()["redirects"] == 3


def test_redirect_from_wss_to_ws_listener(gateway_factory):
    gw = gateway_factory(both=True)
    assert gw.url.startswith("wss://") and gw.ws_url.startswith("ws://")
    gw.redirect_to_plain(301)
    raw = RawClient(gw.wss_url, gw.ca_pem_path)
    status, headers = raw.handshake()
    raw.close()
    assert (status, headers["location"]) == (301, gw.ws_url)
    with client(headers["location"]) as ws:
        ws.send(request(1))
        assert ws.recv(timeout=5).startswith(reply_header(1))
    assert [(h.scheme, h.status) for h in gw.handshakes] == [("wss", 301), ("ws", 101)]


def test_redirect_without_location(plain_gateway):
    plain_gateway.add_redirect(plain_gateway.path, None, 301)
    raw = RawClient(plain_gateway.url)
    status, headers = raw.handshake()
    raw.close()
    assert status == 301 and "location" not in headers


@pytest.mark.parametrize("status", [403, 500])
def test_refused_handshake_then_accepted(gateway, status):
    gateway.refuse(status, body="go away", times=1)
    with pytest.raises(InvalidStatus) as refused:
        client(gateway.url, gateway.ca_pem_path)
    assert refused.value.response.status_code == status
    assert refused.value.response.body == b"go away"
    with client(gateway.url, gateway.ca_pem_path) as ws:  # times=1: only the first
        ws.send(request(1))
        ws.recv(timeout=5)
    assert [h.status for h in gateway.handshakes] == [status, 101]
    assert gateway.stats()["connections"] == 1


def test_unknown_path_is_not_found(plain_gateway):
    with pytest.raises(InvalidStatus) as refused:
        client(plain_gateway.url_for(path="/other"))
    assert refused.value.response.status_code == 404


# ----------------------------------------------------- odd and broken frames


@pytest.mark.parametrize(
    "push, expected",
    [
        (lambda gw: gw.push_raw(b"\x00\x01\xff", binary=True), b"\x00\x01\xff"),
        (lambda gw: gw.push_raw("not json at all"), "not json at all"),
        (lambda gw: gw.push_raw('{"_requestID":"1","Z":0,"_code":0}'), '{"_requestID":"1","Z":0,"_code":0}'),
        (lambda gw: gw.push_raw('{"_c":5,"_t":7}{}'), '{"_c":5,"_t":7}{}'),
        (lambda gw: gw.push_raw('{"_requestID":"1","Z":"0","_code":0}{}'), '{"_requestID":"1","Z":"0","_code":0}{}'),
        (
            # Hand-made fragmented text message written on the stream.
            lambda gw: gw.push_wire(encode_ws_frame(0x1, b"ab", fin=False) + encode_ws_frame(0x0, b"cd")),
            "abcd",
        ),
    ],
)
def test_odd_frames_reach_the_client_as_written(gateway, push, expected):
    with client(gateway.url, gateway.ca_pem_path) as ws:
        gateway.wait_for_connection()
        push(gateway)
        gateway.push_notice("XBFTXFIL", {})  # the stream is still in step afterwards
        assert ws.recv(timeout=5) == expected
        assert ws.recv(timeout=5) == '{"U":"U0001","_c":"C0001","_t":"TASP.XBFTXFIL"}{}'


@pytest.mark.parametrize("tls", [False, True])
def test_text_frame_with_invalid_utf8(gateway_factory, tls):
    gw = gateway_factory(tls=tls)
    payload = b'{"_requestID":"1","Z":0,"_code":0}{"bad":"\xff\xfe\xc3"}'
    raw = open_raw(gw.url, gw.ca_pem_path)
    try:
        gw.wait_for_connection()
        gw.push_raw(payload)
        gw.push_raw("after")
        assert raw.read_frame() == (0x1, payload)
        assert raw.read_frame() == (0x1, b"after")
    finally:
        raw.close()


# ---------------------------------------------------------------- waiting


def test_waits_block_until_the_event_and_time_out_with_context(plain_gateway):
    gw = plain_gateway
    with ThreadPoolExecutor(2) as pool, client(gw.url) as ws:
        waiting = pool.submit(gw.wait_for_request, "SetXBFTXOrd", 5)
        ws.send(request(1))
        ws.send(request(2, "SetXBFTXOrd", '{"x":1}'))
        found = waiting.result()
        assert (found.request_id, found.body, found.conn) == ("2", {"x": 1}, 1)
        assert gw.wait_for_request(nth=2).request_id == "2"
    with pytest.raises(GatewayError, match="3 frames"):
        gw.wait_for_frames(3, timeout=0.05)


# --------------------------------------------------------------- command line


def start_cli(*args, stdin=subprocess.PIPE):
    proc = subprocess.Popen(
        [sys.executable, "-m", "gateway_mock", *args],
        cwd=PACKAGE_DIR,
        stdin=stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    )
    line = proc.stdout.readline()
    assert line.endswith(b"\n"), proc.stderr.read()
    return proc, json.loads(line)


def test_cli_prints_start_line_and_stops_when_stdin_closes():
    proc, start = start_cli("--tls", "--port", "0", "--host", "127.0.0.1", "--control-port", "0")
    try:
        assert start["url"].startswith("wss://localhost:") and start["url"].endswith("/TASP/XCPXWS")
        assert os.path.isfile(start["ca"]) and start["control"].startswith("127.0.0.1:")
        control = Control(start["control"])
        assert control(cmd="script_reply", oprn="SetXBFTXOrd", body={"ok": 1}, once=True) == {"ok": True}
        with client(start["url"], start["ca"]) as ws:
            ws.send(request(7, "SetXBFTXOrd"))
            assert ws.recv(timeout=5) == reply_header(7, "SetXBFTXOrd") + '{"ok":1}'
        assert control(cmd="frames")["frames"] == [request(7, "SetXBFTXOrd")]
        control.close()
        proc.stdin.close()
        assert proc.wait(timeout=10) == 0
        assert not os.path.exists(start["ca"])  # its temporary directory is gone
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@pytest.mark.parametrize("how", ["sigterm", "shutdown"])
def test_cli_plain_ignoring_stdin_stops_on_signal_or_command(how):
    proc, start = start_cli("--plain", "--ignore-stdin", "--scenario", "redirect-chain-2", stdin=subprocess.DEVNULL)
    try:
        assert start["ca"] is None
        assert start["url"] == start["gateway_url"].replace("/TASP/XCPXWS", "/hop/1")
        raw = RawClient(start["url"])
        assert raw.handshake()[0] == 302
        raw.close()
        control = Control(start["control"])
        assert control(cmd="ping")["ok"]  # still up although stdin is at end of file
        if how == "sigterm":
            proc.send_signal(signal.SIGTERM)
        else:
            assert control(cmd="shutdown") == {"ok": True}
        assert proc.wait(timeout=10) == 0
        control.close()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@pytest.mark.parametrize("name", ["nonsense", "redirect-chain-0", "redirect-chain-x"])
def test_cli_refuses_an_unknown_scenario_with_a_usage_error_naming_the_known_ones(name):
    result = subprocess.run([sys.executable, "-m", "gateway_mock", "--plain", "--scenario", name], cwd=PACKAGE_DIR,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout) == (2, "")
    assert "Traceback" not in result.stderr
    error = result.stderr.splitlines()[-1]
    assert f"unknown scenario {name!r}" in error, result.stderr
    assert all(known in error for known in ("demo", "silent", "redirect-chain-N")), error


# ------------------------------------------------------- temporary folders


def test_only_a_gateway_with_tls_makes_a_folder_and_stopping_removes_it(tmp_path, monkeypatch):
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    with Gateway(tls=False):
        assert os.listdir(tmp_path) == []
    with Gateway(tls=True) as gw:
        assert os.path.dirname(gw.ca_pem_path) == str(tmp_path / os.listdir(tmp_path)[0])
    assert os.listdir(tmp_path) == []


def test_a_gateway_never_stopped_leaves_no_folder_when_its_process_ends(tmp_path):
    # A forked child that exits first leaves the folder to the process that made it.
    program = textwrap.dedent("""
        import os, sys
        from gateway_mock import Gateway
        gw = Gateway(tls=True, both=True).start()
        child = os.fork()
        if child == 0:
            sys.exit(0)
        os.waitpid(child, 0)
        print(os.path.isfile(gw.ca_pem_path), gw.ca_pem_path)
        """)
    result = subprocess.run([sys.executable, "-W", "ignore::DeprecationWarning", "-c", program], cwd=PACKAGE_DIR,
                            capture_output=True, text=True, timeout=60, env={**os.environ, "TMPDIR": str(tmp_path)})
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.startswith(f"True {tmp_path}")
    assert os.listdir(tmp_path) == []


# ------------------------------------------------------------ control channel


def test_control_channel_drives_the_gateway(gateway_factory):
    gw = gateway_factory(tls=False, control_port=0)
    control = Control(gw.control_address)
    try:
        assert control(cmd="info")["url"] == gw.url
        assert control(cmd="nope", id=3) == {"ok": False, "error": "ValueError: unknown command 'nope'", "id": 3}
        control.file.write(b"not json\n")
        control.file.flush()
        assert control.read()["ok"] is False
        frames = [
            {"type": "reply", "body": {"a": 1}},
            {"type": "notice", "topic": "XBFTXORD", "body_text": '{"_oxtp":90}'},
        ]
        assert control(cmd="script_reply", oprn="SetXBFTXOrd", frames=frames, once=True)["ok"]
        assert control(cmd="script_reply", oprn="Silent", none=True)["ok"]
        assert control(cmd="behaviour", ignore_pings=True)["behaviour"]["ignore_pings"] is True
        assert control(cmd="behaviour", bogus=1)["ok"] is False
        assert control(cmd="behaviour", hold_replies="false")["ok"] is False
        with client(gw.url) as ws:
            ws.send(request(1, "Silent"))
            ws.send(request(2, "SetXBFTXOrd"))
            assert [ws.recv(timeout=5), ws.recv(timeout=5)] == [
                reply_header(2, "SetXBFTXOrd") + '{"a":1}',
                '{"U":"U0001","_c":"C0001","_t":"TASP.XBFTXORD"}{"_oxtp":90}',
            ]
            assert control(cmd="push_raw", base64=base64.b64encode(b"\x01\x02").decode(), binary=True)["sent"] == 1
            assert ws.recv(timeout=5) == b"\x01\x02"
            assert control(cmd="push_reply", request_id="77", body={})["ok"]
            assert ws.recv(timeout=5) == '{"Z":0,"_code":0,"_requestID":"77"}{}'
            assert control(cmd="behaviour", hold_replies=True)["ok"]
            ws.send(request(3))
            ws.send(request(4))
            assert control(cmd="wait_held", count=2)["held"] == ["3", "4"]
            assert control(cmd="release", order="reverse")["released"] == ["4", "3"]
            assert [split_two(ws.recv(timeout=5))[0]["_requestID"] for _ in range(2)] == ["4", "3"]
            request_info = control(cmd="wait_request", oprn="SetXBFTXOrd")["request"]
            assert (request_info["request_id"], request_info["text"]) == ("2", request(2, "SetXBFTXOrd"))
            assert control(cmd="frames")["frames"] == [request(1, "Silent"), request(2, "SetXBFTXOrd"), request(3), request(4)]
            assert control(cmd="close", code=4000, reason="x")["ok"]
            with pytest.raises(ConnectionClosed) as closed:
                ws.recv(timeout=5)
            assert closed.value.rcvd.code == 4000
        assert control(cmd="wait_disconnect")["connection"]["end"] == "closed"
        stats = control(cmd="stats")
        assert (stats["connections"], stats["open"], stats["requests"]) == (1, 0, 4)
        assert control(cmd="push_notice", topic="XBFTXORD", body={}) == {
            "ok": False,
            "error": "NoConnectionError: no open connection (newest)",
        }
        assert control(cmd="clear")["ok"] and control(cmd="stats")["frames"] == 0
    finally:
        control.close()


def test_control_wait_blocks_until_the_frame_arrives(gateway_factory):
    gw = gateway_factory(tls=False, control_port=0)
    control = Control(gw.control_address)
    try:
        with client(gw.url) as ws:
            control.send(cmd="wait_frames", count=1, timeout=5)  # answered only once a frame is in
            ws.send(request(1))
            assert control.read() == {"ok": True, "frames": [request(1)]}
            assert control(cmd="wait_frames", count=2, timeout=0.05)["ok"] is False
    finally:
        control.close()


def test_control_redirects_and_refusals(gateway_factory):
    gw = gateway_factory(tls=False, control_port=0)
    control = Control(gw.control_address)
    try:
        entry = control(cmd="redirect_chain", hops=2, status=301)["url"]
        assert control(cmd="redirect", path="/nowhere", location=None, status=302)["ok"]
        assert control(cmd="refuse", status=500, times=1)["ok"]
        results = []
        for url in [entry, gw.url_for(path="/hop/2"), gw.url_for(path="/nowhere"), gw.url, gw.url]:
            raw = RawClient(url)
            status, headers = raw.handshake()
            results.append((status, headers.get("location")))
            raw.close()
        assert results == [
            (301, gw.url_for(path="/hop/2")),
            (301, gw.url),
            (302, None),
            (500, None),
            (101, None),
        ]
        assert [h["status"] for h in control(cmd="handshakes")["handshakes"]] == [301, 301, 302, 500, 101]
    finally:
        control.close()
