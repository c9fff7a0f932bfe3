"""Accounting against the test gateway: the class, the seven queries with the requests they send
and the objects they return, their argument and operation errors, the attribute of CoreSDK that
hands it out, and the symbol maps a DMA login loads."""
import json
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import _tavik_oxa
from _tavik_oxa import CoreSDK
from records import body, values
from test_account_and_position_classes import POSITION, REALIZED_REPLY, UNREALIZED
from test_core_sdk import PASSWORD, PERSONAL_ID, WAIT, login_reply, status
from test_settlement_classes import MAINTENANCE_REPLY, SETTLEMENT_REPLY

CLOSED = "Unable to make method calls because underlying connection is closed"
METHODS = ["unrealized_gains_and_loses", "realized_gains_and_loses", "realized_gains_and_loses_summary",
           "query_settlement", "maintenance", "inventories", "bank_remain"]
TRADE_DATE = "20240102"


@pytest.fixture(scope="module", autouse=True)
def workdir(tmp_path_factory):
    """A working folder holding the DMA settings file; the daily log files go there too."""
    folder = tmp_path_factory.mktemp("accounting")
    (folder / "dma_setting.json").write_text("{}")
    before = os.getcwd()
    os.chdir(folder)
    yield folder
    os.chdir(before)


@pytest.fixture
def sdk(gateway):
    return CoreSDK(url=gateway.url)


def ok(reply):
    """A successful reply body: the records (a dict or the JSON text of one) under a zero status."""
    return {**status(), **(json.loads(reply) if isinstance(reply, str) else reply)}


def accounts(probe, domain=1):
    """Login accounts read as the logins read them, without a login: stock (1) or futopt (2)."""
    return probe.AccountReplies.accounts(body({"XPPPARTYS": {"XPPPARTYS": [
        {"comp": 6460, "ptid": "0012345", "domn": domain, "mode": 0, "chst_25": 0, "name": "林"}]},
        "XPSAUTHN": {"ptid": PERSONAL_ID}}))[0]


def dma_logged_in(sdk, gateway):
    """Logs in by DMA; the gateway's records and scripts are cleared afterwards."""
    gateway.script_reply("AthPWDAUTHN", login_reply(), once=True)
    result = sdk.dma_login(PERSONAL_ID, PASSWORD)
    assert (result.is_success, result.message) == (True, None)
    gateway.clear()
    return result.data[0]


def with_account(**data):
    """The body of an account query for account 28 of branch 6460 after a DMA login."""
    return {"_json": 1, "clerk": "32801", "comp": "6460", "domn": "1", "sbdm": "0", "sett": "28", **data}


def gauge_reply(date):
    return {"XBIFSINSS": {"XBIFSINSS": [{"XPIGAUGES": {"XPIGAUGES": [{"ggno": 1, "ggdd": date, "symb": "1101"}]}}]}}


def second(position, symbol):
    return {**position, "symb": symbol}


INVENTORIES = {"XBFTXACC": {"XBBACCFSS": {"XBBACCFSS": [POSITION, second(POSITION, "2317")]}}}
UNREALIZED_REPLY = {"XBBASLDRS": {"XBBASLDRS": [
    {"XBBASSETS": {"XBBASSETS": [UNREALIZED, second(UNREALIZED, "2317")]}}]}}
BANK_REPLY = {"XBBASLDRS": {"XBBASLDRS": [{"XBBASLDRS": {"XBBASLDRS": [
    {"comp": 6460, "curr": "TWD", "dbor": 500, "dbpr": 400, "sett": "28"}]}}]}}
REALIZED_REQUEST = with_account(_oxtp="301", agld=TRADE_DATE, asac="0", date=TRADE_DATE, peri="9")

