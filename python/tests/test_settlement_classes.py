"""SettlementData with its Settlement list and its two-field Account, MaintenanceData with its
summary and details, BankRemain, MarginShortQuota and DayTradeStockInfo, on records read from
gateway-shaped replies by the core's readers."""
import pytest

from _tavik_oxa import OrderType
from records import body, check_class, check_read_only, check_refcounts_stay, read_everything, values


@pytest.fixture
def replies(probe):
    return probe.AccountReplies


SETTLEMENT_REPLY = body({"XBBOPACCS": {"ptid": "0012345", "comp": 6460, "XBBOPACCS": [
    {"date": "20240102", "XBBOPLDRS": {"XBBOPLDRS": [
        {"setd": "20240104", "cror1": 100000, "crtx10": 142, "cror1000": 100142, "dbor1": 50000, "crmx10": 71,
         "crmx20": 150, "dbor1000": 49779}]}},
    {"date": "20240103"},
]}})

SETTLEMENT_FIELDS = ["date", "settlement_date", "buy_value", "buy_fee", "buy_settlement", "buy_tax", "sell_value",
                     "sell_fee", "sell_settlement", "sell_tax", "total_bs_value", "total_fee", "total_tax",
                     "total_settlement_amount", "currency"]

SETTLEMENT_TEXT = """SettlementData {
    account: AccountRes {
        branch_no: "6460",
        account: "0012345",
    },
    details: [
        Settlement {
            date: "20240102",
            settlement_date: "20240104",
            buy_value: 100000,
            buy_fee: 142,
            buy_settlement: -100142,
            buy_tax: None,
            sell_value: 50000,
            sell_fee: 71,
            sell_settlement: 49779,
            sell_tax: 150,
            total_bs_value: 150000,
            total_fee: 213,
            total_tax: 150,
            total_settlement_amount: -50363,
            currency: None,
        },
        Settlement {
            date: "20240103",
""" + "".join(f"            {name}: None,\n" for name in SETTLEMENT_FIELDS[1:]) + """        },
    ],
}"""


def test_settlement_data(replies):
    data = replies.settlement(SETTLEMENT_REPLY)
    check_class(data, "SettlementData", ["account", "details"])
    check_class(data.account, "Account", ["branch_no", "account"], own_text=False)
    check_class(data.details[0], "Settlement", SETTLEMENT_FIELDS, own_text=False)
    for obj in (data, data.account, data.details[0]):
        check_read_only(obj)
    assert str(data) == repr(data) == SETTLEMENT_TEXT
    assert values(data.details[1]) == {"date": "20240103"} | {name: None for name in SETTLEMENT_FIELDS[1:]}
    assert data.account is not data.account and data.details is not data.details
    assert values(data.account) == {"branch_no": "6460", "account": "0012345"}


def test_an_empty_settlement_list(replies):
    data = replies.settlement(body({"XBBOPACCS": {"ptid": "1", "comp": 1, "XBBOPACCS": []}}))
    assert data.details == []
    assert "    details: [],\n" in str(data)


def test_the_two_account_classes_refuse_each_other(probe, replies):
    settlement_account = replies.settlement(SETTLEMENT_REPLY).account
    login_account = replies.accounts(body({"XPPPARTYS": {"XPPPARTYS": [
        {"comp": 6460, "ptid": "0012345", "domn": 1, "mode": 0, "chst_25": 0, "name": "n"}]},
        "XPSAUTHN": {"ptid": "A"}}))[0]
    assert type(settlement_account) is not type(login_account)
    assert type(settlement_account).__name__ == type(login_account).__name__ == "Account"
    assert not isinstance(settlement_account, type(login_account))
    assert type(settlement_account).__doc__ is None and type(login_account).__doc__ == "Account"
    with pytest.raises(TypeError) as info:
        probe.copy_account(settlement_account)
    assert str(info.value) == "'Account' object cannot be converted to 'Account'"


# Maintenance.

