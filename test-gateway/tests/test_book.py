"""The order book: answers by kind, refusals, batches, fills, the queries, and its control commands."""
import json
import os
import subprocess
import sys

import pytest

from gateway_mock import Notice, Reply
from gateway_mock.book import BAD_QUANTITY, NO_ORDER, NOT_WORKING, UNKNOWN_OPERATION, OrderBook
from gateway_mock.control import execute

ACCOUNT = {"comp": "6460", "sett": "0012345", "domn": "1", "sbdm": "0", "_json": 1}
ORDER = {**ACCOUNT, "_oxtp": "0", "lino": "0", "losh": "1", "symb": "2881", "txcn": "0", "txpr": "66",
         "txpt": "0", "txsh": 2000, "txtr": "0", "clor": "morning"}
FALLBACK = {"fallback": True}


def ask(book, oprn, body):
    return book.answer({"_oprn": oprn, "_requestID": "1"}, body)


def reply_and_notices(items):
    """The reply body and the bodies of the order notices after it."""
    assert isinstance(items[0], Reply) and all(isinstance(n, Notice) and n.topic == "XBFTXORD" for n in items[1:])
    return items[0].body, [n.body for n in items[1:]]


def place(book, **changes):
    body, [notice] = reply_and_notices(ask(book, "SetXBFTXOrd", {**ORDER, **changes}))
    assert body["XBFTXORD"] == notice
    return notice


def refusal(answer):
    items = answer if isinstance(answer, list) else [answer]
    assert len(items) == 1 and isinstance(items[0], Reply)
    status = items[0].body["TAStatus"]
    return status["code"], status["cause"]


@pytest.fixture
def book():
    return OrderBook(fallback=FALLBACK)


def test_a_place_books_a_working_order_and_sends_its_notice(book):
    order = place(book)
    assert {k: order[k] for k in ("_oxtp", "txst", "symb", "txsh", "txvs", "txpr", "txvp", "losh", "sess", "clor",
                                  "comp", "sett", "txen")} == {
        "_oxtp": 0, "txst": 10, "symb": "2881", "txsh": 2000, "txvs": 2000, "txpr": 66.0, "txvp": 66.0, "losh": 1,
        "sess": 0, "clor": "morning", "comp": 6460, "sett": "0012345", "txen": "委託成功"}
    second = place(book, symb="2330")
    assert (second["txse"] > order["txse"], second["comm"] != order["comm"]) == (True, True)
    assert [o["txse"] for o in book.orders()] == [order["txse"], second["txse"]]


@pytest.mark.parametrize("code, keys, expected", [
    ("15", {"ttra": "65.5", "ttpt": "0"}, {"_oxtp": 15, "txst": 10, "txvp": 65.5, "ttor": 66.0, "txvs": 2000,
                                          "ttov": 2000, "ttpt": 0, "txen": "改價成功"}),
    ("20", {"ttva": 1000}, {"_oxtp": 20, "txst": 10, "txvp": 66.0, "txvs": 1000, "ttov": 2000, "txen": "改量成功"}),
    ("30", {}, {"_oxtp": 30, "txst": 30, "txvs": 0, "ttov": 2000, "txen": "刪單成功"}),
])
def test_a_change_changes_the_booked_order_and_sends_a_change_notice(book, code, keys, expected):
    order = place(book)
    change = {**ACCOUNT, "_oxtp": code, "txse": order["txse"], "comm": order["comm"], "date": order["date"],
              "asty": "1", "symb": "2881", **keys}
    body, [notice] = reply_and_notices(ask(book, "SetXBFTXOrd", change))
    assert body["XBFTXORD"] == notice
    assert {k: notice[k] for k in expected} == expected
    assert (notice["txsh"], notice["txpr"]) == (2000, 66.0)  # what was ordered stays
    [history] = book.order(order["txse"])["XBFTXSTTS"]["XBFTXSTTS"]
    assert (history["tttp"], history["ttov"]) == (int(code), 2000)


@pytest.mark.parametrize("steps, cause", [
    ([("30", "other", {})], NO_ORDER),
    ([("30", None, {}), ("15", None, {"ttra": "60"})], NOT_WORKING),
    ([("20", None, {"ttva": 3000})], BAD_QUANTITY),  # more than ordered
    ([("20", None, {"ttva": 2000})], BAD_QUANTITY),  # no change
    ([("99", None, {})], UNKNOWN_OPERATION),
])
def test_changes_the_book_cannot_make_are_refused_with_a_cause(book, steps, cause):
    order = place(book)
    answers = [ask(book, "SetXBFTXOrd", {**ACCOUNT, "_oxtp": code, "txse": seq or order["txse"], **keys})
               for code, seq, keys in steps]
    assert refusal(answers[-1]) == (1, cause)
    assert book.order(order["txse"])["txvs"] in (0, 2000)


