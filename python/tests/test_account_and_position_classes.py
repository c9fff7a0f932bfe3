"""The login Account, and the position and profit classes Inventory, InventoryOdd, UnrealizedData,
Realized and RealizedSummary, on records read from gateway-shaped replies by the core's readers."""
import pytest

from _tavik_oxa import BSAction, OrderType
from records import body, check_class, check_read_only, check_refcounts_stay, read_everything, values


@pytest.fixture
def replies(probe):
    return probe.AccountReplies


# The login Account.

LOGIN_REPLY = body({"XPPPARTYS": {"XPPPARTYS": [
    {"comp": 6460, "ptid": "0012345", "domn": 1, "mode": 0, "chst_25": 0, "name": "王小明"},
    {"comp": 6460, "ptid": "F001", "domn": 2, "mode": 1, "chst_25": 0, "name": 'Wang "Jr"\n'},
]}, "XPSAUTHN": {"ptid": "A123456789"}})


def test_login_accounts(replies):
    stock, futopt = replies.accounts(LOGIN_REPLY)
    check_class(stock, "Account", ["name", "account", "branch_no", "account_type"], docstring="Account")
    check_read_only(stock)
    assert values(stock) == {"name": "王小明", "account": "0012345", "branch_no": "6460", "account_type": "stock"}
    assert str(stock) == repr(stock) == (
        'Account {\n'
        '    name: "王小明",\n'
        '    branch_no: "6460",\n'
        '    account: "0012345",\n'
        '    account_type: "stock",\n'
        '}')
    assert str(futopt).split("\n")[1:5] == [
        '    name: "Wang \\"Jr\\"\\n",', '    branch_no: "6460",', '    account: "F001",', '    account_type: "futopt",']
    assert replies.accounts(body({"XPPPARTYS": {"XPPPARTYS": []}, "XPSAUTHN": {"ptid": "A"}})) == []


def test_a_login_account_is_copied_by_value(probe, replies):
    account = replies.accounts(LOGIN_REPLY)[0]
    copy = probe.copy_account(account)
    assert copy is not account and str(copy) == str(account)
    with pytest.raises(TypeError) as info:
        probe.copy_account("0012345")
    assert str(info.value) == "'str' object cannot be converted to 'Account'"


# Inventory and InventoryOdd.

POSITION = {"comp": 6460, "date": "20240102", "fsno": 0, "ptid": "0012345", "symb": "2330",
            "fsda": 1000, "fsdo": 2000, "fsdr": 1000, "fsdm": 500000, "fsdz": 2000, "fsca": 1500, "fsco": 500,
            "fscr": 0, "fscm": 0,
            "fsde": 10, "fsdb": 20, "fsdv": 30, "fsdn": 40, "fsdw": 50, "fsce": 60, "fscb": 70, "fscv": 80,
            "fscn": 2147483647}
QUANTITIES = ["lastday_qty", "buy_qty", "buy_filled_qty", "buy_value", "today_qty", "tradable_qty", "sell_qty",
              "sell_filled_qty", "sell_value"]


def test_inventory(replies):
    [inventory] = replies.inventories(body({"XBFTXACC": {"XBBACCFSS": {"XBBACCFSS": [POSITION]}}}))
    check_class(inventory, "Inventory", ["date", "account", "branch_no", "stock_no", "order_type"] + QUANTITIES +
                ["odd"])
    check_class(inventory.odd, "InventoryOdd", QUANTITIES, own_text=False)
    check_read_only(inventory)
    check_read_only(inventory.odd)
    assert str(inventory) == repr(inventory) == (
        'Inventory {\n'
        '    date: "20240102",\n'
        '    account: "0012345",\n'
        '    branch_no: "6460",\n'
        '    stock_no: "2330",\n'
        '    order_type: Stock,\n'
        '    lastday_qty: 1000,\n'
        '    buy_qty: 2000,\n'
        '    buy_filled_qty: 1000,\n'
        '    buy_value: 500000,\n'
        '    today_qty: 2000,\n'
        '    tradable_qty: 1500,\n'
        '    sell_qty: 500,\n'
        '    sell_filled_qty: 0,\n'
        '    sell_value: 0,\n'
        '    odd: InventoryOdd {\n'
        '        lastday_qty: 10,\n'
        '        buy_qty: 20,\n'
        '        buy_filled_qty: 30,\n'
        '        buy_value: 40,\n'
        '        today_qty: 50,\n'
        '        tradable_qty: 60,\n'
        '        sell_qty: 70,\n'
        '        sell_filled_qty: 80,\n'
        '        sell_value: 2147483647,\n'
        '    },\n'
        '}')
    first, second = inventory.odd, inventory.odd
    assert first is not second and values(first) == values(second)
    assert second.sell_value == 2147483647
    assert inventory.order_type == OrderType.Stock and inventory.order_type is not inventory.order_type


