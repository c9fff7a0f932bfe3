"""CoreSDK against the test gateway: construction, logins, logout, the realtime token, event
recovery, events delivered to set_on_event, and a clean interpreter exit with a live connection."""
import json
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import _tavik_oxa
from _tavik_oxa import CoreSDK
from gateway_mock.customer import write_customer_p12

PERSONAL_ID = "A123456789"
PASSWORD = "login-password"
CERT_PASS = "cert-pass"
WAIT = 10  # seconds; a bound on waits, never an assertion on time


@pytest.fixture(scope="module", autouse=True)
def log_folder(tmp_path_factory):
    """The daily log files go into a folder of the test run, not the working tree."""
    before = os.getcwd()
    os.chdir(tmp_path_factory.mktemp("logs"))
    yield
    os.chdir(before)


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    """A PKCS#12 file whose certificate names the personal id, as the broker issues them."""
    path = str(tmp_path_factory.mktemp("cert") / "customer.p12")
    write_customer_p12(path, PERSONAL_ID, CERT_PASS)
    return path


def status(code=0, cause=""):
    return {"TAStatus": {"cause": cause, "code": code, "count": 0, "date": "20260101", "erro": "0", "time": "120000"}}


def login_reply(accounts=("28", "26")):
    body = status()
    body["XPSAUTHN"] = {"ptid": PERSONAL_ID, "ausq": 1, "lmor": "x//10.0.0.1"}
    body["XPPPARTYS"] = {
        "XPPPARTYS": [
            {"comp": 6460, "ptid": account, "domn": 1, "mode": 0, "chst_25": 0, "chmm_21": "10.0.0.1", "name": "林"}
            for account in accounts
        ]
    }
    return body


class Events:
    """An event callable that records (code, text) pairs and waits for a given one."""

    def __init__(self):
        self.calls = []
        self.changed = threading.Condition()

    def __call__(self, code, text):
        with self.changed:
            self.calls.append((code, text))
            self.changed.notify_all()

    def wait_for(self, pair):
        with self.changed:
            assert self.changed.wait_for(lambda: pair in self.calls, WAIT), self.calls


@pytest.fixture
def sdk(gateway):
    return CoreSDK(url=gateway.url)


def logged_in(sdk, gateway, certificate):
    gateway.script_reply("AthMFAAUTHN", login_reply(), once=True)
    gateway.script_reply("AthMFAAUTHN", login_reply(), once=True)
    return sdk.login(PERSONAL_ID, PASSWORD, certificate, CERT_PASS)


def test_class_shape():
    assert CoreSDK.__text_signature__ == "(url=None)"
    names = [name for name in vars(CoreSDK) if not name.startswith("__")]
    assert names == [
        "dma_login", "logout", "login", "exchange_realtime_token", "recover_event_data",
        "set_on_order", "set_on_order_changed", "set_on_filled", "set_on_event", "stock", "accounting",
    ]
    assert CoreSDK.login.__text_signature__ == "($self, personal_id, pass, cert_path, cert_pass)"
    assert CoreSDK.login.__doc__.startswith("Login Tavik Oxa with Your Account\n\nArgs:\npersonal_id( string ) :")
    assert CoreSDK.dma_login.__text_signature__ == "($self, personal_id, pass)"
    assert CoreSDK.set_on_event.__text_signature__ == "($self, callback)"
    for name in ("logout", "exchange_realtime_token", "recover_event_data"):
        assert getattr(CoreSDK, name).__text_signature__ == "($self)"


@pytest.mark.parametrize(
    "args, error, text",
    [
        (("not a url",), ValueError, "ConfigUrl error, "),
        ((5,), TypeError, "argument 'url': 'int' object cannot be converted to 'str'"),
        (("wss://127.0.0.1:1/TASP/XCPXWS",), ValueError, "Unable to connect"),
        (("a", "b"), TypeError, "CoreSDK.__new__() takes from 0 to 1 positional arguments but 2 were given"),
    ],
    ids=["bad url", "not text", "unreachable", "too many"],
)
def test_construction_errors(args, error, text):
    with pytest.raises(error) as raised:
        CoreSDK(*args)
    assert str(raised.value).startswith(text)


