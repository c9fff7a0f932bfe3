"""Mock of the broker's trading gateway for tests: see README.md."""

from .items import Action, Notice, Raw, Reply, System, Wire, encode_ws_frame
from .server import (
    DEFAULT_PATH,
    DEFAULT_REPLY_BODY,
    Gateway,
    GatewayError,
    Handshake,
    NoConnectionError,
    Received,
    Request,
)
from .tlsutil import client_context

__all__ = [
    "Action",
    "DEFAULT_PATH",
    "DEFAULT_REPLY_BODY",
    "Gateway",
    "GatewayError",
    "Handshake",
    "NoConnectionError",
    "Notice",
    "Raw",
    "Received",
    "Reply",
    "Request",
    "System",
    "Wire",
    "client_context",
    "encode_ws_frame",
]