# UnrealizedData: the text lists branch_no before account, the attributes after it.

UNREALIZED = {"aspr": 50, "assh": 0, "astr": 3, "asvs": 5000000000, "comp": 6460, "date": "20240102",
              "joco30060": 0, "jodo30060": 12000, "losh": 1, "sett": "0012345", "symb": "2330"}


def test_unrealized_data(replies):
    [unrealized] = replies.unrealized(body({"XBBASLDRS": {"XBBASLDRS": [{"XBBASSETS": {"XBBASSETS": [UNREALIZED]}}]}}))
    check_class(unrealized, "UnrealizedData", [
        "date", "account", "branch_no", "stock_no", "buy_sell", "order_type", "cost_price", "tradable_qty",
        "today_qty", "unrealized_profit", "unrealized_loss"])
    check_read_only(unrealized)
    assert str(unrealized) == repr(unrealized) == (
        'UnrealizedData {\n'
        '    date: "20240102",\n'
        '    branch_no: "6460",\n'
        '    account: "0012345",\n'
        '    stock_no: "2330",\n'
        '    buy_sell: Buy,\n'
        '    order_type: Margin,\n'
        '    cost_price: 50.0,\n'
        '    tradable_qty: 5000000000,\n'
        '    today_qty: 0,\n'
        '    unrealized_profit: 12000,\n'
        '    unrealized_loss: 0,\n'
        '}')
    assert type(unrealized.cost_price) is float and unrealized.tradable_qty == 5000000000


# Realized and RealizedSummary.

def realized(symbol, side, quantity, price, profit, loss):
    return {"date": "20240102", "comp": 6460, "sett": "0012345", "symb": symbol, "losh": side, "opsh": quantity,
            "oppr": price, "astr": 3, "XBBOPAST": [{"jodo10060": profit, "joco10060": loss}]}


REALIZED_REPLY = body({"XBBOPACCS": {"XBBOPACCS": [{"XBBOPRNSS": {"XBBOPRNSS": [
    realized("2330", 2, 1000, 50, 500, 20), realized("2317", 1, 2000, 10.5, 0, 2147483647)]}}]}})


def test_realized(replies):
    first, second = replies.realized(REALIZED_REPLY)
    check_class(first, "Realized", ["date", "branch_no", "account", "stock_no", "buy_sell", "filled_qty",
                                    "filled_price", "order_type", "realized_profit", "realized_loss"])
    check_read_only(first)
    assert str(first) == repr(first) == (
        'Realized {\n'
        '    date: "20240102",\n'
        '    branch_no: "6460",\n'
        '    account: "0012345",\n'
        '    stock_no: "2330",\n'
        '    buy_sell: Sell,\n'
        '    filled_qty: 1000,\n'
        '    filled_price: 50.0,\n'
        '    order_type: Margin,\n'
        '    realized_profit: 500,\n'
        '    realized_loss: 20,\n'
        '}')
    assert second.realized_loss == 2147483647 and second.buy_sell == BSAction.Buy


def test_realized_summary(replies):
    summaries = replies.realized_summary(REALIZED_REPLY, "20240101", "20240102")
    by_stock = {s.stock_no: s for s in summaries}
    first = by_stock["2330"]
    check_class(first, "RealizedSummary", [
        "start_date", "end_date", "branch_no", "account", "stock_no", "buy_sell", "order_type", "filled_qty",
        "filled_avg_price", "realized_profit_and_loss"])
    check_read_only(first)
    assert str(first) == repr(first) == (
        'RealizedSummary {\n'
        '    start_date: "20240101",\n'
        '    end_date: "20240102",\n'
        '    branch_no: "6460",\n'
        '    account: "0012345",\n'
        '    stock_no: "2330",\n'
        '    buy_sell: Sell,\n'
        '    order_type: Margin,\n'
        '    filled_qty: 1000,\n'
        '    filled_avg_price: 50.0,\n'
        '    realized_profit_and_loss: 480,\n'
        '}')
    assert "    realized_profit_and_loss: -2147483647,\n" in str(by_stock["2317"])
    assert by_stock["2317"].realized_profit_and_loss == -2147483647


def test_reference_counts_do_not_drift(replies):
    inventory = replies.inventories(body({"XBFTXACC": {"XBBACCFSS": {"XBBACCFSS": [POSITION]}}}))[0]
    summary = replies.realized_summary(REALIZED_REPLY, "20240101", "20240102")[0]
    account = replies.accounts(LOGIN_REPLY)[0]

    def exercise():
        for obj in (inventory, summary, account):
            read_everything(obj)

    check_refcounts_stay(exercise, inventory, summary, account, type(inventory), type(inventory.odd), OrderType,
                         BSAction)