def test_construction_connects_and_a_subclass_behaves_alike(gateway):
    class Mine(CoreSDK):
        pass

    for cls in (CoreSDK, Mine):
        sdk = cls(gateway.url)
        assert type(sdk) is cls
        gateway.wait_for_connection(1)
    with pytest.raises(ValueError, match="^Not Login Error$"):
        Mine(url=gateway.url).recover_event_data()


def test_login_success_gives_the_accounts_and_the_event(sdk, gateway, certificate):
    events = Events()
    sdk.set_on_event(events)
    result = logged_in(sdk, gateway, certificate)
    assert (result.is_success, result.message) == (True, None)
    assert [(a.name, a.branch_no, a.account, a.account_type) for a in result.data] == [
        ("林", "6460", "28", "stock"),
        ("林", "6460", "26", "stock"),
    ]
    events.wait_for(("200", "logged in"))
    sdk.recover_event_data()
    assert gateway.wait_for_request("XCPRecover").body["clerk"] == "32800"
    assert sdk.logout() is True
    events.wait_for(("302", "manual disconnect"))
    assert sdk.logout() is True


@pytest.mark.parametrize(
    "replies, cert_pass, message",
    [
        ([status(1, "密碼錯誤")], CERT_PASS, "Login Error, 密碼錯誤"),
        ([], "wrong", "Certifivate "),
        ([login_reply(), status(1, "簽章錯誤")], CERT_PASS, "Login Error, 簽章錯誤"),
    ],
    ids=["password refused", "wrong certificate password", "signature refused"],
)
def test_login_failure_is_a_result_not_an_exception(sdk, gateway, certificate, replies, cert_pass, message):
    for reply in replies:
        gateway.script_reply("AthMFAAUTHN", reply, once=True)
    result = sdk.login(PERSONAL_ID, PASSWORD, certificate, cert_pass)
    assert (result.is_success, result.data) == (False, None)
    assert result.message.startswith(message)
    with pytest.raises(ValueError, match="^Not Login Error$"):
        sdk.recover_event_data()


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda sdk: sdk.login("A", 1, "c", "p"), "argument 'pass': 'int' object cannot be converted to 'str'"),
        (lambda sdk: sdk.login(), "CoreSDK.login() missing 4 required positional arguments: 'personal_id', 'pass', 'cert_path', and 'cert_pass'"),
        (lambda sdk: sdk.dma_login("A", password="p"), "CoreSDK.dma_login() got an unexpected keyword argument 'password'"),
        (lambda sdk: sdk.set_on_filled(), "CoreSDK.set_on_filled() missing 1 required positional argument: 'callback'"),
    ],
)
def test_argument_errors(sdk, call, text):
    with pytest.raises(TypeError) as raised:
        call(sdk)
    assert str(raised.value) == text


def test_dma_login_without_its_settings_file_is_a_failed_result(sdk):
    result = sdk.dma_login(PERSONAL_ID, PASSWORD)
    assert (result.is_success, result.data) == (False, None)
    assert result.message


def test_realtime_token_is_exchanged_at_the_market_data_service(sdk, gateway, certificate, probe):
    assert logged_in(sdk, gateway, certificate).is_success
    gateway.script_reply("Ath3rdAUTHN", {**status(), "XPSAUTHN": {"auth": "gateway-auth"}})
    assert probe.ProbeCoreSDK.exchange_realtime_token_at(sdk, gateway.rest.url) == "stub-realtime-token"
    assert gateway.rest.requests[-1]["body"] == '{"payload":"gateway-auth"}'
    gateway.script_reply("Ath3rdAUTHN", status(1, "refused"))
    with pytest.raises(ValueError):
        sdk.exchange_realtime_token()


def test_connection_loss_is_delivered_as_an_event(sdk, gateway, certificate):
    events = Events()
    sdk.set_on_event(events)
    assert logged_in(sdk, gateway, certificate).is_success
    gateway.close_connection(1000, "bye")
    events.wait_for(("300", "disconnect"))


def test_a_gateway_wait_stalls_no_other_python_thread(sdk, gateway):
    """The exchange is never answered: it ends only because this thread, running Python meanwhile
    (as does the gateway's own thread), closes the connection before the wait's own limit."""
    gateway.script_reply("Ath3rdAUTHN", None)
    errors = []

    def exchange():
        try:
            sdk.exchange_realtime_token()
        except ValueError as error:
            errors.append(str(error))

    waiting = threading.Thread(target=exchange, daemon=True)
    waiting.start()
    gateway.wait_for_request("Ath3rdAUTHN")
    gateway.close_connection(1000, "bye")
    waiting.join(WAIT)
    assert errors == ["Login Error, Unable to make method calls because underlying connection is closed"]