# name, call, replies in order (method code, records), the request that carries the query, what the
# core's reader makes of the records: the data must be exactly that, as objects of their classes.
SUCCESS_CASES = [
    ("inventories", lambda a, acc: a.inventories(acc), [("WktXBFTXAcc", INVENTORIES)],
     ("WktXBFTXAcc", with_account(lino="0", sess="0", txcp="IK1SBB")),
     lambda r: r.inventories(body(INVENTORIES))),
    ("inventories, none", lambda a, acc: a.inventories(account=acc), [("WktXBFTXAcc", {"XBFTXACC": {}})],
     ("WktXBFTXAcc", None), lambda r: []),
    ("unrealized", lambda a, acc: a.unrealized_gains_and_loses(acc), [("RepXBBASLDR", UNREALIZED_REPLY)],
     ("RepXBBASLDR", with_account(_oxtp="301", asac="0")), lambda r: r.unrealized(body(UNREALIZED_REPLY))),
    ("unrealized, none", lambda a, acc: a.unrealized_gains_and_loses(acc),
     [("RepXBBASLDR", {"XBBASLDRS": {"XBBASLDRS": []}})], ("RepXBBASLDR", None), lambda r: []),
    ("realized", lambda a, acc: a.realized_gains_and_loses(acc),
     [("RepXBIFSINS", gauge_reply(TRADE_DATE)), ("RepXBBOPLDR", REALIZED_REPLY)], ("RepXBBOPLDR", REALIZED_REQUEST),
     lambda r: r.realized(REALIZED_REPLY)),
    ("realized summary", lambda a, acc: a.realized_gains_and_loses_summary(acc),
     [("RepXBIFSINS", gauge_reply(TRADE_DATE)), ("RepXBBOPLDR", REALIZED_REPLY)], ("RepXBBOPLDR", REALIZED_REQUEST),
     lambda r: r.realized_summary(REALIZED_REPLY, TRADE_DATE, TRADE_DATE)),
    ("settlement", lambda a, acc: a.query_settlement(acc, "3d"), [("RepXBBOPLDR", SETTLEMENT_REPLY)],
     ("RepXBBOPLDR", with_account(_oxtp="300", asac="0", peri="5")), lambda r: r.settlement(SETTLEMENT_REPLY)),
    ("maintenance", lambda a, acc: a.maintenance(acc), [("MTMXPXFIAST", MAINTENANCE_REPLY)],
     ("MTMXPXFIAST", with_account(asac="0", mode="0", ptid="28", txcp="1001")),
     lambda r: r.maintenance(MAINTENANCE_REPLY, "28", "6460")),
    ("bank remain", lambda a, acc: a.bank_remain(acc), [("RepXBBASLDR", BANK_REPLY)],
     ("RepXBBASLDR", with_account(asac="0", txcp="-")), lambda r: r.bank_remain(body(BANK_REPLY))),
]


@pytest.mark.parametrize("call, replies, request_sent, expected", [c[1:] for c in SUCCESS_CASES],
                         ids=[c[0] for c in SUCCESS_CASES])
def test_a_query_sends_its_request_and_returns_its_records(sdk, gateway, probe, call, replies, request_sent,
                                                           expected):
    account = dma_logged_in(sdk, gateway)
    for oprn, records in replies:
        gateway.script_reply(oprn, ok(records), once=True)
    result = call(sdk.accounting, account)
    assert (result.is_success, result.message) == (True, None)
    wanted = expected(probe.AccountReplies)
    if isinstance(wanted, list):
        assert type(result.data) is list
        assert [type(x) for x in result.data] == [type(x) for x in wanted]
        assert [values(x) for x in result.data] == [values(x) for x in wanted]
    else:
        assert type(result.data) is type(wanted) and values(result.data) == values(wanted)
    assert [r.oprn for r in gateway.requests] == [oprn for oprn, _ in replies]
    oprn, sent = request_sent
    if sent is not None:
        assert gateway.requests[-1].body == sent


def test_results_keep_the_gateway_order(sdk, gateway):
    account = dma_logged_in(sdk, gateway)
    gateway.script_reply("WktXBFTXAcc", ok(INVENTORIES), once=True)
    gateway.script_reply("RepXBBASLDR", ok(UNREALIZED_REPLY), once=True)
    accounting = sdk.accounting
    assert [i.stock_no for i in accounting.inventories(account).data] == ["2330", "2317"]
    assert [u.stock_no for u in accounting.unrealized_gains_and_loses(account).data] == ["2330", "2317"]


