"""Outgoing frame items: what the gateway can send on a connection.

A scripted answer, a push or a control command is turned into a list of
items. Plain ``dict``/``list``/``str`` values stand for a reply body; the
classes below give full control over one frame or one connection action.
"""

from __future__ import annotations

import base64
import json
import struct
from dataclasses import dataclass, field
from typing import Any, Optional, Union

Body = Union[dict, list, str]

OP_TEXT = 0x1
OP_BINARY = 0x2
OP_CLOSE = 0x8
OP_PING = 0x9
OP_PONG = 0xA


def dumps(value: Any) -> str:
    """Compact JSON, keys in the order given, non-ASCII kept as UTF-8."""
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def to_text(value: Any) -> str:
    """A str is taken as ready-made JSON text, anything else is encoded."""
    return value if isinstance(value, str) else dumps(value)


def encode_ws_frame(opcode: int, payload: bytes, fin: bool = True, rsv: int = 0) -> bytes:
    """One unmasked server-to-client WebSocket frame, built by hand."""
    first = (0x80 if fin else 0) | ((rsv & 0x7) << 4) | (opcode & 0xF)
    n = len(payload)
    if n < 126:
        head = struct.pack("!BB", first, n)
    elif n < 1 << 16:
        head = struct.pack("!BBH", first, 126, n)
    else:
        head = struct.pack("!BBQ", first, 127, n)
    return head + payload


@dataclass
class Reply:
    """A reply frame: reply header immediately followed by the body.

    ``request_id``/``oprn`` default to those of the request being answered.
    ``header`` replaces the whole header (dict, or raw text sent as is);
    ``header_extra`` adds or overrides members of the default header.
    """

    body: Body = field(default_factory=dict)
    request_id: Optional[str] = None
    oprn: Optional[str] = None
    header: Optional[Union[dict, str]] = None
    header_extra: Optional[dict] = None
    delay: float = 0.0

    def text(self, request_id: Optional[str] = None, oprn: Optional[str] = None) -> str:
        rid = self.request_id if self.request_id is not None else request_id
        op = self.oprn if self.oprn is not None else oprn
        if self.header is not None:
            header: Any = self.header
        else:
            header = {"Z": 0, "_code": 0}
            if op is not None:
                header["_oprn"] = op
            header["_requestID"] = rid
            if self.header_extra:
                header.update(self.header_extra)
        return to_text(header) + to_text(self.body)


@dataclass
class Notice:
    """A pushed notice; ``topic`` is the last dot-separated part of ``_t``.

    A topic containing a dot is used as the whole ``_t``.
    """

    topic: str
    body: Body = field(default_factory=dict)
    header: Optional[Union[dict, str]] = None
    header_extra: Optional[dict] = None
    delay: float = 0.0

    def text(self) -> str:
        if self.header is not None:
            header: Any = self.header
        else:
            subject = self.topic if "." in self.topic else "TASP." + self.topic
            header = {"U": "U0001", "_c": "C0001", "_t": subject}
            if self.header_extra:
                header.update(self.header_extra)
        return to_text(header) + to_text(self.body)


@dataclass
class System:
    """A system message: header with ``_c``, ``_t``, ``Z``, ``_code``, ``_time``."""

    body: Body = field(default_factory=dict)
    header: Optional[Union[dict, str]] = None
    header_extra: Optional[dict] = None
    delay: float = 0.0

    def text(self) -> str:
        if self.header is not None:
            header: Any = self.header
        else:
            header = {"Z": 0, "_c": "C0001", "_code": 0, "_t": "TASP.SYSTEM", "_time": "120000"}
            if self.header_extra:
                header.update(self.header_extra)
        return to_text(header) + to_text(self.body)


@dataclass
class Raw:
    """One data frame with exactly this payload.

    ``str`` goes out as a text frame through the WebSocket library; ``bytes``
    with ``binary=False`` is written by hand as a text frame, so the payload
    may be invalid UTF-8; ``binary=True`` sends a binary frame.
    """

    data: Union[str, bytes]
    binary: bool = False
    delay: float = 0.0


@dataclass
class Wire:
    """Arbitrary bytes written straight onto the connection's stream."""

    data: bytes
    delay: float = 0.0


@dataclass
class Action:
    """A connection action: ``close`` (close handshake), ``close_keep_open``
    (the client is no longer read, a Close frame goes out, and TCP, and TLS
    without close_notify, stay open), ``reset``
    (TCP RST, no close frame) or ``drop`` (TCP FIN, no close frame)."""

    kind: str
    code: int = 1000
    reason: str = ""
    delay: float = 0.0

    def __post_init__(self) -> None:
        if self.kind not in ("close", "close_keep_open", "reset", "drop"):
            raise ValueError(f"unknown action {self.kind!r}")


Item = Union[Reply, Notice, System, Raw, Wire, Action]
ITEM_TYPES = (Reply, Notice, System, Raw, Wire, Action)


def normalize(result: Any) -> list:
    """Turn a scripted answer into a list of items (``None`` -> no frame)."""
    if result is None:
        return []
    if isinstance(result, (list, tuple)):
        out = []
        for element in result:
            out.extend(normalize(element))
        return out
    if isinstance(result, ITEM_TYPES):
        return [result]
    if isinstance(result, (dict, str)):
        return [Reply(result)]
    raise TypeError(f"cannot send {type(result).__name__} as a frame")


def _payload(d: dict) -> Union[str, bytes]:
    if "text" in d:
        return d["text"]
    if "base64" in d:
        return base64.b64decode(d["base64"])
    if "hex" in d:
        return bytes.fromhex(d["hex"])
    raise ValueError("payload needs one of text, base64, hex")


def _body(d: dict, default: Any = None) -> Body:
    if "body_text" in d:
        return d["body_text"]
    if "body" in d:
        return d["body"]
    return {} if default is None else default


def item_from_json(d: dict) -> Item:
    """Build an item from its JSON form (used by the control channel).

    {"type":"reply","body":{..}|"body_text":"..","request_id":..,"oprn":..,"header":..,"header_extra":..}
    {"type":"notice","topic":"XBFTXORD","body":..,"header":..,"header_extra":..}
    {"type":"system","body":..}
    {"type":"raw","text":".."|"base64":".."|"hex":"..","binary":false}
    {"type":"wire","base64":".."|"hex":".."}
    {"type":"action","action":"close|reset|drop","code":1000,"reason":""}
    Every item takes an optional "delay" in seconds.
    """
    kind = d.get("type", "reply")
    delay = float(d.get("delay", 0.0))
    if kind == "reply":
        return Reply(
            _body(d),
            request_id=d.get("request_id"),
            oprn=d.get("oprn"),
            header=d.get("header_text", d.get("header")),
            header_extra=d.get("header_extra"),
            delay=delay,
        )
    if kind == "notice":
        return Notice(
            d["topic"],
            _body(d),
            header=d.get("header_text", d.get("header")),
            header_extra=d.get("header_extra"),
            delay=delay,
        )
    if kind == "system":
        return System(
            _body(d),
            header=d.get("header_text", d.get("header")),
            header_extra=d.get("header_extra"),
            delay=delay,
        )
    if kind == "raw":
        return Raw(_payload(d), binary=bool(d.get("binary", False)), delay=delay)
    if kind == "wire":
        data = _payload(d)
        return Wire(data.encode() if isinstance(data, str) else data, delay=delay)
    if kind == "action":
        return Action(d["action"], code=int(d.get("code", 1000)), reason=d.get("reason", ""), delay=delay)
    raise ValueError(f"unknown item type {kind!r}")
