"""The market-data REST service's stand-in: an HTTPS listener on loopback,
with the gateway's test certificate, that records every request and answers
with scripted replies.

Default answer: 200 with {"token": DEFAULT_TOKEN} as JSON.
"""

from __future__ import annotations

import gzip as gzip_module
import json
import logging
import threading
import time
from collections import deque
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Any, Callable, Optional

from . import tlsutil
from .errors import GatewayError

log = logging.getLogger("gateway_mock.rest")

REST_PATH = "/marketdata"
DEFAULT_TOKEN = "stub-realtime-token"
ENDLESS_CAP = 256 << 20  # what an endless answer sends at most
ENDLESS_PIECE = 1 << 20

# How an endless answer begins, given its body; what follows is b"a" without end.
_ENDLESS_START: dict = {
    # A chunk whose size line has an extension that never ends.
    "extension": lambda payload: b"%x;ext=" % len(payload),
    # The body in one chunk, then the last chunk with a trailer field that never ends.
    "trailer": lambda payload: b"%x\r\n%s\r\n0\r\nx-trailer: " % (len(payload), payload),
}


@dataclass
class RestAnswer:
    """One scripted answer. ``body``: a dict/list (sent as JSON) or a str sent
    as given, ``repeat`` times over; ``location`` adds a Location header (a
    relative one is resolved against the stub's own address); ``gzip``
    compresses the body; ``chunked`` sends it in chunks instead of with a length.
    ``interim``: 1xx status codes, each sent as a bare reply of its own before
    the answer. ``endless``: "extension" or "trailer", a chunked answer whose
    framing never ends (see _ENDLESS_START), sent in pieces until the client
    goes away or ENDLESS_CAP bytes are out."""

    status: int = 200
    body: Any = field(default_factory=lambda: {"token": DEFAULT_TOKEN})
    location: Optional[str] = None
    gzip: bool = False
    delay: float = 0.0
    repeat: int = 1
    chunked: bool = False
    interim: list = field(default_factory=list)
    endless: Optional[str] = None

    @classmethod
    def from_json(cls, d: dict) -> "RestAnswer":
        answer = cls(status=int(d.get("status", 200)), location=d.get("location"),
                     gzip=bool(d.get("gzip", False)), delay=float(d.get("delay", 0.0)),
                     repeat=int(d.get("repeat", 1)), chunked=bool(d.get("chunked", False)),
                     interim=[int(code) for code in d.get("interim", [])], endless=d.get("endless"))
        if answer.endless is not None and answer.endless not in _ENDLESS_START:
            raise ValueError(f"endless is one of {sorted(_ENDLESS_START)}")
        if "body_text" in d:
            answer.body = d["body_text"]
        elif "body" in d:
            answer.body = d["body"]
        return answer


class RestStub:
    """``start()`` / ``stop()``; ``url`` is the REST base (".../marketdata")."""

    def __init__(self, host: str, url_host: str) -> None:
        self.host = host
        self.url_host = url_host
        self._cond = threading.Condition()
        self._server: Optional[ThreadingHTTPServer] = None
        self._thread: Optional[threading.Thread] = None
        self.clear()

    def start(self) -> "RestStub":
        stub = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self) -> None:  # noqa: N802 (the library's name)
                stub._handle(self)

            def do_GET(self) -> None:  # noqa: N802
                stub._handle(self)

            def log_message(self, fmt: str, *args: Any) -> None:
                log.debug(fmt, *args)

        family = ThreadingHTTPServer
        if ":" in self.host:
            import socket

            class V6(ThreadingHTTPServer):
                address_family = socket.AF_INET6

            family = V6
        self._server = family((self.host, 0), Handler)
        self._server.daemon_threads = True
        context = tlsutil.server_context()
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        # The serving loop sees a stop request only between polls; the default half second would
        # hold up every gateway's stop by that much.
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.02},
                                        name="gateway-mock-rest", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None
        if self._thread is not None:
            self._thread.join(10)
            self._thread = None

    @property
    def port(self) -> int:
        return self._server.server_address[1] if self._server else 0

    @property
    def origin(self) -> str:
        return f"https://{self.url_host}:{self.port}"

    @property
    def url(self) -> str:
        return self.origin + REST_PATH

    # ------------------------------------------------------------ scripting

    def script(self, answer: RestAnswer, once: bool = False) -> None:
        with self._cond:
            if once:
                self._once.append(answer)
            else:
                self._answer = answer

    def clear(self) -> None:
        with self._cond:
            self._once: deque = deque()
            self._answer = RestAnswer()
            self._requests: list = []
            self._cond.notify_all()

    @property
    def requests(self) -> list:
        """Each request's record; ``sent`` (the bytes written after the reply's
        header) is there once its answer has ended."""
        with self._cond:
            return [dict(r) for r in self._requests]  # copies: an answer still ending adds to its record

    def answered_requests(self, timeout: float = 5.0) -> list:
        """The records, once every answer has ended."""
        with self._cond:
            if not self._cond.wait_for(lambda: all("sent" in r for r in self._requests), timeout):
                raise GatewayError(f"timed out after {timeout}s waiting for the REST answers to end")
            return [dict(r) for r in self._requests]

    # -------------------------------------------------------------- serving

    def _handle(self, h: BaseHTTPRequestHandler) -> None:
        length = int(h.headers.get("Content-Length") or 0)
        body = h.rfile.read(length) if length > 0 else b""
        record = {
            "method": h.command,
            "path": h.path,
            "headers": [[k, v] for k, v in h.headers.items()],
            "body": body.decode("utf-8", "replace"),
        }
        with self._cond:
            self._requests.append(record)
            answer = self._once.popleft() if self._once else self._answer
            self._cond.notify_all()
        sent = 0

        def write(data: bytes) -> None:
            nonlocal sent
            h.wfile.write(data)
            sent += len(data)

        try:
            self._answer_with(h, answer, write)
        finally:
            with self._cond:
                record["sent"] = sent
                self._cond.notify_all()

    def _answer_with(self, h: BaseHTTPRequestHandler, answer: RestAnswer, write: Callable[[bytes], None]) -> None:
        if answer.delay:
            time.sleep(answer.delay)
        for code in answer.interim:
            h.send_response_only(code)
            h.end_headers()
        data = answer.body if isinstance(answer.body, str) else json.dumps(answer.body, separators=(",", ":"))
        payload = data.encode("utf-8") * answer.repeat
        h.send_response(answer.status)
        h.send_header("Content-Type", "application/json")
        if answer.gzip:
            payload = gzip_module.compress(payload)
            h.send_header("Content-Encoding", "gzip")
        if answer.location is not None:
            location = answer.location if "://" in answer.location else self.origin + answer.location
            h.send_header("Location", location)
        if not answer.chunked and answer.endless is None:
            h.send_header("Content-Length", str(len(payload)))
            h.end_headers()
            write(payload)
            return
        h.send_header("Transfer-Encoding", "chunked")
        h.end_headers()
        if answer.endless is not None:
            h.close_connection = True
            write(_ENDLESS_START[answer.endless](payload))
            piece = b"a" * ENDLESS_PIECE
            try:
                for _ in range(ENDLESS_CAP // ENDLESS_PIECE):
                    write(piece)
            except OSError:
                pass  # the client went away, as it should
            return
        step = max(1, len(payload) // 3)  # a few chunks, whatever the size
        for at in range(0, len(payload), step):
            piece = payload[at:at + step]
            write(b"%x\r\n%s\r\n" % (len(piece), piece))
        write(b"0\r\n\r\n")
