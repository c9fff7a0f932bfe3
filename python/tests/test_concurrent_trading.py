"""Eight Python threads place orders and query at once while the gateway streams fill notices:
no thread hangs, and every reply and every callback arrives exactly once, at its own caller."""
import collections
import threading

from _tavik_oxa import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce
from gateway_mock import Notice, Reply
from test_core_sdk import CERT_PASS, PERSONAL_ID, certificate, log_folder, login_reply, status  # noqa: F401

THREADS = 8
RUN_FOR = 10  # seconds of trading; a length of the run, never an assertion on time
WAIT = 60  # seconds; a bound on every wait and join
FILL = {"agpr": 580.5, "agsh": 1000, "comm": "A0001", "comp": 6460, "date": "20240102", "fxpr": 580, "fxse": "F01",
        "fxtm": "090130456", "losh": 1, "sett": "28", "symb": "2330", "txtr": 0, "tten": "成交"}


def order_record(body, seq_no, new):
    """The order the gateway accepted: the request's own custom field, a sequence number of its own."""
    record = {"comp": 6460, "date": "20261212", "domn": 1, "sett": body["sett"], "txse": seq_no, "symb": body["symb"],
              "clor": body.get("clor", "")}
    return {**record, "_oxtp": 0} if new else record


class Tally:
    """Counts what arrives per key, so a test can wait for one key to come."""

    def __init__(self):
        self.counts = collections.Counter()
        self.changed = threading.Condition()

    def add(self, key):
        with self.changed:
            self.counts[key] += 1
            self.changed.notify_all()

    def wait_for(self, key):
        with self.changed:
            assert self.changed.wait_for(lambda: key in self.counts, WAIT), f"{key} never came"

    def wait_total(self, total):
        with self.changed:
            return self.changed.wait_for(lambda: sum(self.counts.values()) >= total, WAIT)


def test_threads_trading_and_querying_during_a_notice_stream_lose_and_mix_up_nothing(gateway, certificate):
    numbers = iter(range(1, 10**9))
    numbers_lock = threading.Lock()

    def place(header, body):
        with numbers_lock:
            seq_no = f"{next(numbers):011d}"
        return [Notice("XBFTXORD", order_record(body, seq_no, new=True)),
                Reply({**status(), "XBFTXORD": order_record(body, seq_no, new=False)})]

    gateway.script_reply("SetXBFTXOrd", place)
    gateway.script_reply("GetXBFTXOrd", {**status(), "XBFTXORDS": {"XBFTXORDS": [order_record(
        {"sett": "28", "symb": "2330", "clor": "listed"}, "00000000001", new=False)]}})
    sdk = CoreSDK(gateway.url)
    gateway.script_reply("AthMFAAUTHN", login_reply(accounts=("28",)), once=True)
    gateway.script_reply("AthMFAAUTHN", login_reply(accounts=("28",)), once=True)
    [account] = sdk.login(PERSONAL_ID, "pw", certificate, CERT_PASS).data

    order_notices, fills = Tally(), Tally()
    sdk.set_on_order(lambda text, order: order_notices.add(order.user_def))
    sdk.set_on_filled(lambda text, filled: fills.add(filled.order_no))

    stop = threading.Event()
    problems, placed = [], collections.Counter()

    def trade(thread):
        stock = sdk.stock
        n = 0
        while not stop.is_set():
            n += 1
            user_def = f"t{thread}n{n}"
            order = Order(BSAction.Buy, "2330", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD,
                          OrderType.Stock, price="580", user_def=user_def)
            result = stock.place_order(account, order)
            if not result.is_success or result.data.user_def != user_def:
                problems.append((user_def, result.message, result.data and result.data.user_def))
            placed[user_def] += 1
            if n % 4 == 0:
                listed = stock.get_order_results(account)
                if not listed.is_success or [o.user_def for o in listed.data] != ["listed"]:
                    problems.append(("query", listed.message))

    pushed = 0

    def stream():
        # At most two bursts ahead of the callbacks, so replies never queue behind a backlog.
        nonlocal pushed
        while not stop.is_set():
            if not fills.wait_total(pushed - 500):
                problems.append(("fills", pushed, sum(fills.counts.values())))
                return
            gateway.push_notices("XBFTXFIL", FILL, 500)
            pushed += 500

    workers = [threading.Thread(target=trade, args=(i,)) for i in range(THREADS)]
    streamer = threading.Thread(target=stream)
    for t in [*workers, streamer]:
        t.start()
    stop.wait(RUN_FOR)
    stop.set()
    for t in [*workers, streamer]:
        t.join(WAIT)
    assert not any(t.is_alive() for t in [*workers, streamer]), "a thread hangs"

    assert problems == []
    assert placed and max(placed.values()) == 1
    # Callbacks come in the order the gateway wrote: once a last fill is in, all before it are.
    gateway.push_notice("XBFTXFIL", {**FILL, "comm": "LAST"})
    fills.wait_for("LAST")
    assert order_notices.counts == placed  # each order's own notice, once
    assert fills.counts == {"A0001": pushed, "LAST": 1}
    assert sdk.logout() is True