DETAIL = {"symb": "2330", "cixx": "A0001", "txtr": 3, "txsh": 1000, "m2mp": 50, "txpr": 480.5, "dbpr": None,
          "dbba": 12.5, "crpr": 240000, "m2tp": 166.5, "dbtx": 1.25, "crif": 2, "dbif": None}
MAINTENANCE_REPLY = body({"XPXFIAST": {
    "scvd": "20240102", "ptid": "0012345", "comp": 6460, "dbor": 500000, "cror": 0, "crpr": 300000, "scrn": 50,
    "XPXFSINSS": {"XPXFSINSS": [DETAIL, {"symb": "2317", "cixx": "B2", "txtr": None}]}}})
DETAIL_FIELDS = ["stock_no", "order_no", "order_type", "quantity", "price", "cost_price", "shortsell_margin",
                 "collateral", "margin_loan_amt", "maintenance_ratio", "collateral_interest", "margin_interest",
                 "shortsell_interest"]

MAINTENANCE_TEXT = """MaintenanceData {
    date: "20240102",
    branch_no: "6460",
    account: "0012345",
    maintenance_summary: MaintenanceSummary {
        margin_value: 500000,
        shortsell_value: 0,
        shortsell_margin: None,
        collateral: None,
        margin_loan_amt: 300000,
        maintenance_ratio: 50.0,
    },
    maintenance_detail: [
        MaintenanceDetail {
            stock_no: "2330",
            order_no: "A0001",
            order_type: Margin,
            quantity: 1000,
            price: 50,
            cost_price: 480.5,
            shortsell_margin: None,
            collateral: 12.5,
            margin_loan_amt: 240000,
            maintenance_ratio: 166.5,
            collateral_interest: 1.25,
            margin_interest: 2,
            shortsell_interest: None,
        },
        MaintenanceDetail {
            stock_no: "2317",
            order_no: "B2",
""" + "".join(f"            {name}: None,\n" for name in DETAIL_FIELDS[2:]) + """        },
    ],
}"""


def test_maintenance_data(replies):
    data = replies.maintenance(MAINTENANCE_REPLY, "0012345", "6460")
    check_class(data, "MaintenanceData", ["date", "branch_no", "account", "maintenance_summary",
                                          "maintenance_detail"])
    check_class(data.maintenance_summary, "MaintenanceSummary", [
        "margin_value", "shortsell_value", "shortsell_margin", "collateral", "margin_loan_amt", "maintenance_ratio"],
        own_text=False)
    check_class(data.maintenance_detail[0], "MaintenanceDetail", DETAIL_FIELDS, own_text=False)
    for obj in (data, data.maintenance_summary, data.maintenance_detail[0]):
        check_read_only(obj)
    assert str(data) == repr(data) == MAINTENANCE_TEXT
    first, bare = data.maintenance_detail
    assert first.order_type == OrderType.Margin and bare.order_type is None
    assert type(first.price) is float and type(data.maintenance_summary.maintenance_ratio) is float
    assert data.maintenance_summary is not data.maintenance_summary
    assert data.maintenance_detail is not data.maintenance_detail


@pytest.mark.parametrize("code, shown", [(3, "Margin"), (5, "UnSupported"), (99, "UnDefined"), (None, "None")])
def test_a_detail_order_type_reads_any_code(replies, code, shown):
    data = replies.maintenance(body({"XPXFIAST": {"dbor": 1, "cror": 2, "crpr": 3, "scrn": 4, "XPXFSINSS": {
        "XPXFSINSS": [{"symb": "2330", "cixx": "A1", "txtr": code}]}}}), "7", "8")
    [detail] = data.maintenance_detail
    assert repr(detail.order_type) == ("None" if code is None else "OrderType." + shown)
    assert f"            order_type: {shown},\n" in str(data)


def test_maintenance_without_details(replies):
    data = replies.maintenance(body({"XPXFIAST": {"dbor": 1, "cror": 2, "crpr": 3, "scrn": 1e16}}), "7", "8")
    assert data.maintenance_detail == []
    assert "    maintenance_detail: [],\n" in str(data)
    assert "        maintenance_ratio: 1e16,\n" in str(data)
    assert (data.account, data.branch_no) == ("7", "8")


