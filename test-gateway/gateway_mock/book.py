"""An order book that answers the stock order operations and queries by kind.

One book serves the gateway's current session and starts empty at each login. A place
adds an order (its reply and an order notice), a change of price or quantity changes it
and a cancel cancels it (a change notice with the operation's code as `_oxtp`), a batch
answers one record per entry, `fill()` pushes a fill of a booked order, and the order,
fill and batch queries list what the book holds. Requests it does not know go to the
answer it was given as `fallback`.

    book = OrderBook.install(gw)        # gw's default answer becomes the book's
    ...
    book.fill("00000000101", 1000)      # a fill notice for that order
"""

from __future__ import annotations

import copy
import itertools
import threading
import time
from typing import Any, Callable, Optional

from .items import Notice, Reply

ORDER_TOPIC = "XBFTXORD"
FILL_TOPIC = "XBFTXFIL"

# Operation codes (`_oxtp`) as the gateway writes them on order records and notices.
NEW, BATCH_NEW, MODIFY_PRICE, MODIFY_QUANTITY, CANCEL = 0, 10, 15, 20, 30
BATCH_DETAIL, BATCH_LIST = "100", "120"
# Order states (`txst`): working, cancelled, fully filled.
WORKING, CANCELLED, FILLED = 10, 30, 50

NOTICE_TEXT = {NEW: "委託成功", BATCH_NEW: "委託成功", MODIFY_PRICE: "改價成功", MODIFY_QUANTITY: "改量成功",
               CANCEL: "刪單成功"}
NO_ORDER = "查無此委託"
NOT_WORKING = "此委託已無法刪改"
BAD_QUANTITY = "改量後數量須小於原數量且不小於成交數量"
UNKNOWN_OPERATION = "不支援的委託功能"


def status(count: int = 0, code: int = 0, cause: str = "") -> dict:
    now = time.localtime()
    return {"TAStatus": {"cause": cause, "code": code, "count": count, "date": time.strftime("%Y%m%d", now),
                         "erro": "0", "time": time.strftime("%H%M%S", now)}}


def _int(value: Any, default: int = 0) -> int:
    try:
        return int(value)
    except (TypeError, ValueError):
        return default


def _price(value: Any) -> Optional[float]:
    try:
        return float(value)
    except (TypeError, ValueError):
        return None


def _clock() -> str:
    now = time.time()
    return time.strftime("%H%M%S", time.localtime(now)) + f"{int(now * 1000) % 1000:03d}"


def _brief(record: dict) -> dict:
    """A copy of a booked order without its change history, as replies and notices carry it."""
    return {k: v for k, v in record.items() if k != "XBFTXSTTS"}


def _entries(body: dict, key: str) -> list:
    """The numbers of a batch's entries: 1, 2, ... as long as `<key><n>` is there."""
    return list(itertools.takewhile(lambda n: f"{key}{n}" in body, itertools.count(1)))