@pytest.mark.parametrize(
    "call, period",
    [
        (lambda a, acc: a.query_settlement(acc, "3d"), "5"),
        (lambda a, acc: a.query_settlement(range="3d", account=acc), "5"),
        (lambda a, acc: a.query_settlement(acc, range="3d"), "5"),
        (lambda a, acc: a.query_settlement(acc, "0d"), "0"),
        (lambda a, acc: a.query_settlement(acc, "3D"), "0"),
        (lambda a, acc: a.query_settlement(acc, "7d"), "0"),
        (lambda a, acc: a.query_settlement(account=acc, range=""), "0"),
    ],
    ids=["3d", "3d by keywords", "3d range by keyword", "0d", "3D", "7d", "empty"],
)
def test_settlement_range_selects_the_period(sdk, gateway, call, period):
    account = dma_logged_in(sdk, gateway)
    gateway.script_reply("RepXBBOPLDR", ok(SETTLEMENT_REPLY))
    result = call(sdk.accounting, account)
    assert (result.is_success, result.message, [d.date for d in result.data.details]) == (
        True, None, ["20240102", "20240103"])
    [request] = gateway.requests
    assert request.body["peri"] == period


ARGUMENT_CASES = [
    (lambda a, acc, other: a.inventories(),
     "Accounting.inventories() missing 1 required positional argument: 'account'"),
    (lambda a, acc, other: a.query_settlement(),
     "Accounting.query_settlement() missing 2 required positional arguments: 'account' and 'range'"),
    (lambda a, acc, other: a.bank_remain(acc, acc),
     "Accounting.bank_remain() takes 1 positional arguments but 2 were given"),
    (lambda a, acc, other: a.maintenance(acc=acc), "Accounting.maintenance() got an unexpected keyword argument 'acc'"),
    (lambda a, acc, other: a.inventories(acc, account=acc),
     "Accounting.inventories() got multiple values for argument 'account'"),
    (lambda a, acc, other: a.inventories(None),
     "argument 'account': 'NoneType' object cannot be converted to 'Account'"),
    (lambda a, acc, other: a.realized_gains_and_loses("0012345"),
     "argument 'account': 'str' object cannot be converted to 'Account'"),
    (lambda a, acc, other: a.query_settlement(other, "0d"),
     "argument 'account': 'Account' object cannot be converted to 'Account'"),
    (lambda a, acc, other: a.query_settlement(acc, 3), "argument 'range': 'int' object cannot be converted to 'str'"),
]


@pytest.mark.parametrize("call, text", ARGUMENT_CASES, ids=[c[1] for c in ARGUMENT_CASES])
def test_argument_errors_raise_and_send_nothing(sdk, gateway, probe, call, text):
    account = dma_logged_in(sdk, gateway)
    settlement_account = probe.AccountReplies.settlement(SETTLEMENT_REPLY).account
    with pytest.raises(TypeError) as raised:
        call(sdk.accounting, account, settlement_account)
    assert str(raised.value) == text
    assert gateway.requests == []


def call_with(accounting, method, account):
    args = (account, "0d") if method == "query_settlement" else (account,)
    return getattr(accounting, method)(*args)


@pytest.mark.parametrize("method", METHODS)
def test_operation_failures_come_back_as_results(sdk, gateway, probe, method):
    """Before login: a futopt account is refused for its type first, a stock account for the
    login; after login a futopt account is still refused; nothing reaches the gateway."""
    accounting = sdk.accounting
    cases = [(accounts(probe, 2), "帳號類別錯誤"), (accounts(probe, 1), "Not Login Error")]
    for account, message in cases:
        result = call_with(accounting, method, account)
        assert (result.is_success, result.message, result.data) == (False, message, None)
    futopt = accounts(probe, 2)
    dma_logged_in(sdk, gateway)
    result = call_with(accounting, method, futopt)
    assert (result.is_success, result.message, result.data) == (False, "帳號類別錯誤", None)
    assert gateway.requests == []


