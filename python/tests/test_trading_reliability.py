"""The trading path under trouble: replies that cannot be read, Ctrl-C during a wait, an order
beside a query that waits, logout and connection loss with orders in flight, refused batches and
a failed second login. Every case ends in a bounded time; times are never asserted closer than
a generous bound."""
import json
import os
import socket
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from _tavik_oxa import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce
from gateway_mock import Raw
from test_core_sdk import (CERT_PASS, PASSWORD, PERSONAL_ID, Events, certificate, log_folder,  # noqa: F401
                           logged_in, login_reply, status)

WAIT = 20  # seconds; a bound on every wait and join, never an assertion on time
CLOSE_TIMEOUT = 3  # seconds the SDK waits for the gateway's answer to its Close
CLOSED = "Unable to make method calls because underlying connection is closed"
SENT_CLOSED = CLOSED + "; the order was sent, check get_order_results"
PARSE_FAILED = "回傳格式解析失敗, 原因 "


def limit_order(user_def=None):
    return Order(BSAction.Buy, "2330", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD, OrderType.Stock,
                 price="580", user_def=user_def)


def accepted(body, seq_no="00000000001"):
    return {**status(), "XBFTXORD": {"comp": 6460, "date": "20261212", "domn": 1, "sett": body["sett"],
                                     "txse": seq_no, "comm": "x0001", "symb": body["symb"], "lino": 0, "txpt": 0,
                                     "txpr": 580, "txsh": 1000, "losh": 1, "clor": body.get("clor", "")}}


def within(call, *args):
    """The call's result, run in a thread that must end within the bound."""
    outcome = {}

    def run():
        try:
            outcome["value"] = call(*args)
        except BaseException as error:  # noqa: BLE001 - handed to the test
            outcome["error"] = error

    runner = threading.Thread(target=run, daemon=True)
    runner.start()
    runner.join(WAIT)
    assert not runner.is_alive(), f"{getattr(call, '__name__', call)} still waits"
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


@pytest.fixture
def session(gateway, certificate):
    sdk = CoreSDK(gateway.url)
    events = Events()
    sdk.set_on_event(events)
    result = logged_in(sdk, gateway, certificate)
    assert result.is_success, result.message
    gateway.clear()
    return sdk, result.data[0], events


# ---- replies that cannot be read

HEADER = '{"Z":0,"_code":0,"_oprn":"%s","_requestID":"%s"}'
UNREADABLE = {
    "NaN in the body": lambda h: Raw(HEADER % (h["_oprn"], h["_requestID"]) + '{"TAStatus":{"code":NaN}}'),
    "cut off": lambda h: Raw(HEADER % (h["_oprn"], h["_requestID"]) + '{"TAStatus":{"cause":"","co'),
    "header and no body": lambda h: Raw(HEADER % (h["_oprn"], h["_requestID"])),
    "numeric request id": lambda h: Raw('{"Z":0,"_code":0,"_oprn":"%s","_requestID":%s}{"TAStatus":{}}'
                                        % (h["_oprn"], h["_requestID"])),
}
CALLS = {
    "order": ("SetXBFTXOrd", lambda sdk, account: sdk.stock.place_order(account, limit_order())),
    "query": ("GetXBFTXOrd", lambda sdk, account: sdk.stock.get_order_results(account)),
}


@pytest.mark.parametrize("shape", UNREADABLE.values(), ids=UNREADABLE.keys())
@pytest.mark.parametrize("oprn, call", CALLS.values(), ids=CALLS.keys())
def test_an_unreadable_reply_answers_its_waiting_call_at_once(session, gateway, shape, oprn, call):
    sdk, account, events = session
    gateway.script_reply(oprn, lambda header, body: shape(header), once=True)
    result = within(call, sdk, account)
    assert not result.is_success
    assert result.message.startswith(PARSE_FAILED), result.message
    # The connection goes on: the next call is answered as usual.
    gateway.script_reply("GetXBFTXOrd", {**status(), "XBFTXORDS": {"XBFTXORDS": []}})
    assert within(sdk.stock.get_order_results, account).is_success


# A byte order mark or whitespace before the header: the reply is read as it would be without.
PREFIXES = {"byte order mark": "\ufeff", "whitespace": " \r\n\t"}
ANSWERS = {"SetXBFTXOrd": lambda body: accepted(body, "00000000007"),
           "GetXBFTXOrd": lambda body: {**status(), "XBFTXORDS": {"XBFTXORDS": []}}}