class OrderBook:
    def __init__(self, gateway=None, fallback: Any = None) -> None:
        self.gateway = gateway
        self.fallback = fallback
        self._lock = threading.Lock()
        self._numbers = itertools.count(101)
        self._orders: dict = {}  # sequence number -> wire record, in order of placing
        self._fills: list = []
        self._batches: list = []  # (batch record, sequence numbers of its orders)

    @classmethod
    def install(cls, gw) -> "OrderBook":
        """A book answering on gw in front of gw's current default answer; kept as gw.book."""
        book = cls(gw, gw.default_reply)
        gw.set_default_reply(book.answer)
        gw.book = book
        return book

    def reset(self) -> None:
        with self._lock:
            self._orders.clear()
            self._fills.clear()
            self._batches.clear()

    # ------------------------------------------------------------- what it holds

    def orders(self) -> list:
        """The booked orders as the order queries list them, change histories included."""
        with self._lock:
            return copy.deepcopy(list(self._orders.values()))

    def order(self, seq_no: str) -> dict:
        with self._lock:
            return copy.deepcopy(self._orders[seq_no])

    def fills(self) -> list:
        with self._lock:
            return [dict(f) for f in self._fills]

    # ------------------------------------------------------------- answers

    def answer(self, header: dict, body: Any) -> Any:
        """The answer to one request: by the book, or by the fallback."""
        oprn = header.get("_oprn") if isinstance(header, dict) else None
        handler: Optional[Callable] = {
            "AthMFAAUTHN": self._login,
            "SetXBFTXOrd": self._single,
            "BatXBFTXOrd": self._batch,
            "GetXBFTXOrd": self._order_query,
            "GetXBFTXFIL": self._fill_query,
        }.get(oprn)
        if handler is not None and isinstance(body, dict):
            answer = handler(header, body)
            if answer is not None:
                return answer
        fallback = self.fallback
        return fallback(header, body) if callable(fallback) else fallback

    def _login(self, header: dict, body: dict) -> None:
        self.reset()  # a new session; the login itself is answered by the fallback
        return None

    def _single(self, header: dict, body: dict) -> list:
        code = _int(body.get("_oxtp"), -1)
        with self._lock:
            if code == NEW:
                record = self._place(body, "", NEW)
            elif code in (MODIFY_PRICE, MODIFY_QUANTITY, CANCEL):
                record = self._change(code, body.get("txse"), body, "")
            else:
                record = UNKNOWN_OPERATION
        if isinstance(record, str):
            return [Reply(status(code=1, cause=record))]
        return [Reply({**status(1), ORDER_TOPIC: record}), self._notice(record)]

    def _batch(self, header: dict, body: dict) -> Any:
        code = str(body.get("_oxtp", ""))
        with self._lock:
            if code == BATCH_LIST:
                batches = [dict(b) for b, _ in self._batches]
                return {**status(len(batches)), "XBFTXORDS": {"XBFTXORDS": batches}}
            if code == BATCH_DETAIL:
                seqs = next((s for b, s in self._batches if b["txse"] == body.get("txse")), [])
                return self._list([_brief(self._orders[s]) for s in seqs])
            if _int(code, -1) == BATCH_NEW:
                records = [self._place(body, str(n), BATCH_NEW) for n in _entries(body, "symb")]
                batch = {"_oxtp": BATCH_NEW, "date": self._today(), "comp": _int(body.get("comp")),
                         "sett": str(body.get("sett", "")), "txse": f"{len(self._batches) + 1:04d}"}
                self._batches.append((batch, [r["txse"] for r in records]))
            elif _int(code, -1) in (MODIFY_PRICE, MODIFY_QUANTITY, CANCEL):
                records = [self._change(int(code), body[f"txse{n}"], body, str(n)) for n in _entries(body, "txse")]
            else:
                return Reply(status(code=1, cause=UNKNOWN_OPERATION))
        done = [r for r in records if isinstance(r, dict)]
        failed = [r for r in records if isinstance(r, str)]
        if not done:  # the gateway lists nothing and says why
            return Reply(status(code=1, cause=failed[0] if failed else NO_ORDER))
        return [Reply({**status(len(done)), "XBFTXORDS": {"XBFTXORDS": done}})] + [self._notice(r) for r in done]

    def _order_query(self, header: dict, body: dict) -> dict:
        with self._lock:
            verbose = str(body.get("_verb", "")) == "1"  # with the change histories
            return self._list([copy.deepcopy(r) if verbose else _brief(r) for r in self._orders.values()])

    def _fill_query(self, header: dict, body: dict) -> dict:
        with self._lock:
            return {**status(len(self._fills)), "XBFTXFILS": {"XBFTXFILS": [dict(f) for f in self._fills]}}

    @staticmethod
    def _list(records: list) -> dict:
        return {**status(len(records)), "XBFTXORDS": {"XBFTXORDS": records}}

    # ------------------------------------------------------------- changes of the book

    @staticmethod
    def _today() -> str:
        return time.strftime("%Y%m%d")

    def _place(self, body: dict, n: str, code: int) -> dict:
        seq_no = f"{next(self._numbers):011d}"
        quantity = _int(body.get("txsh" + n))
        record = {
            "_oxtp": code, "asty": 0, "clor": body.get("clor" + n), "comm": f"x{int(seq_no) % 10000:04d}",
            "comp": _int(body.get("comp")), "date": self._today(), "domn": 1, "lino": _int(body.get("lino" + n)),
            "losh": _int(body.get("losh" + n)), "mark": "TSE", "sess": _int(body.get("sess" + n)),
            "sett": str(body.get("sett", "")), "symb": body.get("symb" + n), "txcn": _int(body.get("txcn" + n)),
            "txem": 0, "txen": NOTICE_TEXT[code], "txex": 0, "txpr": _price(body.get("txpr" + n)),
            "txpt": _int(body.get("txpt" + n)), "txse": seq_no, "txsh": quantity, "txst": WORKING,
            "txtm": _clock(), "txtr": _int(body.get("txtr" + n)), "txun": 1000, "txvp": _price(body.get("txpr" + n)),
            "txvs": quantity, "XBFTXSTTS": {"XBFTXSTTS": []},
        }
        if record["clor"] is None:
            del record["clor"]
        self._orders[seq_no] = record
        return _brief(record)

    def _change(self, code: int, seq_no: Any, body: dict, n: str) -> Any:
        """The changed record, or why the order cannot be changed."""
        record = self._orders.get(seq_no)
        if record is None:
            return NO_ORDER
        if record["txst"] != WORKING:
            return NOT_WORKING
        before_qty, before_price = record["txvs"], record["txvp"]
        change = {"tttp": code, "tttm": _clock(), "ttov": before_qty, "ttva": before_qty, "ttor": before_price,
                  "ttra": before_price}
        if code == MODIFY_PRICE:
            price_type = body.get("ttpt" + n)
            new_price = _price(body.get("ttra" + n))
            record["txvp"] = new_price if new_price is not None else record["txvp"]
            record["ttpt"] = _int(price_type, record["txpt"])
            change["ttra"] = record["txvp"]
        elif code == MODIFY_QUANTITY:
            quantity = _int(body.get("ttva" + n), -1)
            if not record["txex"] <= quantity < before_qty:
                return BAD_QUANTITY
            record["txvs"] = change["ttva"] = quantity
        else:
            record["txst"] = CANCELLED
            record["txvs"] = change["ttva"] = record["txex"]
        record.update(_oxtp=code, txen=NOTICE_TEXT[code], ttov=before_qty, ttor=before_price, tttm=change["tttm"])
        record["XBFTXSTTS"]["XBFTXSTTS"].append(change)
        return _brief(record)

    def fill(self, seq_no: str, quantity: Optional[int] = None, price: Optional[float] = None,
             conn: Any = None) -> dict:
        """Fills part or all (the default) of a working order and pushes the fill notice;
        returns the fill record."""
        with self._lock:
            record = self._orders.get(seq_no)
            if record is None:
                raise KeyError(f"no booked order {seq_no!r}")
            open_qty = record["txvs"] - record["txex"]
            quantity = open_qty if quantity is None else quantity
            if record["txst"] != WORKING or not 0 < quantity <= open_qty:
                raise ValueError(f"order {seq_no} cannot fill {quantity} (open {open_qty}, state {record['txst']})")
            price = record["txvp"] if price is None else price
            record["txex"] += quantity
            record["txem"] += round(quantity * (price or 0))
            if record["txex"] == record["txvs"]:
                record["txst"] = FILLED
            filled = [f for f in self._fills if f["txse"] == seq_no] + [{"agsh": quantity, "fxpr": price}]
            total = sum(f["agsh"] for f in filled)
            fill = {
                "agpr": round(sum(f["agsh"] * (f["fxpr"] or 0) for f in filled) / total, 4), "agsh": quantity,
                "comm": record["comm"], "comp": record["comp"], "date": record["date"],
                "fxpr": price, "fxse": f"F{len(self._fills) + 1:05d}", "fxtm": _clock(), "losh": record["losh"],
                "sett": record["sett"], "symb": record["symb"], "tten": "成交", "txse": seq_no, "txtr": record["txtr"],
            }
            if "clor" in record:
                fill["clor"] = record["clor"]
            self._fills.append(fill)
        if self.gateway is not None:
            self.gateway.push_notice(FILL_TOPIC, fill, conn=conn)
        return dict(fill)

    @staticmethod
    def _notice(record: dict) -> Notice:
        return Notice(ORDER_TOPIC, record)