def test_a_batch_answers_one_record_per_entry_and_is_listed(book):
    entries = [("2881", 1000, "66"), ("2330", 2000, "580"), ("2317", 1000, "100")]
    batch = {**ACCOUNT, "_oxtp": "10"}
    for n, (symbol, quantity, price) in enumerate(entries, 1):
        batch.update({f"symb{n}": symbol, f"txsh{n}": quantity, f"txpr{n}": price, f"losh{n}": "1", f"lino{n}": "0",
                      f"sess{n}": "0", f"txpt{n}": "0", f"txcn{n}": "0", f"txtr{n}": "0"})
    body, notices = reply_and_notices(ask(book, "BatXBFTXOrd", batch))
    placed = body["XBFTXORDS"]["XBFTXORDS"]
    assert placed == notices
    assert [(o["symb"], o["txsh"], o["txpr"], o["_oxtp"]) for o in placed] == [
        (s, q, float(p), 10) for s, q, p in entries]
    [listed] = ask(book, "BatXBFTXOrd", {**ACCOUNT, "_oxtp": "120", "date": "x"})["XBFTXORDS"]["XBFTXORDS"]
    assert (listed["_oxtp"], listed["comp"], listed["sett"]) == (10, 6460, "0012345")
    detail = ask(book, "BatXBFTXOrd", {**ACCOUNT, "_oxtp": "100", "txse": listed["txse"]})
    assert [o["txse"] for o in detail["XBFTXORDS"]["XBFTXORDS"]] == [o["txse"] for o in placed]

    # A batch change lists the entries it made; an unknown one is left out.
    cancel = {**ACCOUNT, "_oxtp": "30", "txse1": placed[0]["txse"], "txse2": "unknown", "txse3": placed[2]["txse"]}
    body, notices = reply_and_notices(ask(book, "BatXBFTXOrd", cancel))
    assert [(o["txse"], o["txst"]) for o in body["XBFTXORDS"]["XBFTXORDS"]] == [
        (placed[0]["txse"], 30), (placed[2]["txse"], 30)]
    assert refusal(ask(book, "BatXBFTXOrd", {**ACCOUNT, "_oxtp": "20", "txse1": "unknown", "ttva1": 0})) == (1, NO_ORDER)


class PushRecorder:
    """Stands in for the gateway: the book's default answer and the notices it pushes."""

    def __init__(self):
        self.default_reply, self.pushed = FALLBACK, []

    def set_default_reply(self, answer):
        self.default_reply = answer

    def push_notice(self, topic, body, conn=None):
        self.pushed.append((topic, body))
        return 1


def test_fills_push_their_notice_and_the_queries_list_the_book():
    gw = PushRecorder()
    book = OrderBook.install(gw)
    assert (gw.book, gw.default_reply) == (book, book.answer)
    order = place(book)
    first = book.fill(order["txse"], 500, 65.0)
    second = book.fill(order["txse"])  # the rest, at the order's price
    assert gw.pushed == [("XBFTXFIL", first), ("XBFTXFIL", second)]
    assert [(f["agsh"], f["fxpr"], f["txse"], f["comm"], f["clor"]) for f in (first, second)] == [
        (500, 65.0, order["txse"], order["comm"], "morning"), (1500, 66.0, order["txse"], order["comm"], "morning")]
    assert second["agpr"] == pytest.approx((500 * 65 + 1500 * 66) / 2000)
    booked = book.order(order["txse"])
    assert (booked["txex"], booked["txem"], booked["txst"]) == (2000, 131500, 50)
    with pytest.raises(ValueError):
        book.fill(order["txse"], 1)
    with pytest.raises(KeyError):
        book.fill("unknown")

    orders = ask(book, "GetXBFTXOrd", {**ACCOUNT, "_zero": 0})["XBFTXORDS"]["XBFTXORDS"]
    assert [(o["txse"], "XBFTXSTTS" in o) for o in orders] == [(order["txse"], False)]
    detailed = ask(book, "GetXBFTXOrd", {**ACCOUNT, "_verb": "1"})["XBFTXORDS"]["XBFTXORDS"]
    assert detailed[0]["XBFTXSTTS"] == {"XBFTXSTTS": []}
    assert ask(book, "GetXBFTXFIL", ACCOUNT)["XBFTXFILS"]["XBFTXFILS"] == [first, second]

    # Anything else goes to the answer the book stands in front of; a login starts a new session.
    assert ask(book, "RepXBBASLDR", ACCOUNT) == FALLBACK
    assert ask(book, "AthMFAAUTHN", {}) == FALLBACK
    assert (book.orders(), book.fills()) == ([], [])


def test_the_control_channel_installs_the_book_and_pushes_fills():
    gw = PushRecorder()
    assert execute(gw, json.dumps({"cmd": "fill", "seq_no": "1"}))["ok"] is False
    assert execute(gw, '{"cmd":"book"}') == {"ok": True}
    order = place(gw.book)
    answer = execute(gw, json.dumps({"cmd": "fill", "seq_no": order["txse"], "quantity": 1000, "id": 7}))
    assert (answer["ok"], answer["id"], answer["fill"]["agsh"]) == (True, 7, 1000)
    listed = execute(gw, '{"cmd":"book_orders"}')
    assert ([o["txex"] for o in listed["orders"]], listed["fills"]) == ([1000], [answer["fill"]])


def test_the_control_channel_does_not_import_the_server():
    # The package's __init__ imports the server, so the package is stood up empty here.
    folder = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "gateway_mock")
    program = (f"import sys, types\npackage = types.ModuleType('gateway_mock'); package.__path__ = [{folder!r}]\n"
               "sys.modules['gateway_mock'] = package\nimport gateway_mock.control\n"
               "sys.exit('gateway_mock.server' in sys.modules)\n")
    assert subprocess.run([sys.executable, "-c", program]).returncode == 0
