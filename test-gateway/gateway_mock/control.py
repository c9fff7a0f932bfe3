"""Control channel: newline-delimited JSON commands over a loopback TCP
socket, one JSON line answered per command line.

Every command is {"cmd": NAME, ...}; the answer is {"ok": true, ...} or
{"ok": false, "error": TEXT}. An "id" member of a command is echoed back.
"""

from __future__ import annotations

import asyncio
import base64
import json
from typing import TYPE_CHECKING, Any, Callable

from .book import OrderBook
from .errors import GatewayError
from .items import Reply, item_from_json
from .rest import RestAnswer

if TYPE_CHECKING:  # the server owns its control channel; this module never imports it
    from .server import Gateway


def _answer_of(args: dict) -> Any:
    """The answer described by a script_reply/default_reply command."""
    if args.get("none"):
        return None
    if "frames" in args:
        return [item_from_json(d) for d in args["frames"]]
    if "body_text" in args or "body" in args:
        d = dict(args)
        d["type"] = "reply"
        return item_from_json(d)
    raise ValueError("give one of body, body_text, frames or none")


def _frame_json(data: Any) -> Any:
    if isinstance(data, bytes):
        return {"binary": True, "base64": base64.b64encode(data).decode("ascii")}
    return data


def _timeout(args: dict) -> float:
    return float(args.get("timeout", 5.0))


def _conn(args: dict) -> Any:
    return args.get("conn")


def _items(args: dict, kind: str) -> list:
    d = dict(args)
    d["type"] = kind
    return [item_from_json(d)]


def _cmd_script_reply(gw: Gateway, a: dict) -> dict:
    gw.script_reply(a["oprn"], _answer_of(a), once=bool(a.get("once", False)))
    return {}


def _cmd_default_reply(gw: Gateway, a: dict) -> dict:
    if a.get("reset"):
        gw.set_default_reply()
    else:
        gw.set_default_reply(_answer_of(a))
    return {}


def _cmd_push_reply(gw: Gateway, a: dict) -> dict:
    d = dict(a)
    d["type"] = "reply"
    item = item_from_json(d)
    if not isinstance(item, Reply) or (item.request_id is None and item.header is None):
        raise ValueError("push_reply needs request_id")
    return {"sent": gw.send([item], _conn(a))}


def _cmd_release(gw: Gateway, a: dict) -> dict:
    return {"released": gw.release_replies(a.get("order"))}


def _cmd_redirect(gw: Gateway, a: dict) -> dict:
    gw.add_redirect(a.get("path", gw.path), a.get("location"), int(a.get("status", 302)), a.get("scheme"), a.get("times"))
    return {}


def _cmd_redirect_chain(gw: Gateway, a: dict) -> dict:
    url = gw.redirect_chain(
        int(a["hops"]), int(a.get("status", 302)), a.get("target"), a.get("scheme"), a.get("prefix", "/hop/")
    )
    return {"url": url}


def _cmd_refuse(gw: Gateway, a: dict) -> dict:
    gw.refuse(int(a.get("status", 403)), a.get("path"), a.get("body", ""), a.get("scheme"), a.get("times"))
    return {}


def _cmd_frames(gw: Gateway, a: dict) -> dict:
    frames = gw.frames_of(int(a["conn"])) if a.get("conn") is not None else gw.frames
    return {"frames": [_frame_json(f) for f in frames]}


def _cmd_requests(gw: Gateway, a: dict) -> dict:
    oprn = a.get("oprn")
    return {"requests": [r.as_dict() for r in gw.requests if oprn is None or r.oprn == oprn]}


def _cmd_wait_frames(gw: Gateway, a: dict) -> dict:
    frames = gw.wait_for_frames(int(a.get("count", 1)), _timeout(a))
    return {"frames": [_frame_json(f) for f in frames]}


def _cmd_wait_request(gw: Gateway, a: dict) -> dict:
    request = gw.wait_for_request(a.get("oprn"), _timeout(a), int(a.get("nth", 1)))
    return {"request": request.as_dict()}


def _rest(gw: Gateway):
    if gw.rest is None:
        raise GatewayError("no REST stub without a wss listener")
    return gw.rest


def _cmd_rest_reply(gw: Gateway, a: dict) -> dict:
    _rest(gw).script(RestAnswer.from_json(a), once=bool(a.get("once", False)))
    return {}


def _book(gw: Gateway) -> OrderBook:
    book = getattr(gw, "book", None)
    if book is None:
        raise GatewayError("no order book: send the command book first")
    return book


def _cmd_book(gw: Gateway, a: dict) -> dict:
    if getattr(gw, "book", None) is None:
        OrderBook.install(gw)
    return {}


def _cmd_fill(gw: Gateway, a: dict) -> dict:
    quantity = a.get("quantity")
    fill = _book(gw).fill(str(a["seq_no"]), None if quantity is None else int(quantity), a.get("price"), conn=_conn(a))
    return {"fill": fill}


def _cmd_shutdown(gw: Gateway, a: dict) -> dict:
    if gw.on_shutdown is None:
        raise GatewayError("shutdown is not available here")
    gw.on_shutdown()
    return {}


