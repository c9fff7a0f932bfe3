"""The mock trading gateway: a WebSocket server on loopback run in a
background thread, with scripted replies, pushes, recording and misbehaviour
on demand."""

from __future__ import annotations

import asyncio
import ipaddress
import json
import logging
import os
import shutil
import socket
import struct
import tempfile
import threading
import weakref
from collections import deque
from dataclasses import dataclass, field
from typing import Any, Callable, Optional, Union

from websockets.asyncio.server import ServerConnection, serve
from websockets.exceptions import ConnectionClosed
from websockets.frames import Close, Opcode
from websockets.protocol import State

from . import tlsutil
from .control import start_control_server
from .errors import GatewayError, NoConnectionError
from .rest import RestStub
from .items import (
    OP_CLOSE,
    OP_PING,
    OP_PONG,
    OP_TEXT,
    Action,
    Notice,
    Raw,
    Reply,
    System,
    Wire,
    encode_ws_frame,
    normalize,
)

log = logging.getLogger("gateway_mock")

# What a stalled gateway floods the client with, a block at a time (about 128 KiB to 1 MiB).
_FLOODS = {
    "ping": encode_ws_frame(OP_PING, b"p" * 125) * 1024,
    "pong": encode_ws_frame(OP_PONG, b"") * (1 << 19),
    "text": encode_ws_frame(OP_TEXT, b"f") * (1 << 18),
}

DEFAULT_PATH = "/TASP/XCPXWS"
DEFAULT_REPLY_BODY = {
    "TAStatus": {
        "cause": "",
        "code": 0,
        "count": 0,
        "date": "20261212",
        "erro": "0",
        "time": "120000",
    }
}

BEHAVIOUR_DEFAULTS = {
    "ignore_pings": False,  # swallow client Pings: no Pong goes back
    "never_answer_close": False,  # swallow a client-initiated Close: no Close echo, TCP kept open
    # a client-initiated Close is answered only once every request that came before it has
    # been answered (as a gateway that finishes its work first)
    "answer_before_close": False,
    "reply_delay": 0.0,  # seconds before the answer to each request is sent
    "hold_replies": False,  # keep reply frames until release_replies()
    "greeting": "",  # a text sent the moment a connection opens (empty: none)
}

_decoder = json.JSONDecoder()
_NOT_SCRIPTED = object()


@dataclass
class Received:
    """One message received from a client: ``str`` for text, ``bytes`` for binary."""

    seq: int
    conn: int
    data: Union[str, bytes]

    @property
    def binary(self) -> bool:
        return isinstance(self.data, bytes)


@dataclass
class Request:
    """A received text frame taken apart as header + body.

    ``header``/``body`` are None when the text does not hold two JSON values.
    """

    seq: int
    conn: int
    text: str
    header: Optional[Any]
    body: Optional[Any]

    @property
    def oprn(self) -> Optional[str]:
        return self.header.get("_oprn") if isinstance(self.header, dict) else None

    @property
    def request_id(self) -> Optional[Any]:
        return self.header.get("_requestID") if isinstance(self.header, dict) else None

    def as_dict(self) -> dict:
        return {
            "seq": self.seq,
            "conn": self.conn,
            "oprn": self.oprn,
            "request_id": self.request_id,
            "header": self.header,
            "body": self.body,
            "text": self.text,
        }


@dataclass
class Handshake:
    """One opening-handshake request and the HTTP status it was answered with."""

    scheme: str
    path: str
    headers: list
    status: int
    location: Optional[str] = None

    def as_dict(self) -> dict:
        return {
            "scheme": self.scheme,
            "path": self.path,
            "headers": [list(h) for h in self.headers],
            "status": self.status,
            "location": self.location,
        }


@dataclass
class _Route:
    path: str
    scheme: Optional[str]
    status: int
    location: Optional[str] = None
    body: str = ""
    redirect: bool = False
    times: Optional[int] = None


@dataclass
class _Held:
    conn: "_ConnState"
    request_id: Any
    text: str


@dataclass
class _ConnState:
    scheme: str
    id: int = 0
    path: str = ""
    ws: Optional[ServerConnection] = None
    open: bool = False
    pings: int = 0
    ping_payloads: list = field(default_factory=list)
    close_frames: int = 0
    close_code: Optional[int] = None
    close_reason: Optional[str] = None
    close_initiator: Optional[str] = None  # "client" or "gateway"
    aborted: Optional[str] = None  # "reset" or "drop"
    hold_open: bool = False  # a Close was sent by hand and the client is no longer read
    data_frames: int = 0  # data frames read off the wire so far
    handled_frames: int = 0  # data frames handled so far (kept across clear(), as data_frames is)
    close_after: Optional[int] = None  # answer_before_close: the client's Close waits for this many frames
    end: Optional[str] = None  # how it ended, once it has
    frames: list = field(default_factory=list)
    queue: Optional[asyncio.Queue] = None

    def as_dict(self) -> dict:
        return {
            "id": self.id,
            "scheme": self.scheme,
            "path": self.path,
            "open": self.open,
            "pings": self.pings,
            "close_frames": self.close_frames,
            "client_closed": self.close_frames > 0 and self.close_initiator == "client",
            "close_code": self.close_code,
            "close_reason": self.close_reason,
            "close_initiator": self.close_initiator,
            "end": self.end,
            "frames": len(self.frames),
        }