@pytest.mark.parametrize("prefix", PREFIXES.values(), ids=PREFIXES.keys())
@pytest.mark.parametrize("oprn, call", CALLS.values(), ids=CALLS.keys())
def test_a_reply_with_a_prefix_before_its_header_answers_its_waiting_call(session, gateway, prefix, oprn, call):
    sdk, account, events = session
    gateway.script_reply(oprn, lambda header, body: Raw(
        prefix + HEADER % (oprn, header["_requestID"]) + json.dumps(ANSWERS[oprn](body))), once=True)
    result = within(call, sdk, account)
    assert result.is_success, result.message
    if oprn == "SetXBFTXOrd":
        assert result.data.seq_no == "00000000007"
    else:
        assert result.data == []


@pytest.mark.parametrize("oprn, call, message", [(*CALLS["order"], SENT_CLOSED), (*CALLS["query"], CLOSED)],
                         ids=CALLS.keys())
def test_a_reply_that_is_not_utf8_fails_the_connection_with_code_1007(session, gateway, oprn, call, message):
    sdk, account, events = session
    gateway.script_reply(oprn, lambda header, body: Raw(
        (HEADER % (oprn, header["_requestID"])).encode() + b'{"TAStatus":{"cause":"\xff"}}'), once=True)
    result = within(call, sdk, account)
    assert (result.is_success, result.message) == (False, message)
    events.wait_for(("300", "disconnect"))
    assert gateway.wait_for_disconnect()["close_code"] == 1007


# ---- an order beside a waiting query or token exchange

HELD = {
    "query": ("GetXBFTXOrd", lambda sdk, account: sdk.stock.get_order_results(account)),
    "token exchange": ("Ath3rdAUTHN", lambda sdk, account: sdk.exchange_realtime_token()),
}


@pytest.mark.parametrize("oprn, held_call", HELD.values(), ids=HELD.keys())
def test_an_order_beside_a_held_exchange_is_answered_without_waiting_for_it(session, gateway, oprn, held_call):
    """The exchange's reply is held until the order has its own: were the order queued behind the
    exchange, it would never be answered and `within` would fail."""
    sdk, account, events = session
    gateway.script_reply(oprn, None, once=True)
    gateway.script_reply("SetXBFTXOrd", lambda header, body: accepted(body))
    outcomes = []

    def held_call_or_error(*args):
        try:
            return held_call(*args)
        except ValueError as error:
            return error

    holder = threading.Thread(target=lambda: outcomes.append(held_call_or_error(sdk, account)), daemon=True)
    holder.start()
    held = gateway.wait_for_request(oprn)
    order = within(sdk.stock.place_order, account, limit_order())
    assert order.is_success, order.message
    gateway.push_reply(held.request_id, status(1, "late"), oprn=oprn)
    holder.join(WAIT)
    assert not holder.is_alive() and len(outcomes) == 1


def test_an_order_beside_a_stalled_token_https_step_is_answered_at_once(session, gateway, probe):
    """The market-data service takes the connection and never answers: the exchange's HTTPS step
    stalls, holding no lock an order needs."""
    sdk, account, events = session
    gateway.script_reply("Ath3rdAUTHN", {**status(), "XPSAUTHN": {"auth": "gateway-auth"}})
    gateway.script_reply("SetXBFTXOrd", lambda header, body: accepted(body))
    with socket.create_server(("127.0.0.1", 0)) as silent:
        silent.settimeout(WAIT)
        outcomes = []

        def exchange():
            try:
                outcomes.append(probe.ProbeCoreSDK.exchange_realtime_token_at(
                    sdk, "https://127.0.0.1:%d/marketdata" % silent.getsockname()[1]))
            except ValueError as error:
                outcomes.append(error)

        holder = threading.Thread(target=exchange, daemon=True)
        holder.start()
        connection, _ = silent.accept()  # the HTTPS step has begun, and waits
        with connection:
            order = within(sdk.stock.place_order, account, limit_order())
            assert order.is_success, order.message
    holder.join(WAIT)
    assert not holder.is_alive() and isinstance(outcomes[0], ValueError)


def test_awaited_exchanges_still_go_one_at_a_time(session, gateway):
    sdk, account, events = session
    gateway.script_reply("GetXBFTXOrd", None, once=True)
    gateway.script_reply("GetXBFTXOrd", {**status(), "XBFTXORDS": {"XBFTXORDS": []}})
    gateway.script_reply("SetXBFTXOrd", lambda header, body: accepted(body))
    first = threading.Thread(target=sdk.stock.get_order_results, args=(account,), daemon=True)
    first.start()
    held = gateway.wait_for_request("GetXBFTXOrd")
    second = threading.Thread(target=sdk.stock.get_order_results, args=(account,), daemon=True)
    second.start()
    assert within(sdk.stock.place_order, account, limit_order()).is_success  # an order goes out meanwhile
    assert [r.oprn for r in gateway.requests] == ["GetXBFTXOrd", "SetXBFTXOrd"]
    gateway.push_reply(held.request_id, {**status(), "XBFTXORDS": {"XBFTXORDS": []}}, oprn="GetXBFTXOrd")
    gateway.wait_for_request("GetXBFTXOrd", nth=2)
    first.join(WAIT)
    second.join(WAIT)
    assert not first.is_alive() and not second.is_alive()


