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
from typing import Any, Optional

from . import tlsutil

log = logging.getLogger("gateway_mock.rest")

REST_PATH = "/marketdata"
DEFAULT_TOKEN = "stub-realtime-token"


@dataclass
class RestAnswer:
    """One scripted answer. ``body``: a dict/list (sent as JSON) or a str sent
    as given, ``repeat`` times over; ``location`` adds a Location header (a
    relative one is resolved against the stub's own address); ``gzip``
    compresses the body; ``chunked`` sends it in chunks instead of with a length."""

    status: int = 200
    body: Any = field(default_factory=lambda: {"token": DEFAULT_TOKEN})
    location: Optional[str] = None
    gzip: bool = False
    delay: float = 0.0
    repeat: int = 1
    chunked: bool = False

    @classmethod
    def from_json(cls, d: dict) -> "RestAnswer":
        answer = cls(status=int(d.get("status", 200)), location=d.get("location"),
                     gzip=bool(d.get("gzip", False)), delay=float(d.get("delay", 0.0)),
                     repeat=int(d.get("repeat", 1)), chunked=bool(d.get("chunked", False)))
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
        with self._cond:
            return list(self._requests)

    # -------------------------------------------------------------- serving

    def _handle(self, h: BaseHTTPRequestHandler) -> None:
        length = int(h.headers.get("Content-Length") or 0)
        body = h.rfile.read(length) if length > 0 else b""
        with self._cond:
            self._requests.append({
                "method": h.command,
                "path": h.path,
                "headers": [[k, v] for k, v in h.headers.items()],
                "body": body.decode("utf-8", "replace"),
            })
            answer = self._once.popleft() if self._once else self._answer
            self._cond.notify_all()
        if answer.delay:
            time.sleep(answer.delay)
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
        if not answer.chunked:
            h.send_header("Content-Length", str(len(payload)))
            h.end_headers()
            h.wfile.write(payload)
            return
        h.send_header("Transfer-Encoding", "chunked")
        h.end_headers()
        step = max(1, len(payload) // 3)  # a few chunks, whatever the size
        for at in range(0, len(payload), step):
            piece = payload[at:at + step]
            h.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        h.wfile.write(b"0\r\n\r\n")