def test_a_gateway_refusal_is_its_cause_and_the_query_can_run_again(sdk, gateway):
    account = dma_logged_in(sdk, gateway)
    gateway.script_reply("RepXBBASLDR", status(1, "系統忙碌"), once=True)
    gateway.script_reply("RepXBBASLDR", ok(BANK_REPLY), once=True)
    accounting = sdk.accounting
    result = accounting.bank_remain(account)
    assert (result.is_success, result.message, result.data) == (False, "系統忙碌", None)
    result = accounting.bank_remain(account)
    assert (result.is_success, result.data.balance) == (True, 500)


def test_a_query_wait_stalls_no_other_python_thread(sdk, gateway):
    """The query is never answered and holds the SDK lock: another thread still runs Python, and
    a bad argument is refused at once, before any lock; closing the connection ends the query."""
    account = dma_logged_in(sdk, gateway)
    gateway.script_reply("WktXBFTXAcc", None)
    accounting = sdk.accounting
    outcomes = {}

    def waiting_query():
        result = accounting.inventories(account)
        outcomes["query"] = (result.is_success, result.message, result.data)

    def refused_argument():
        try:
            accounting.inventories(None)
        except TypeError as error:
            outcomes["argument"] = str(error)

    waiting = threading.Thread(target=waiting_query, daemon=True)
    waiting.start()
    gateway.wait_for_request("WktXBFTXAcc")
    refused = threading.Thread(target=refused_argument, daemon=True)
    refused.start()
    refused.join(WAIT)
    assert outcomes == {"argument": "argument 'account': 'NoneType' object cannot be converted to 'Account'"}
    gateway.close_connection(1000, "bye")
    waiting.join(WAIT)
    assert outcomes["query"] == (False, CLOSED, None)


DOC_STARTS = {
    "unrealized_gains_and_loses": "Check your unrealized gain and loss detail\nArgs:\naccount ( Account ) : Ordering",
    "realized_gains_and_loses": "Check account realized gain and loss detail\n\nArgs:\naccount ( Account ) :  Ordering",
    "realized_gains_and_loses_summary":
        "Check account realized gain and loss summary\n\nArgs:\naccount ( Account ) :   ",
    "query_settlement": "Check account\u2019s settlement amount\n\nArgs:\naccount ( Account ) :   Ordering account\n"
                        "range ( string ) : Time range , valid value `0d` and `3d`\n",
    "maintenance":
        "Check account\u2019s maintenance data\n\tArgs:\n\taccount ( Account ) :   Ordering account\n\n\tReturn",
    "inventories": "Check your inventories data and transactions record\n\nArgs:\naccount ( Account ) : Ordering",
    "bank_remain": "Query bank remains balance\n\nArgs:\naccount ( Account ) : Ordering account\n\nReturn:\n",
}
DOC_ENDS = {
    "unrealized_gains_and_loses": "            ...\n         ]\n  }",
    "realized_gains_and_loses": "             \u2026\n             ]\n       }",
    "realized_gains_and_loses_summary": "           \u2026\n           ]\n       }",
    "query_settlement": "             currency: None,\n           }\n         ]}\n       }",
    "maintenance": "                   }\n               ]\n            }\n       }",
    "inventories": "                 \u2026\u2026.  }\n            ]\n  \t\t}",
    "bank_remain": '            available_balance: "123456"\n        }\n  }',
}


def test_class_facts(sdk):
    accounting = sdk.accounting
    cls = type(accounting)
    assert (cls.__name__, cls.__module__) == ("Accounting", "builtins")
    assert cls.__doc__ == ("Stock account data query\n\nFunction include : inventories(), realized_gains_and_loses(), "
                           "maintenance().....etc")
    assert cls.__text_signature__ is None
    assert [name for name in vars(cls) if not name.startswith("__")] == METHODS
    for name in METHODS:
        method = getattr(cls, name)
        params = "account, range" if name == "query_settlement" else "account"
        assert method.__text_signature__ == f"($self, {params})"
        assert method.__doc__.startswith(DOC_STARTS[name]) and method.__doc__.endswith(DOC_ENDS[name]), name
    with pytest.raises(TypeError) as raised:
        cls()
    assert str(raised.value) == "No constructor defined"
    assert repr(accounting).startswith("<builtins.Accounting object at 0x") and str(accounting) == repr(accounting)
    assert not hasattr(_tavik_oxa, "Accounting") and "Accounting" not in _tavik_oxa.__all__