EXIT_CASES = {
    "idle connection": "",
    "logged in, callbacks set": """
        sdk.set_on_event(lambda code, text: None)
        sdk.set_on_order(print)
        gw.script_reply("AthMFAAUTHN", LOGIN, once=True)
        gw.script_reply("AthMFAAUTHN", LOGIN, once=True)
        assert sdk.login("A123456789", "p", CERT, "cert-pass").is_success
    """,
    "inside an event callback": """
        sdk.set_on_event(slow)
        gw.push_notice("XBFTXORD", {"_oxtp": 10, "domn": 1})
        gw.close_connection(1000, "bye")
        inside.wait(10)
    """,
    "object released": """
        sdk.set_on_event(print)
        del sdk
    """,
    "a Stock outliving its released object": """
        account = logged_in(sdk).data[0]
        stock = sdk.stock
        del sdk
        assert stock.place_order(account, ORDER).message == "查無資料"  # answered without an order record
    """,
    "another thread waiting for an order reply that never comes": """
        account = logged_in(sdk).data[0]
        gw.script_reply("SetXBFTXOrd", None)
        threading.Thread(target=sdk.stock.place_order, args=(account, ORDER), daemon=True).start()
        gw.wait_for_request("SetXBFTXOrd")
    """,
    "inside a fill callback, orders in flight": """
        sdk.set_on_filled(slow)
        account = logged_in(sdk).data[0]
        gw.script_reply("SetXBFTXOrd", None)
        for _ in range(3):
            threading.Thread(target=sdk.stock.place_order, args=(account, ORDER), daemon=True).start()
        gw.wait_for_request("SetXBFTXOrd", nth=3)
        gw.push_notices("XBFTXFIL", FILL, 100)
        assert inside.wait(10)
    """,
}


@pytest.mark.parametrize("body", EXIT_CASES.values(), ids=EXIT_CASES.keys())
def test_interpreter_exits_cleanly_with_a_live_connection(body, certificate, tmp_path):
    program = textwrap.dedent(
        """
        import atexit, json, sys, threading
        sys.path.insert(0, {gateway_path!r})
        from gateway_mock import Gateway
        import _tavik_oxa
        from _tavik_oxa import BSAction, MarketType, Order, OrderType, PriceType, TimeInForce
        LOGIN = json.loads({login!r})
        CERT = {cert!r}
        ORDER = Order(BSAction.Buy, "2330", 1000, MarketType.Common, PriceType.Limit, TimeInForce.ROD,
                      OrderType.Stock, price="580")
        FILL = {{"agpr": 580.5, "agsh": 1000, "comm": "A0001", "comp": 6460, "date": "20240102", "fxpr": 580,
                "fxse": "F01", "fxtm": "090130456", "losh": 1, "sett": "28", "symb": "2330", "txtr": 0}}
        inside = threading.Event()
        def slow(*args):  # a callback the interpreter's exit finds running
            inside.set()
            sum(range(10**6))
        def logged_in(sdk):
            gw.script_reply("AthMFAAUTHN", LOGIN, once=True)
            gw.script_reply("AthMFAAUTHN", LOGIN, once=True)
            return sdk.login("A123456789", "p", CERT, "cert-pass")
        gw = Gateway(tls=False).start()
        # Registered before the module's exit hook, so run after it: the SDK's exit finds the
        # gateway up, and the gateway stops before the process ends.
        atexit.register(gw.stop)
        sdk = _tavik_oxa.CoreSDK(gw.url)
        """
    ).format(
        gateway_path=os.path.join(os.path.dirname(__file__), "..", "..", "test-gateway"),
        login=json.dumps(login_reply()),
        cert=certificate,
    )
    program += textwrap.dedent(body) + "\nprint('end')\n"
    result = subprocess.run(
        [sys.executable, "-c", program],
        capture_output=True,
        text=True,
        timeout=60,
        cwd=tmp_path,
        env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)},
    )
    assert (result.returncode, result.stdout.splitlines()[-1:], result.stderr) == (0, ["end"], "")