COMMANDS: dict = {
    "ping": lambda gw, a: {},
    "info": lambda gw, a: gw.info(),
    "script_reply": _cmd_script_reply,
    "default_reply": _cmd_default_reply,
    "clear_scripts": lambda gw, a: gw.clear_scripts() or {},
    "push_notice": lambda gw, a: {"sent": gw.send(_items(a, "notice"), _conn(a))},
    "push_notices": lambda gw, a: {
        "sent": gw.push_notices(a["topic"], a.get("body", {}), int(a["count"]), a.get("header_extra"), conn=_conn(a))
    },
    "push_system": lambda gw, a: {"sent": gw.send(_items(a, "system"), _conn(a))},
    "push_reply": _cmd_push_reply,
    "push_raw": lambda gw, a: {"sent": gw.send(_items(a, "raw"), _conn(a))},
    "push_wire": lambda gw, a: {"sent": gw.send(_items(a, "wire"), _conn(a))},
    "send": lambda gw, a: {"sent": gw.send([item_from_json(d) for d in a["items"]], _conn(a))},
    "behaviour": lambda gw, a: {
        "behaviour": gw.set_behaviour(**{k: v for k, v in a.items() if k not in ("cmd", "id")})
    },
    "held": lambda gw, a: {"held": gw.held_replies()},
    "release": _cmd_release,
    "drop_held": lambda gw, a: {"dropped": gw.drop_held()},
    "close": lambda gw, a: {"sent": gw.close_connection(int(a.get("code", 1000)), a.get("reason", ""), _conn(a))},
    "close_keep_open": lambda gw, a: {
        "sent": gw.close_keep_open(int(a.get("code", 1000)), a.get("reason", ""), _conn(a))
    },
    "stall": lambda gw, a: {"sent": gw.stall(a.get("texts", []), float(a.get("every", 0.1)), _conn(a),
                                             a.get("flood", "ping"))},
    "reset": lambda gw, a: {"sent": gw.reset_connection(_conn(a))},
    "drop": lambda gw, a: {"sent": gw.drop_connection(_conn(a))},
    "redirect": _cmd_redirect,
    "redirect_chain": _cmd_redirect_chain,
    "redirect_to_plain": lambda gw, a: gw.redirect_to_plain(int(a.get("status", 302)), a.get("times")) or {},
    "refuse": _cmd_refuse,
    "clear_routes": lambda gw, a: gw.clear_routes() or {},
    "frames": _cmd_frames,
    "requests": _cmd_requests,
    "handshakes": lambda gw, a: {"handshakes": [h.as_dict() for h in gw.handshakes]},
    "stats": lambda gw, a: gw.stats(),
    "connection": lambda gw, a: {"connection": gw.connection(a.get("conn"))},
    "errors": lambda gw, a: {"errors": gw.errors},
    "wait_frames": _cmd_wait_frames,
    "wait_request": _cmd_wait_request,
    "wait_connection": lambda gw, a: {"conn": gw.wait_for_connection(int(a.get("count", 1)), _timeout(a))},
    "wait_pings": lambda gw, a: gw.wait_for_pings(int(a.get("count", 1)), _timeout(a)) or {},
    "wait_close_frames": lambda gw, a: gw.wait_for_close_frames(int(a.get("count", 1)), _timeout(a)) or {},
    "wait_held": lambda gw, a: {"held": gw.wait_for_held(int(a.get("count", 1)), _timeout(a))},
    "wait_disconnect": lambda gw, a: {"connection": gw.wait_for_disconnect(a.get("conn"), _timeout(a))},
    "clear": lambda gw, a: gw.clear() or {},
    "rest_reply": _cmd_rest_reply,
    "rest_requests": lambda gw, a: {
        # "answered": wait until every answer has ended (and so has its "sent" count)
        "requests": _rest(gw).answered_requests(_timeout(a)) if a.get("answered") else _rest(gw).requests
    },
    "book": _cmd_book,
    "book_orders": lambda gw, a: {"orders": _book(gw).orders(), "fills": _book(gw).fills()},
    "fill": _cmd_fill,
    "shutdown": _cmd_shutdown,
}


def execute(gw: Gateway, line: str) -> dict:
    """Run one command line; never raises."""
    ident = None
    try:
        command = json.loads(line)
        if not isinstance(command, dict):
            raise ValueError("a command is a JSON object")
        ident = command.get("id")
        name = command.get("cmd")
        handler: Callable = COMMANDS.get(name)
        if handler is None:
            raise ValueError(f"unknown command {name!r}")
        answer = {"ok": True}
        answer.update(handler(gw, command) or {})
    except Exception as exc:
        answer = {"ok": False, "error": f"{type(exc).__name__}: {exc}"}
    if ident is not None:
        answer["id"] = ident
    return answer


async def start_control_server(gw: Gateway, host: str, port: int) -> asyncio.AbstractServer:
    loop = asyncio.get_running_loop()

    async def session(reader: asyncio.StreamReader, writer: asyncio.StreamWriter) -> None:
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                if not line.strip():
                    continue
                # Commands block on the gateway's lock and waits: run them off the loop.
                answer = await loop.run_in_executor(None, execute, gw, line.decode("utf-8"))
                writer.write(json.dumps(answer, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n")
                await writer.drain()
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        except asyncio.CancelledError:
            # Only happens when the gateway stops; end the session quietly.
            pass
        finally:
            writer.close()

    return await asyncio.start_server(session, host, port, limit=64 * 1024 * 1024)