def test_the_accounting_attribute(sdk, gateway):
    first, second_one = sdk.accounting, sdk.accounting
    assert first is not second_one and type(first) is type(second_one)
    for change in (lambda: setattr(sdk, "accounting", 1), lambda: delattr(sdk, "accounting")):
        with pytest.raises(AttributeError):
            change()
    # Every Accounting acts on the SDK object of its CoreSDK, also once that is gone.
    account = dma_logged_in(sdk, gateway)
    del sdk
    for accounting in (first, second_one):
        gateway.script_reply("RepXBBASLDR", ok(BANK_REPLY), once=True)
        result = accounting.bank_remain(account)
        assert (result.is_success, result.data.account) == (True, "28")
    assert len(gateway.requests) == 2


def symbol_list(*records):
    return ok({"NFOMACOMS": {"NFOMACOMS": list(records)}})


@pytest.mark.parametrize(
    "login, symbols, success, lists",
    [
        (login_reply(), symbol_list({"txsy": "TXO", "symb": "TXO1", "type": 1}), True, ["2", "32", "1", "31"]),
        (login_reply(), status(1, "refused"), True, ["2", "1"]),
        (status(1, "IP錯誤"), symbol_list(), False, []),
    ],
    ids=["maps loaded", "maps refused", "login refused"],
)
def test_dma_login_loads_the_option_then_the_futures_symbol_maps(sdk, gateway, login, symbols, success, lists):
    """Options first, futures after, each its day list then its night list; a failed load does not
    stop the next one nor change the login result, and a failed login loads nothing."""
    gateway.script_reply("AthPWDAUTHN", login, once=True)
    gateway.script_reply("GetNFOMacomExt", symbols)
    result = sdk.dma_login(PERSONAL_ID, PASSWORD)
    assert result.is_success is success
    if success:
        assert (result.message, [a.account for a in result.data]) == (None, ["28", "26"])
    else:
        assert (result.message, result.data) == ("Login Error, IP錯誤", None)
    requests = gateway.requests
    assert [r.oprn for r in requests] == ["AthPWDAUTHN"] + ["GetNFOMacomExt"] * len(lists)
    assert [r.body["lino"] for r in requests[1:]] == lists


def test_the_interpreter_exit_ends_a_waiting_query_at_once(workdir):
    """A query waits in a thread of its own, holding the SDK lock, on an Accounting that outlives
    its CoreSDK: the exit closes the connection without that lock, so the query ends with the
    closed connection rather than with its own wait limit."""
    program = textwrap.dedent(
        """
        import atexit, json, sys, threading
        sys.path.insert(0, {gateway_path!r})
        from gateway_mock import Gateway
        import _tavik_oxa
        outcome = []

        def report():  # registered before the module's exit hook, so it runs after it
            waiting.join(60)
            print(outcome)

        atexit.register(report)
        gw = Gateway(tls=False).start()
        atexit.register(gw.stop)  # registered before the module's exit hook, so run after it
        sdk = _tavik_oxa.CoreSDK(gw.url)
        gw.script_reply("AthPWDAUTHN", json.loads({login!r}), once=True)
        account = sdk.dma_login("A123456789", "p").data[0]
        gw.script_reply("WktXBFTXAcc", None)
        accounting = sdk.accounting
        del sdk

        def query():
            result = accounting.inventories(account)
            outcome.append((result.is_success, result.message))

        waiting = threading.Thread(target=query, daemon=True)
        waiting.start()
        gw.wait_for_request("WktXBFTXAcc")
        """
    ).format(
        gateway_path=os.path.join(os.path.dirname(__file__), "..", "..", "test-gateway"),
        login=json.dumps(login_reply()),
    )
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=120,
                            cwd=workdir, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert (result.returncode, result.stdout.splitlines()[-1:], result.stderr) == (0, [str([(False, CLOSED)])], "")