# ---- orders in flight when the connection ends

def test_logout_racing_order_threads_reports_every_booked_order_as_made(session, gateway):
    sdk, account, events = session
    gateway.set_behaviour(answer_before_close=True)
    booked = []
    booked_lock = threading.Lock()

    def book(header, body):
        with booked_lock:
            booked.append(body.get("clor"))
            return accepted(body, f"{len(booked):011d}")

    gateway.script_reply("SetXBFTXOrd", book)
    results, started = [], threading.Barrier(9)

    def trade(thread):
        started.wait(WAIT)
        for n in range(1000):
            user_def = f"t{thread}n{n}"
            result = sdk.stock.place_order(account, limit_order(user_def))
            results.append((user_def, result.is_success, result.message))
            if not result.is_success:
                return

    threads = [threading.Thread(target=trade, args=(t,), daemon=True) for t in range(8)]
    for t in threads:
        t.start()
    started.wait(WAIT)
    gateway.wait_for_request("SetXBFTXOrd", nth=40, timeout=WAIT)
    started_logout = time.monotonic()
    assert within(sdk.logout) is True
    # Logout waits for the gateway's Close, or for the close time-out (3 s) when none comes: the
    # gateway answers ours behind its replies, and its Close ends the wait well before that.
    assert time.monotonic() - started_logout < CLOSE_TIMEOUT - 1, "the gateway's Close never came"
    for t in threads:
        t.join(WAIT)
        assert not t.is_alive()
    made = sorted(user_def for user_def, ok, message in results if ok)
    failures = {message for user_def, ok, message in results if not ok}
    with booked_lock:
        assert made == sorted(booked)
    # What failed was never sent: the gateway answered everything it got before its Close.
    assert failures <= {CLOSED, "Not Login Error"}, failures
    print(f"logout race: {len(booked)} booked, {len(made)} reported successful")


def test_orders_waiting_when_the_connection_drops_say_they_were_sent(session, gateway):
    sdk, account, events = session
    gateway.script_reply("SetXBFTXOrd", None)
    results = []
    threads = [threading.Thread(target=lambda: results.append(sdk.stock.place_order(account, limit_order())),
                                daemon=True) for _ in range(3)]
    for t in threads:
        t.start()
    gateway.wait_for_request("SetXBFTXOrd", nth=3)
    gateway.drop_connection()
    for t in threads:
        t.join(WAIT)
    assert [(r.is_success, r.message) for r in results] == [(False, SENT_CLOSED)] * 3
    events.wait_for(("300", "disconnect"))
    # Nothing is sent on a closed connection, and the order says just that.
    assert within(sdk.stock.place_order, account, limit_order()).message in (CLOSED, "Not Login Error")


# ---- refused batches

BATCHES = {
    "batch_place_order": lambda stock, account, order: stock.batch_place_order(account, [limit_order()]),
    "batch_cancel_order": lambda stock, account, order: stock.batch_cancel_order(account, [order]),
    "batch_modify_price": lambda stock, account, order: stock.batch_modify_price(
        account, [stock.make_modify_price_obj(order, "581")]),
    "batch_modify_quantity": lambda stock, account, order: stock.batch_modify_quantity(
        account, [stock.make_modify_quantity_obj(order, 1000)]),
}


@pytest.mark.parametrize("operation", BATCHES.values(), ids=BATCHES.keys())
def test_a_refused_batch_shows_the_gateways_cause(session, gateway, operation):
    sdk, account, events = session
    gateway.script_reply("GetXBFTXOrd", {**status(), "XBFTXORDS": {"XBFTXORDS": [
        accepted({"sett": "28", "symb": "2330"})["XBFTXORD"]]}})
    [order] = sdk.stock.get_order_results(account).data
    gateway.script_reply("BatXBFTXOrd", status(9, "批次委託暫停"))
    result = within(operation, sdk.stock, account, order)
    assert (result.is_success, result.message) == (False, "批次委託暫停")


# ---- a failed second login