# Balance and quotas.

def test_bank_remain(replies):
    remain = replies.bank_remain(body({"XBBASLDRS": {"XBBASLDRS": [{"XBBASLDRS": {"XBBASLDRS": [
        {"comp": 6460, "curr": "TWD", "dbor": -9223372036854775808, "dbpr": 1200000, "sett": "0012345"}]}}]}}))
    check_class(remain, "BankRemain", ["branch_no", "account", "currency", "balance", "available_balance"])
    check_read_only(remain)
    assert str(remain) == repr(remain) == (
        'BankRemain {\n'
        '    branch_no: "6460",\n'
        '    account: "0012345",\n'
        '    currency: "TWD",\n'
        '    balance: -9223372036854775808,\n'
        '    available_balance: 1200000,\n'
        '}')
    assert remain.balance == -9223372036854775808


def gauges(*records):
    return body({"XBIFSINSS": {"XBIFSINSS": [{"XPIGAUGES": {"XPIGAUGES": list(records)}}]}})


MARGIN_GAUGE = {"ggno": 3, "symb": "2330", "ggdd": "20240102", "ggso": 1000, "ggsr": 500, "gglo": 2000, "gglr": 1500,
                "gglx": 60, "ggsx": 90}
DAY_GAUGE = {"ggno": 1, "symb": "2330", "ggdd": "20240102", "ggso": 1000, "ggsr": 500, "ggif": 0}


def test_margin_short_quota(replies):
    quota = replies.margin_quota(gauges(MARGIN_GAUGE, DAY_GAUGE))
    check_class(quota, "MarginShortQuota", [
        "stock_no", "date", "shortsell_orig_quota", "shortsell_tradable_quota", "margin_orig_quota",
        "margin_tradable_quota", "margin_ratio", "short_ratio"])
    check_read_only(quota)
    assert str(quota) == repr(quota) == (
        'MarginShortQuota {\n'
        '    stock_no: "2330",\n'
        '    date: "20240102",\n'
        '    shortsell_orig_quota: 1000,\n'
        '    shortsell_tradable_quota: 500,\n'
        '    margin_orig_quota: 2000,\n'
        '    margin_tradable_quota: 1500,\n'
        '    margin_ratio: 60,\n'
        '    short_ratio: 90,\n'
        '}')
    bare = replies.margin_quota(gauges({"ggno": 3, "ggdd": "20240102"}))
    assert values(bare) == {"stock_no": None, "date": "20240102"} | {
        name: None for name in ["shortsell_orig_quota", "shortsell_tradable_quota", "margin_orig_quota",
                                "margin_tradable_quota", "margin_ratio", "short_ratio"]}
    assert "    stock_no: None,\n" in str(bare)


def test_day_trade_stock_info(replies):
    info = replies.daytrade(gauges(MARGIN_GAUGE, DAY_GAUGE))
    check_class(info, "DayTradeStockInfo", [
        "stock_no", "date", "daytrade_orig_quota", "daytrade_tradable_quota", "precollect_single",
        "precollect_accumulate", "status"])
    check_read_only(info)
    assert str(info) == repr(info) == (
        'DayTradeStockInfo {\n'
        '    stock_no: "2330",\n'
        '    date: "20240102",\n'
        '    daytrade_orig_quota: 1000,\n'
        '    daytrade_tradable_quota: 500,\n'
        '    precollect_single: None,\n'
        '    precollect_accumulate: None,\n'
        '    status: 0,\n'
        '}')
    assert info.precollect_single is None and info.status == 0


def test_reference_counts_do_not_drift(replies):
    settlement = replies.settlement(SETTLEMENT_REPLY)
    maintenance = replies.maintenance(MAINTENANCE_REPLY, "0012345", "6460")

    def exercise():
        read_everything(settlement)
        read_everything(maintenance)

    check_refcounts_stay(exercise, settlement, maintenance, type(settlement), type(settlement.account),
                         type(maintenance.maintenance_summary), OrderType)