class _GatewayConnection(ServerConnection):
    """Server connection whose incoming control frames pass through the
    gateway first, so it can count them and choose not to answer them."""

    def __init__(self, gateway: "Gateway", scheme: str, protocol, server, **kwargs) -> None:
        super().__init__(protocol, server, **kwargs)
        self.gw_state = _ConnState(scheme)
        deliver = protocol.recv_frame

        def recv_frame(frame) -> None:
            if not gateway._filter_frame(self, frame):
                deliver(frame)

        protocol.recv_frame = recv_frame


def _raw_transport(ws: ServerConnection):
    """The socket's own transport, below TLS when there is TLS."""
    ssl_protocol = getattr(ws.transport, "_ssl_protocol", None)
    return ssl_protocol._transport if ssl_protocol is not None else ws.transport


def _is_loopback(host: str) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


class Gateway:
    """Mock trading gateway.

    ``tls`` picks the primary listener (wss or ws); ``both=True`` adds the
    other one on ``plain_port``/``port`` so that wss -> ws redirects can be
    served. ``control_port`` (0 for any) starts the line-based control
    channel. Use as ``with Gateway() as gw: ...`` or ``start()``/``stop()``.
    """

    def __init__(
        self,
        tls: bool = True,
        *,
        both: bool = False,
        host: str = "127.0.0.1",
        port: int = 0,
        second_port: int = 0,
        url_host: Optional[str] = None,
        path: str = DEFAULT_PATH,
        control_port: Optional[int] = None,
        default_reply: Any = DEFAULT_REPLY_BODY,
        accept_any_path: bool = False,
        close_timeout: float = 5.0,
    ) -> None:
        if not _is_loopback(host):
            raise ValueError(f"the gateway listens on loopback only, not {host!r}")
        self.host = "127.0.0.1" if host == "localhost" else host
        if url_host is None:
            url_host = "[::1]" if self.host == "::1" else "localhost"
        elif ":" in url_host and not url_host.startswith("["):
            url_host = f"[{url_host}]"
        self.url_host = url_host
        self.path = path
        self.accept_any_path = accept_any_path
        self.close_timeout = close_timeout
        primary = "wss" if tls else "ws"
        self.schemes = [primary] + ([("ws" if tls else "wss")] if both else [])
        self._ports_wanted = {primary: port}
        if both:
            self._ports_wanted[self.schemes[1]] = second_port
        self._control_port_wanted = control_port

        self._cond = threading.Condition()
        self._next_conn_id = 0
        self._stopped = False
        self._default_reply_initial = default_reply
        self._reset_config()
        self._reset_records()
        self.on_shutdown: Optional[Callable[[], None]] = None  # the control "shutdown" command

        self._loop: Optional[asyncio.AbstractEventLoop] = None
        self._thread: Optional[threading.Thread] = None
        self._servers: dict = {}
        self._ports: dict = {}
        self._control_server = None
        self.control_address: Optional[str] = None
        self._remove_tmpdir: Optional[weakref.finalize] = None  # removes the CA's folder, once
        self.ca_pem_path: Optional[str] = None
        self.rest: Optional[RestStub] = None  # the market-data REST stand-in, beside a wss listener

    # ----------------------------------------------------------- lifecycle

    def start(self) -> "Gateway":
        if self._thread is not None:
            raise GatewayError("already started")
        self._stopped = False
        if "wss" in self.schemes:
            # The one thing written to disk: the CA a client is given. Its folder goes when the
            # gateway stops, or when the process ends for a gateway never stopped.
            tmpdir = tempfile.mkdtemp(prefix="gateway-mock-")
            self._remove_tmpdir = weakref.finalize(self, _remove_folder, tmpdir, os.getpid())
            self.ca_pem_path = tlsutil.write_ca_pem(tmpdir)
            self.rest = RestStub(self.host, self.url_host).start()
        self._loop = asyncio.new_event_loop()
        ready = threading.Event()
        self._thread = threading.Thread(target=self._run_loop, args=(ready,), name="gateway-mock", daemon=True)
        self._thread.start()
        ready.wait()
        try:
            asyncio.run_coroutine_threadsafe(self._start_async(), self._loop).result(30)
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self) -> None:
        with self._cond:
            # Wake anyone still waiting on this gateway.
            self._stopped = True
            self._cond.notify_all()
        loop, thread = self._loop, self._thread
        if loop is not None and thread is not None and thread.is_alive():
            try:
                asyncio.run_coroutine_threadsafe(self._stop_async(), loop).result(30)
            finally:
                loop.call_soon_threadsafe(loop.stop)
                thread.join(30)
        if loop is not None and not loop.is_closed() and not loop.is_running():
            loop.close()
        self._loop = self._thread = None
        if self.rest is not None:
            self.rest.stop()
            self.rest = None
        if self._remove_tmpdir is not None:
            self._remove_tmpdir()
            self._remove_tmpdir = None

    def __enter__(self) -> "Gateway":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def _run_loop(self, ready: threading.Event) -> None:
        asyncio.set_event_loop(self._loop)
        self._loop.call_soon(ready.set)
        self._loop.run_forever()
        # Let cancelled tasks unwind before the loop is closed.
        pending = [t for t in asyncio.all_tasks(self._loop) if not t.done()]
        for task in pending:
            task.cancel()
        if pending:
            self._loop.run_until_complete(asyncio.gather(*pending, return_exceptions=True))
        self._loop.run_until_complete(self._loop.shutdown_asyncgens())

    async def _start_async(self) -> None:
        for scheme in self.schemes:
            server = await serve(
                self._handler,
                self.host,
                self._ports_wanted[scheme],
                ssl=tlsutil.server_context() if scheme == "wss" else None,
                process_request=self._make_process_request(scheme),
                create_connection=self._make_connection_factory(scheme),
                ping_interval=None,
                compression=None,
                max_size=None,
                close_timeout=self.close_timeout,
            )
            self._servers[scheme] = server
            self._ports[scheme] = server.sockets[0].getsockname()[1]
        if self._control_port_wanted is not None:
            self._control_server = await start_control_server(self, self.host, self._control_port_wanted)
            port = self._control_server.sockets[0].getsockname()[1]
            self.control_address = f"{self.host}:{port}" if ":" not in self.host else f"[{self.host}]:{port}"

    async def _stop_async(self) -> None:
        if self._control_server is not None:
            self._control_server.close()
        with self._cond:
            conns = [c for c in self._conns.values() if c.open and c.ws is not None]
        # Close politely, but do not let a silent client hold up the stop.
        closing = [asyncio.ensure_future(c.ws.close(1001)) for c in conns if not c.hold_open]
        if closing:
            await asyncio.wait(closing, timeout=1.0)
        for c in conns:
            if c.ws.state is not State.CLOSED:
                c.ws.transport.abort()
        for server in self._servers.values():
            server.close(close_connections=False)
        for server in self._servers.values():
            try:
                await asyncio.wait_for(server.wait_closed(), 2.0)
            except asyncio.TimeoutError:
                pass

    # ------------------------------------------------------------- addresses

    def url_for(self, scheme: Optional[str] = None, path: Optional[str] = None) -> str:
        scheme = scheme or self.schemes[0]
        if scheme not in self._ports:
            raise GatewayError(f"no {scheme} listener")
        return f"{scheme}://{self.url_host}:{self._ports[scheme]}{self.path if path is None else path}"

    @property
    def url(self) -> str:
        return self.url_for()

    @property
    def wss_url(self) -> Optional[str]:
        return self.url_for("wss") if "wss" in self._ports else None

    @property
    def ws_url(self) -> Optional[str]:
        return self.url_for("ws") if "ws" in self._ports else None

    @property
    def port(self) -> int:
        return self._ports[self.schemes[0]]

    def port_for(self, scheme: str) -> int:
        return self._ports[scheme]

    def info(self) -> dict:
        return {
            "url": self.url,
            "ca": self.ca_pem_path,
            "control": self.control_address,
            "wss_url": self.wss_url,
            "ws_url": self.ws_url,
            "path": self.path,
            "rest_url": self.rest.url if self.rest is not None else None,
        }

    # --------------------------------------------------- config and records

    def _reset_config(self) -> None:
        with self._cond:
            self._behaviour = dict(BEHAVIOUR_DEFAULTS)
            self._scripts_once: dict = {}
            self._scripts: dict = {}
            self._default_reply = self._default_reply_initial
            self._routes: list = []

    def _reset_records(self) -> None:
        with self._cond:
            self._received: list = []
            self._requests: list = []
            self._handshakes: list = []
            self._errors: list = []
            self._held: list = []
            self._conns: dict = getattr(self, "_conns", {})
            # Open connections stay known; finished ones are forgotten.
            self._conns = {k: c for k, c in self._conns.items() if c.open}
            for c in self._conns.values():
                c.frames = []
                c.pings = 0
                c.ping_payloads = []
                c.close_frames = 0
            self._accepted = 0
            self._cond.notify_all()

    def clear(self) -> None:
        """Forget records and counters and restore scripts, routes and
        behaviour to their defaults; open connections stay open."""
        self._reset_config()
        self._reset_records()
        if self.rest is not None:
            self.rest.clear()

    # ------------------------------------------------------------- scripting

    def script_reply(self, oprn: str, reply: Any, once: bool = False) -> None:
        """Answer requests with method code ``oprn``.

        ``reply``: a body (dict; or str sent byte-exact), an item or list of
        items (Reply, Notice, System, Raw, Wire, Action), None for no answer,
        or a callable(header, body) returning any of these. ``once`` queues a
        one-shot answer, used before the persistent one.
        """
        with self._cond:
            if once:
                self._scripts_once.setdefault(oprn, deque()).append(reply)
            else:
                self._scripts[oprn] = reply

    def set_default_reply(self, reply: Any = DEFAULT_REPLY_BODY) -> None:
        """Answer for unscripted methods (same forms as script_reply)."""
        with self._cond:
            self._default_reply = reply

    @property
    def default_reply(self) -> Any:
        with self._cond:
            return self._default_reply

    def clear_scripts(self) -> None:
        with self._cond:
            self._scripts_once.clear()
            self._scripts.clear()

    def set_behaviour(self, **changes: Any) -> dict:
        """Change misbehaviour switches; see BEHAVIOUR_DEFAULTS for the names."""
        unknown = set(changes) - set(BEHAVIOUR_DEFAULTS)
        if unknown:
            raise ValueError(f"unknown behaviour {sorted(unknown)}")
        for key, value in changes.items():
            if key == "greeting":
                if not isinstance(value, str):
                    raise ValueError(f"greeting takes a text, not {value!r}")
            elif key != "reply_delay" and not isinstance(value, (bool, int)):
                raise ValueError(f"{key} takes true or false, not {value!r}")
        with self._cond:
            for key, value in changes.items():
                if key == "reply_delay":
                    self._behaviour[key] = float(value)
                elif key == "greeting":
                    self._behaviour[key] = value
                else:
                    self._behaviour[key] = bool(value)
            return dict(self._behaviour)

    @property
    def behaviour(self) -> dict:
        with self._cond:
            return dict(self._behaviour)

    # ---------------------------------------------------------------- routes

    def add_redirect(
        self,
        path: str,
        location: Optional[str],
        status: int = 302,
        scheme: Optional[str] = None,
        times: Optional[int] = None,
    ) -> None:
        """Answer the handshake on ``path`` with a redirect; ``location``
        None sends no Location header. ``scheme`` limits it to one listener,
        ``times`` to that many handshakes."""
        if not 300 <= status <= 399:
            raise ValueError("a redirect needs a 3xx status")
        with self._cond:
            self._routes.append(_Route(path, scheme, status, location, redirect=True, times=times))

    def redirect_chain(
        self,
        hops: int,
        status: int = 302,
        target: Optional[str] = None,
        scheme: Optional[str] = None,
        prefix: str = "/hop/",
    ) -> str:
        """Paths prefix+1 -> prefix+2 -> ... -> prefix+hops -> ``target``
        (default: this listener's gateway URL). Returns the first URL."""
        if hops < 1:
            raise ValueError("hops must be at least 1")
        scheme = scheme or self.schemes[0]
        final = target or self.url_for(scheme)
        for i in range(1, hops + 1):
            nxt = self.url_for(scheme, f"{prefix}{i + 1}") if i < hops else final
            self.add_redirect(f"{prefix}{i}", nxt, status, scheme=scheme)
        return self.url_for(scheme, f"{prefix}1")

    def redirect_to_plain(self, status: int = 302, times: Optional[int] = None) -> None:
        """The wss listener sends its gateway path to the ws listener."""
        if "wss" not in self._ports or "ws" not in self._ports:
            raise GatewayError("needs both a wss and a ws listener (both=True)")
        self.add_redirect(self.path, self.url_for("ws"), status, scheme="wss", times=times)

    def refuse(
        self,
        status: int = 403,
        path: Optional[str] = None,
        body: str = "",
        scheme: Optional[str] = None,
        times: Optional[int] = None,
    ) -> None:
        """Answer the handshake on ``path`` (default: the gateway path) with
        an HTTP error status instead of switching protocols."""
        with self._cond:
            self._routes.append(_Route(path or self.path, scheme, status, body=body, times=times))

    def clear_routes(self) -> None:
        with self._cond:
            self._routes.clear()

    # ---------------------------------------------------------- queries

    @property
    def frames(self) -> list:
        """Every message received, in order, over all connections."""
        with self._cond:
            return [r.data for r in self._received]

    def frames_of(self, conn: int) -> list:
        with self._cond:
            state = self._conns.get(conn)
            return [r.data for r in state.frames] if state else []

    @property
    def received(self) -> list:
        with self._cond:
            return list(self._received)

    @property
    def requests(self) -> list:
        with self._cond:
            return list(self._requests)

    @property
    def handshakes(self) -> list:
        with self._cond:
            return list(self._handshakes)

    @property
    def errors(self) -> list:
        """Failures inside the gateway (a script that raised, a bad frame...)."""
        with self._cond:
            return list(self._errors)

    def connection(self, conn: Optional[int] = None) -> dict:
        with self._cond:
            state = self._conns.get(conn) if conn is not None else self._newest(open_only=False)
            if state is None:
                raise NoConnectionError("no such connection")
            return state.as_dict()

    def stats(self) -> dict:
        with self._cond:
            conns = sorted(self._conns.values(), key=lambda c: c.id)
            return {
                "connections": self._accepted,
                "open": sum(1 for c in conns if c.open),
                "pings": sum(c.pings for c in conns),
                "close_frames": sum(c.close_frames for c in conns),
                "client_closed": any(c.close_frames and c.close_initiator == "client" for c in conns),
                "frames": len(self._received),
                "requests": len(self._requests),
                "handshakes": len(self._handshakes),
                "redirects": sum(1 for h in self._handshakes if 300 <= h.status <= 399),
                "refused": sum(1 for h in self._handshakes if h.status >= 400),
                "held": len(self._held),
                "errors": len(self._errors),
                "conns": [c.as_dict() for c in conns],
            }

    # ------------------------------------------------------------- waiting

    def wait_until(self, predicate: Callable[[], Any], timeout: float = 5.0, what: str = "condition") -> Any:
        """Block until ``predicate()`` (evaluated under the gateway lock) is
        truthy; returns its value or raises GatewayError on timeout."""
        with self._cond:
            value = self._cond.wait_for(lambda: self._stopped or predicate(), timeout)
            if self._stopped:
                raise GatewayError(f"gateway stopped while waiting for {what}")
            if not value:
                errors = "; ".join(self._errors[-3:])
                raise GatewayError(
                    f"timed out after {timeout}s waiting for {what}"
                    f" (frames={len(self._received)}, connections={self._accepted}"
                    + (f", errors: {errors}" if errors else "")
                    + ")"
                )
            return value

    def wait_for_frames(self, n: int, timeout: float = 5.0) -> list:
        self.wait_until(lambda: len(self._received) >= n, timeout, f"{n} frames")
        return self.frames

    def wait_for_request(self, oprn: Optional[str] = None, timeout: float = 5.0, nth: int = 1) -> Request:
        """The ``nth`` (1-based) request with method code ``oprn`` (any when None)."""

        def found():
            hits = [r for r in self._requests if oprn is None or r.oprn == oprn]
            return hits[nth - 1] if len(hits) >= nth else None

        return self.wait_until(found, timeout, f"request #{nth} {oprn or '(any)'}")

    def wait_for_connection(self, n: int = 1, timeout: float = 5.0) -> int:
        """Wait until ``n`` connections were accepted; returns the n-th id."""

        def found():
            ids = sorted(self._conns)
            return ids[n - 1] if self._accepted >= n and len(ids) >= n else None

        return self.wait_until(found, timeout, f"connection #{n}")

    def wait_for_pings(self, n: int, timeout: float = 5.0) -> None:
        self.wait_until(lambda: sum(c.pings for c in self._conns.values()) >= n, timeout, f"{n} pings")

    def wait_for_close_frames(self, n: int = 1, timeout: float = 5.0) -> None:
        self.wait_until(lambda: sum(c.close_frames for c in self._conns.values()) >= n, timeout, f"{n} close frames")

    def wait_for_held(self, n: int, timeout: float = 5.0) -> list:
        self.wait_until(lambda: len(self._held) >= n, timeout, f"{n} held replies")
        return self.held_replies()

    def wait_for_disconnect(self, conn: Optional[int] = None, timeout: float = 5.0) -> dict:
        """Wait until connection ``conn`` (default: the newest) has ended."""

        def ended():
            state = self._conns.get(conn) if conn is not None else self._newest(open_only=False)
            return state is not None and not state.open and state.end is not None

        self.wait_until(ended, timeout, f"connection {conn or '(newest)'} to end")
        return self.connection(conn)

    # ------------------------------------------------------ pushes, actions

    def send(self, items: Any, conn: Union[int, str, None] = None) -> int:
        """Send items (or bodies, as replies) on a connection: ``conn`` None
        picks the newest open one, "all" every open one. Returns when written."""
        items = normalize(items)
        return self._call(self._send_async(items, conn))

    def push_notice(self, topic: str, body: Any, header_extra: Optional[dict] = None, *, header=None, conn=None) -> int:
        return self.send([Notice(topic, body, header=header, header_extra=header_extra)], conn)

    def push_notices(self, topic: str, body: Any, count: int, header_extra: Optional[dict] = None, *, conn=None) -> int:
        """``count`` copies of one notice, written in one go on the loop: a flood as fast as the
        client can read, with frames built once instead of once per copy."""
        frame = encode_ws_frame(OP_TEXT, Notice(topic, body, header_extra=header_extra).text().encode("utf-8"))
        return self.send([Wire(frame * int(count))], conn)

    def push_system(self, body: Any, header_extra: Optional[dict] = None, *, header=None, conn=None) -> int:
        return self.send([System(body, header=header, header_extra=header_extra)], conn)

    def push_reply(
        self,
        request_id: Any,
        body: Any,
        oprn: Optional[str] = None,
        header_extra: Optional[dict] = None,
        *,
        header=None,
        conn=None,
    ) -> int:
        """A reply frame for any request id, asked for or not."""
        return self.send([Reply(body, request_id=request_id, oprn=oprn, header=header, header_extra=header_extra)], conn)

    def push_raw(self, data: Union[str, bytes], binary: bool = False, conn=None) -> int:
        """One data frame with exactly this payload (bytes may be invalid UTF-8)."""
        return self.send([Raw(data, binary=binary)], conn)

    def push_wire(self, data: bytes, conn=None) -> int:
        """Bytes written straight on the stream, e.g. a hand-made frame."""
        return self.send([Wire(data)], conn)

    def close_connection(self, code: int = 1000, reason: str = "", conn=None) -> int:
        """Start the closing handshake on a connection."""
        return self.send([Action("close", code, reason)], conn)

    def close_keep_open(self, code: int = 1000, reason: str = "", conn=None) -> int:
        """Stop reading from the client and send a Close frame: the client's
        answer goes unread and TCP (and TLS, no close_notify) stays open."""
        return self.send([Action("close_keep_open", code, reason)], conn)

    def stall(self, texts: Union[list, tuple] = (), every: float = 0.1, conn=None, flood: str = "ping") -> int:
        """Stop reading from the client and send it frames without pause; ``texts`` go out
        between them, one every ``every`` seconds. It goes on until the connection ends, or for
        a minute at most. ``flood`` says which frames: "ping" (so that the client's Pongs back
        up and its writes wait for room), or, to keep it reading faster than it can, empty
        "pong" frames or one-byte "text" frames (the text "f")."""
        if flood not in _FLOODS:
            raise GatewayError(f"unknown flood {flood!r}: one of {sorted(_FLOODS)}")
        targets = self._targets(conn)
        for state in targets:
            self._call(self._stall_async(state, list(texts), every, _FLOODS[flood]))
        return len(targets)

    def reset_connection(self, conn=None) -> int:
        """Abort the TCP connection with a RST, no close frame."""
        return self.send([Action("reset")], conn)

    def drop_connection(self, conn=None) -> int:
        """Close the TCP connection (FIN) without a close frame."""
        return self.send([Action("drop")], conn)

    def held_replies(self) -> list:
        with self._cond:
            return [h.request_id for h in self._held]

    def release_replies(self, order: Union[None, str, list] = None) -> list:
        """Send held replies: ``None``/"fifo" in arrival order, "reverse", or
        a list of request ids (in that order; others stay held)."""
        with self._cond:
            if order is None or order == "fifo":
                chosen, self._held = self._held, []
            elif order == "reverse":
                chosen, self._held = list(reversed(self._held)), []
            else:
                chosen = []
                for rid in order:
                    match = next((h for h in self._held if str(h.request_id) == str(rid)), None)
                    if match is None:
                        raise GatewayError(f"no held reply for request id {rid!r}")
                    self._held.remove(match)
                    chosen.append(match)
            self._cond.notify_all()
        self._call(self._release_async(chosen))
        return [h.request_id for h in chosen]

    def drop_held(self) -> list:
        with self._cond:
            dropped, self._held = self._held, []
            return [h.request_id for h in dropped]

    # ----------------------------------------------------- loop-side code

    def _call(self, coro) -> Any:
        if self._loop is None:
            coro.close()
            raise GatewayError("gateway not started")
        if threading.current_thread() is self._thread:
            # Called from a script on the loop itself: schedule, don't wait.
            self._loop.create_task(coro)
            return None
        return asyncio.run_coroutine_threadsafe(coro, self._loop).result(30)

    def _newest(self, open_only: bool = True) -> Optional[_ConnState]:
        candidates = [c for c in self._conns.values() if c.open or not open_only]
        return max(candidates, key=lambda c: c.id) if candidates else None

    def _targets(self, conn: Union[int, str, None]) -> list:
        with self._cond:
            if conn == "all":
                targets = [c for c in self._conns.values() if c.open]
            elif conn is None:
                newest = self._newest()
                targets = [newest] if newest else []
            else:
                state = self._conns.get(int(conn))
                targets = [state] if state is not None and state.open else []
        if not targets:
            raise NoConnectionError(f"no open connection ({conn if conn is not None else 'newest'})")
        return targets

    async def _send_async(self, items: list, conn) -> int:
        targets = self._targets(conn)
        for item in items:
            if item.delay:
                await asyncio.sleep(item.delay)
            futures = [self._enqueue(t, item) for t in targets]
            await asyncio.gather(*futures)
        return len(targets)

    def _enqueue(self, state: _ConnState, item: Any) -> asyncio.Future:
        fut = asyncio.get_running_loop().create_future()
        state.queue.put_nowait((item, fut))
        return fut

    @staticmethod
    def _enqueue_nowait(state: _ConnState, item: Any) -> None:
        state.queue.put_nowait((item, None))

    async def _release_async(self, held: list) -> None:
        for h in held:
            if h.conn.open:
                self._enqueue_nowait(h.conn, Raw(h.text))
            else:
                self._error(f"held reply {h.request_id!r} dropped: connection {h.conn.id} gone")

    async def _writer(self, state: _ConnState) -> None:
        # One writer per connection keeps every outgoing frame in order.
        while True:
            item, fut = await state.queue.get()
            try:
                await self._write_item(state, item)
            except Exception as exc:
                if fut is not None and not fut.done():
                    fut.set_exception(GatewayError(f"send on connection {state.id} failed: {exc!r}"))
                else:
                    log.debug("send on connection %s failed: %r", state.id, exc)
            else:
                if fut is not None and not fut.done():
                    fut.set_result(None)

    async def _write_item(self, state: _ConnState, item: Any) -> None:
        ws = state.ws
        if isinstance(item, (Notice, System)):
            await ws.send(item.text())
        elif isinstance(item, Reply):
            await ws.send(item.text())
        elif isinstance(item, Raw):
            if item.binary:
                await ws.send(item.data.encode() if isinstance(item.data, str) else bytes(item.data))
            elif isinstance(item.data, str):
                await ws.send(item.data)
            else:
                # The library refuses invalid UTF-8 in text frames: write the frame by hand.
                self._write_wire(ws, encode_ws_frame(OP_TEXT, bytes(item.data)))
        elif isinstance(item, Wire):
            self._write_wire(ws, bytes(item.data))
        elif isinstance(item, Action):
            if item.kind == "close":
                with self._cond:
                    state.close_initiator = state.close_initiator or "gateway"
                asyncio.ensure_future(ws.close(item.code, item.reason))
                await asyncio.sleep(0)
            elif item.kind == "close_keep_open":
                # Nothing the client sends is read any more (its Close, its FIN or
                # close_notify), so the connection is never closed from this side.
                with self._cond:
                    state.close_initiator = state.close_initiator or "gateway"
                    state.hold_open = True
                _raw_transport(ws).pause_reading()
                payload = struct.pack("!H", item.code) + item.reason.encode()
                self._write_wire(ws, encode_ws_frame(OP_CLOSE, payload))
            else:
                self._abort(state, rst=item.kind == "reset")
        else:
            raise TypeError(f"cannot send {item!r}")

    async def _stall_async(self, state: _ConnState, texts: list, every: float, frames: bytes) -> None:
        with self._cond:
            state.hold_open = True
        _raw_transport(state.ws).pause_reading()
        asyncio.ensure_future(self._flood(state, deque(texts), every, frames))

    async def _flood(self, state: _ConnState, texts: deque, every: float, frames: bytes) -> None:
        transport = state.ws.transport
        loop = asyncio.get_running_loop()
        next_text = loop.time() + every
        ends = loop.time() + 60.0
        while not transport.is_closing() and loop.time() < ends:
            # What the client has not taken yet is kept in memory: a little of it is enough.
            if transport.get_write_buffer_size() < 1 << 20:
                transport.write(frames)
            if texts and loop.time() >= next_text:
                transport.write(encode_ws_frame(OP_TEXT, texts.popleft().encode()))
                next_text += every
            await asyncio.sleep(0.001)
        if not transport.is_closing():
            transport.abort()

    @staticmethod
    def _write_wire(ws: ServerConnection, data: bytes) -> None:
        if ws.protocol.state is not State.OPEN or ws.transport.is_closing():
            raise ConnectionError("connection is not open")
        ws.transport.write(data)

    def _abort(self, state: _ConnState, rst: bool) -> None:
        ws = state.ws
        with self._cond:
            state.aborted = "reset" if rst else "drop"
        if rst:
            sock = ws.transport.get_extra_info("socket")
            if sock is not None:
                # Linger 0 makes the close send RST instead of FIN.
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            ws.transport.abort()
        else:
            ws.transport.abort()

    def _error(self, text: str) -> None:
        log.warning("%s", text)
        with self._cond:
            self._errors.append(text)
            self._cond.notify_all()

    # Runs inside the protocol's frame parser on the loop thread; returns
    # True when the frame is swallowed.
    def _filter_frame(self, ws: _GatewayConnection, frame) -> bool:
        state = ws.gw_state
        if frame.opcode is Opcode.PING:
            with self._cond:
                state.pings += 1
                state.ping_payloads.append(bytes(frame.data))
                ignore = self._behaviour["ignore_pings"]
                self._cond.notify_all()
            return ignore
        if frame.opcode in (Opcode.TEXT, Opcode.BINARY):
            state.data_frames += 1
            return False
        if frame.opcode is Opcode.CLOSE:
            try:
                close = Close.parse(bytes(frame.data))
                code, reason = close.code, close.reason
            except Exception:
                code, reason = None, None
            client_first = ws.protocol.state is State.OPEN
            with self._cond:
                state.close_frames += 1
                state.close_code, state.close_reason = code, reason
                if client_first and state.close_initiator is None:
                    state.close_initiator = "client"
                swallow = client_first and self._behaviour["never_answer_close"]
                answer_later = client_first and not swallow and self._behaviour["answer_before_close"]
                if answer_later:
                    state.close_after = state.data_frames
                self._cond.notify_all()
            if answer_later:
                self._close_when_answered(state)
            return swallow or answer_later
        return False

    def _make_connection_factory(self, scheme: str):
        def factory(protocol, server, **kwargs):
            return _GatewayConnection(self, scheme, protocol, server, **kwargs)

        return factory

    def _make_process_request(self, scheme: str):
        def process_request(ws: ServerConnection, request):
            path = request.path.split("?", 1)[0]
            with self._cond:
                route = None
                for r in self._routes:
                    if r.path == path and (r.scheme is None or r.scheme == scheme):
                        route = r
                        break
                if route is not None and route.times is not None:
                    route.times -= 1
                    if route.times <= 0:
                        self._routes.remove(route)
                if route is not None:
                    status, location = route.status, route.location
                elif path == self.path or self.accept_any_path:
                    status, location = 101, None
                else:
                    status, location = 404, None
                self._handshakes.append(
                    Handshake(scheme, request.path, list(request.headers.raw_items()), status, location)
                )
                self._cond.notify_all()
            if status == 101:
                return None
            if route is not None and route.redirect:
                response = ws.respond(status, "")
                if location is not None:
                    response.headers["Location"] = location
                return response
            return ws.respond(status, route.body if route is not None else "Not Found\n")

        return process_request

    async def _handler(self, ws: _GatewayConnection) -> None:
        state = ws.gw_state
        with self._cond:
            self._accepted += 1
            self._next_conn_id += 1
            state.id = self._next_conn_id
            state.ws = ws
            state.path = ws.request.path
            state.open = True
            state.queue = asyncio.Queue()
            self._conns[state.id] = state
            self._cond.notify_all()
            greeting = self._behaviour["greeting"]
        if greeting:
            await ws.send(greeting)  # right behind the handshake's answer
        writer = asyncio.ensure_future(self._writer(state))
        try:
            while True:
                try:
                    message = await ws.recv()
                except ConnectionClosed:
                    break
                except Exception as exc:  # e.g. a text frame that is not UTF-8
                    self._error(f"connection {state.id}: receive failed: {exc!r}")
                    if ws.state is State.CLOSED:
                        break
                    continue
                self._on_message(state, message)
        finally:
            await ws.wait_closed()
            writer.cancel()
            with self._cond:
                state.open = False
                if state.aborted:
                    state.end = state.aborted
                elif ws.protocol.close_rcvd is not None and ws.protocol.close_sent is not None:
                    state.end = "closed"
                else:
                    state.end = "abnormal"
                self._cond.notify_all()

    def _close_when_answered(self, state: _ConnState) -> None:
        """answer_before_close: the gateway's Close goes out behind the answers to every
        request that came before the client's Close. It echoes the client's code; a Close
        that carried none (1005, which is never sent) is answered with 1000."""
        with self._cond:
            due = state.close_after is not None and state.handled_frames >= state.close_after
            if due:
                state.close_after = None
            code = state.close_code if state.close_code not in (None, 1005) else 1000
        if due:
            self._enqueue_nowait(state, Action("close", code, ""))

    def _on_message(self, state: _ConnState, message: Union[str, bytes]) -> None:
        try:
            self._handle_message(state, message)
        finally:
            self._close_when_answered(state)

    def _handle_message(self, state: _ConnState, message: Union[str, bytes]) -> None:
        request = None
        with self._cond:
            record = Received(len(self._received) + 1, state.id, message)
            self._received.append(record)
            state.frames.append(record)
            state.handled_frames += 1
            if isinstance(message, str):
                header, body = _split_frame(message)
                request = Request(record.seq, state.id, message, header, body)
                self._requests.append(request)
            self._cond.notify_all()
        if request is None:
            return
        if not isinstance(request.header, dict) or "_requestID" not in request.header:
            self._error(f"connection {state.id}: frame is no request: {message[:200]!r}")
            return
        with self._cond:
            queue = self._scripts_once.get(request.oprn)
            if queue:
                script = queue.popleft()
            else:
                script = self._scripts.get(request.oprn, _NOT_SCRIPTED)
                if script is _NOT_SCRIPTED:
                    script = self._default_reply
            delay = self._behaviour["reply_delay"]
        try:
            result = script(request.header, request.body) if callable(script) else script
            items = normalize(result)
        except Exception as exc:
            log.exception("script for %s failed", request.oprn)
            self._error(f"script for {request.oprn!r} failed: {exc!r}")
            return
        if not items:
            return
        if delay or any(i.delay for i in items):
            asyncio.ensure_future(self._answer_later(state, request, items, delay))
        else:
            self._answer(state, request, items)

    async def _answer_later(self, state: _ConnState, request: Request, items: list, delay: float) -> None:
        if delay:
            await asyncio.sleep(delay)
        for item in items:
            if item.delay:
                await asyncio.sleep(item.delay)
            self._answer(state, request, [item])

    def _answer(self, state: _ConnState, request: Request, items: list) -> None:
        for item in items:
            if isinstance(item, Reply):
                text = item.text(request.request_id, request.oprn)
                with self._cond:
                    if self._behaviour["hold_replies"]:
                        rid = item.request_id if item.request_id is not None else request.request_id
                        self._held.append(_Held(state, rid, text))
                        self._cond.notify_all()
                        continue
                item = Raw(text)
            if state.open:
                self._enqueue_nowait(state, item)


def _remove_folder(folder: str, owner: int) -> None:
    """Removes the folder in the process that made it: a forked child leaves it to its parent."""
    if os.getpid() == owner:
        shutil.rmtree(folder, ignore_errors=True)


def _split_frame(text: str) -> tuple:
    """Header and body: the first two JSON values of the text."""
    try:
        header, end = _decoder.raw_decode(text)
    except ValueError:
        return None, None
    rest = text[end:].lstrip()
    try:
        body, _ = _decoder.raw_decode(rest)
    except ValueError:
        body = None
    return header, body