def test_a_failed_login_leaves_what_a_later_disconnection_reports(session, gateway, certificate):
    sdk, account, events = session
    gateway.script_reply("AthMFAAUTHN", login_reply(), once=True)
    gateway.script_reply("AthMFAAUTHN", status(1, "簽章錯誤"), once=True)
    assert not sdk.login(PERSONAL_ID, PASSWORD, certificate, CERT_PASS).is_success
    gateway.close_connection(1000, "bye")
    events.wait_for(("300", "disconnect"))
    assert ("303", "login failed") not in events.calls


# ---- Ctrl-C during a wait

INTERRUPT_CASES = {
    "constructor's connect": ("", "CoreSDK(silent_url)", "accepted.append(silent.accept())"),
    "login": ("gw.script_reply('AthMFAAUTHN', None)", "sdk.login('A123456789', 'p', CERT, 'cert-pass')",
              "gw.wait_for_request('AthMFAAUTHN')"),
    "dma_login": ("gw.script_reply('AthPWDAUTHN', None)", "sdk.dma_login('A123456789', 'p')",
                  "gw.wait_for_request('AthPWDAUTHN')"),
    "dma_login's symbol lists": ("gw.script_reply('AthPWDAUTHN', LOGIN); gw.script_reply('GetNFOMacomExt', None)",
                                 "sdk.dma_login('A123456789', 'p')", "gw.wait_for_request('GetNFOMacomExt')"),
    "logout": ("account = logged_in(sdk); gw.set_behaviour(never_answer_close=True)", "sdk.logout()",
               "gw.wait_for_close_frames(1)"),
    "place_order": ("account = logged_in(sdk); gw.script_reply('SetXBFTXOrd', None)",
                    "sdk.stock.place_order(account, ORDER)", "gw.wait_for_request('SetXBFTXOrd')"),
    "batch_place_order": ("account = logged_in(sdk); gw.script_reply('BatXBFTXOrd', None)",
                          "sdk.stock.batch_place_order(account, [ORDER])", "gw.wait_for_request('BatXBFTXOrd')"),
    "get_order_results": ("account = logged_in(sdk); gw.script_reply('GetXBFTXOrd', None)",
                          "sdk.stock.get_order_results(account)", "gw.wait_for_request('GetXBFTXOrd')"),
    "a query behind another thread's query": (
        # The first query is answered after a while, so that the SDK is usable again soon after.
        "account = logged_in(sdk); "
        "gw.script_reply('GetXBFTXOrd', Reply({**LOGIN, 'XBFTXORDS': {'XBFTXORDS': []}}, delay=10)); "
        "threading.Thread(target=sdk.stock.get_order_results, args=(account,), daemon=True).start(); "
        "gw.wait_for_request('GetXBFTXOrd')",
        "sdk.accounting.inventories(account)",
        # Nothing outside marks the wait for the lock: the main thread is seen on the call's line.
        "main_thread_in_call(); time.sleep(0.2)"),
    "accounting": ("account = logged_in(sdk); gw.script_reply('WktXBFTXAcc', None)",
                   "sdk.accounting.inventories(account)", "gw.wait_for_request('WktXBFTXAcc')"),
    "recover_event_data": ("account = logged_in(sdk); gw.script_reply('XCPRecover', None)",
                           "sdk.recover_event_data()", "gw.wait_for_request('XCPRecover')"),
    "exchange_realtime_token": ("account = logged_in(sdk); gw.script_reply('Ath3rdAUTHN', None)",
                                "sdk.exchange_realtime_token()", "gw.wait_for_request('Ath3rdAUTHN')"),
    "exchange_realtime_token's HTTPS step": (
        "account = logged_in(sdk); gw.script_reply('Ath3rdAUTHN', {**LOGIN, 'XPSAUTHN': {'auth': 'a'}})",
        "probe().ProbeCoreSDK.exchange_realtime_token_at(sdk, 'https://127.0.0.1:%d/x' % silent.getsockname()[1])",
        "accepted.append(silent.accept()); accepted[0][0].recv(1)  # its TLS handshake waits for an answer"),
}

INTERRUPT_PROGRAM = """
import atexit, base64, glob, json, os, signal, socket, sys, threading, time
# Python's own Ctrl-C handler, also where the test runner was started with SIGINT ignored (as a
# background job is), which Python would otherwise keep.
signal.signal(signal.SIGINT, signal.default_int_handler)
sys.path.insert(0, {gateway_path!r})
from gateway_mock import Gateway, Reply
from _tavik_oxa import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce
LOGIN = json.loads({login!r})
CERT = {cert!r}
ORDER = Order(BSAction.Buy, "2330", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD, OrderType.Stock,
              price="580")
open("dma_setting.json", "w").write("{{}}")
# A trust file of one root, as the market-data step reads it: loading the system's whole store is
# work, not a wait, and nothing breaks it off.
import trustme
trustme.CA().cert_pem.write_to_path("ca.pem")
os.environ["SSL_CERT_FILE"] = os.path.abspath("ca.pem")
def probe():  # the test-only classes of the module's library
    import _tavik_oxa, importlib.machinery, importlib.util
    loader = importlib.machinery.ExtensionFileLoader("_tavik_oxa_probe", _tavik_oxa.__file__)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("_tavik_oxa_probe", loader))
    loader.exec_module(module)
    return module
def logged_in(sdk):
    gw.script_reply("AthMFAAUTHN", LOGIN, once=True)
    gw.script_reply("AthMFAAUTHN", LOGIN, once=True)
    return sdk.login("A123456789", "p", CERT, "cert-pass").data[0]
silent = socket.create_server(("127.0.0.1", 0))  # takes the connection and never answers
accepted = []
silent_url = "ws://127.0.0.1:%d/TASP/XCPXWS" % silent.getsockname()[1]
gw = Gateway(tls=False).start()
atexit.register(gw.stop)  # registered before the module's exit hook, so run after it
sdk = CoreSDK(gw.url)
notice_came = threading.Event()
sdk.set_on_order(lambda text, order: notice_came.set())
{setup}
waiting_in_call = threading.Event()
sent_at = []
def main_thread_in_call():  # the main thread has reached the call's line (a C call: no frame of its own)
    waiting_in_call.wait(30)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        frame = sys._current_frames().get(threading.main_thread().ident)
        if frame is not None and frame.f_code.co_filename == "<string>" and frame.f_lineno == call_line:
            return
        time.sleep(0.005)
def interrupt():
    {trigger}
    sent_at.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt, daemon=True).start()
call_line = sys._getframe().f_lineno + 3
waiting_in_call.set()
try:
    {call}
    print(json.dumps({{"interrupted": False}}))
    sys.exit(0)
except KeyboardInterrupt:
    latency = time.monotonic() - sent_at[0]
def interrupted_lines():
    return [line for f in glob.glob("log/program.log.*") for line in
            (base64.b64decode(l).decode("utf-8") for l in open(f, encoding="ascii").read().split())
            if "interrupted while it waited" in line]
# Log lines reach the file within a moment of being logged: wait for it, not for a time.
deadline = time.monotonic() + 30
logged = interrupted_lines()
while not logged and time.monotonic() < deadline:
    time.sleep(0.02)
    logged = interrupted_lines()
# Still usable: a query is answered.
gw.set_behaviour(never_answer_close=False)
gw.clear_scripts()
usable = None
if "account" in globals():
    gw.script_reply("GetXBFTXOrd", {{**LOGIN, "XBFTXORDS": {{"XBFTXORDS": []}}}})
    if not sdk.stock.get_order_results(account).is_success:  # the interrupted call was a logout
        account = logged_in(sdk)
    usable = sdk.stock.get_order_results(account).is_success
    # Notices still reach the callbacks.
    gw.push_notice("XBFTXORD", {{"comp": 6460, "date": "20261212", "domn": 1, "sett": "28", "txse": "00000000001",
                                 "symb": "2330", "clor": "", "_oxtp": 0}})
    usable = usable and notice_came.wait(10)
print(json.dumps({{"interrupted": True, "latency": latency, "logged": logged, "usable": usable}}))
"""


@pytest.mark.parametrize("setup, call, trigger", INTERRUPT_CASES.values(), ids=INTERRUPT_CASES.keys())
def test_ctrl_c_ends_every_kind_of_wait_in_the_main_thread(setup, call, trigger, certificate, tmp_path):
    program = INTERRUPT_PROGRAM.format(
        gateway_path=os.path.join(os.path.dirname(__file__), "..", "..", "test-gateway"),
        login=json.dumps(login_reply()), cert=certificate, setup=setup, call=call, trigger=trigger)
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, cwd=tmp_path,
                            timeout=120)
    assert result.returncode == 0, result.stderr[-3000:]
    outcome = json.loads(result.stdout.strip().splitlines()[-1])
    assert outcome["interrupted"], outcome
    assert outcome["latency"] < 2.0, outcome  # a bound against a lost signal, not a measure
    assert len(outcome["logged"]) == 1, outcome  # says which call was interrupted
    assert outcome["usable"] in (True, None), outcome
    print(f"interrupt latency: {outcome['latency'] * 1000:.1f} ms")
