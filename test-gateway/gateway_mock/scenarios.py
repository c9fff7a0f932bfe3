"""Named presets for the command line (--scenario NAME, repeatable).

Each one configures a started gateway and may return the URL a client
should be given instead of the gateway URL.
"""

from __future__ import annotations

import re
import time
from typing import Callable, Optional

from .book import OrderBook
from .server import Gateway


def _echo(header: dict, body) -> dict:
    # A success status plus the request as the gateway saw it.
    return {
        "TAStatus": {"cause": "", "code": 0, "count": 0, "date": "20261212", "erro": "0", "time": "120000"},
        "echo": {"header": header, "body": body},
    }


def _silent(gw: Gateway) -> None:
    gw.set_default_reply(None)


def _echo_all(gw: Gateway) -> None:
    gw.set_default_reply(_echo)


def _ignore_pings(gw: Gateway) -> None:
    gw.set_behaviour(ignore_pings=True)


def _never_close(gw: Gateway) -> None:
    gw.set_behaviour(never_answer_close=True)


def _hold(gw: Gateway) -> None:
    gw.set_behaviour(hold_replies=True)


def _refuse(status: int) -> Callable[[Gateway], None]:
    return lambda gw: gw.refuse(status)


def _chain(hops: int) -> Callable[[Gateway], str]:
    return lambda gw: gw.redirect_chain(hops)


def _no_location(gw: Gateway) -> None:
    gw.add_redirect(gw.path, None, 301)


def _to_plain(gw: Gateway) -> None:
    gw.redirect_to_plain(302)


def _book(gw: Gateway) -> None:
    OrderBook.install(gw)


def _demo(gw: Gateway) -> None:
    """A plausible trading day: a certificate login with one stock account, the order book
    answering orders, changes, batches and the order and fill queries (book.py), and an
    answer to every account query."""
    today = time.strftime("%Y%m%d")
    account = {"comp": 6460, "sett": "0012345"}

    def status(count: int = 0) -> dict:
        return {"TAStatus": {"cause": "", "code": 0, "count": count, "date": today, "erro": "0", "time": "090000"}}

    gauges = {"XBIFSINSS": {"XBIFSINSS": [{"XPIGAUGES": {"XPIGAUGES": [
        {"ggno": 1, "symb": "2881", "ggdd": today, "ggso": 1000, "ggsr": 500, "ggif": 0},
        {"ggno": 3, "symb": "2881", "ggdd": today, "ggso": 1000, "ggsr": 500, "gglo": 2000, "gglr": 1500,
         "gglx": 60, "ggsx": 90}]}}]}}
    realized = {"XBBOPACCS": {"XBBOPACCS": [{"XBBOPRNSS": {"XBBOPRNSS": [
        {**account, "date": today, "symb": "2881", "losh": 2, "opsh": 1000, "oppr": 65.5, "astr": 3,
         "XBBOPAST": [{"jodo10060": 480, "joco10060": 0}]}]}}]}}
    settlement = {"XBBOPACCS": {"ptid": "0012345", "comp": 6460, "XBBOPACCS": [
        {"date": today, "XBBOPLDRS": {"XBBOPLDRS": [
            {"setd": today, "cror1": 131000, "crtx10": 56, "cror1000": 131056, "dbor1": 0, "crmx10": 0,
             "crmx20": 0, "dbor1000": 0}]}}]}}
    answers = {
        "AthMFAAUTHN": {**status(), "XPSAUTHN": {"ptid": "A123456789", "ausq": 1, "lmor": "x//127.0.0.1"},
                        "XPPPARTYS": {"XPPPARTYS": [{"comp": 6460, "ptid": "0012345", "domn": 1, "mode": 0,
                                                     "chst_25": 0, "chmm_21": "127.0.0.1", "name": "王小明"}]}},
        "WktXBFTXAcc": {**status(1), "XBFTXACC": {"XBBACCFSS": {"XBBACCFSS": [
            {**account, "ptid": "0012345", "date": today, "fsno": 0, "symb": "2881", "fsda": 1000, "fsdo": 2000,
             "fsdr": 2000, "fsdm": 132000, "fsdz": 3000, "fsca": 3000, "fsco": 0, "fscr": 0, "fscm": 0,
             "fsde": 0, "fsdb": 0, "fsdv": 0, "fsdn": 0, "fsdw": 0, "fsce": 0, "fscb": 0, "fscv": 0, "fscn": 0}]}}},
        "MTMXPXFIAST": {**status(1), "XPXFIAST": {
            "scvd": today, "ptid": "0012345", "comp": 6460, "dbor": 0, "cror": 0, "crpr": 0, "scrn": 0,
            "XPXFSINSS": {"XPXFSINSS": []}}},
    }

    def answer(header: dict, body: dict):
        oprn = header.get("_oprn")
        if oprn == "RepXBBASLDR":  # unrealized profit, or the bank balance
            if body.get("_oxtp") == "301":
                return {**status(1), "XBBASLDRS": {"XBBASLDRS": [{"XBBASSETS": {"XBBASSETS": [
                    {**account, "date": today, "symb": "2881", "losh": 1, "aspr": 65, "assh": 0, "astr": 0,
                     "asvs": 3000, "joco30060": 0, "jodo30060": 3000}]}}]}}
            return {**status(1), "XBBASLDRS": {"XBBASLDRS": [{"XBBASLDRS": {"XBBASLDRS": [
                {**account, "curr": "TWD", "dbor": 666666, "dbpr": 123456}]}}]}}
        if oprn == "RepXBBOPLDR":  # realized profit, or settlement
            return {**status(1), **(realized if "agld" in body else settlement)}
        if oprn == "RepXBIFSINS":
            return {**status(1), **gauges}
        return answers.get(oprn, status())

    gw.set_default_reply(answer)
    OrderBook.install(gw)


SCENARIOS: dict = {
    "default": _book,  # the canned default answers stay with a gateway started without scenario
    "demo": _demo,
    "silent": _silent,
    "echo": _echo_all,
    "ignore-pings": _ignore_pings,
    "never-answer-close": _never_close,
    "hold-replies": _hold,
    "refuse-403": _refuse(403),
    "refuse-500": _refuse(500),
    "redirect-chain-3": _chain(3),
    "redirect-no-location": _no_location,
    "redirect-to-plain": _to_plain,
}


# Besides the named ones: a chain of N redirects to the gateway.
CHAIN = "redirect-chain-N"
_CHAIN = re.compile(r"redirect-chain-([1-9][0-9]*)")


def known() -> str:
    """The names a user may give, as an error lists them."""
    return ", ".join(sorted([*SCENARIOS, CHAIN]))


def check(name: str) -> str:
    """The name when it is a known one; otherwise ValueError naming the known ones."""
    if name not in SCENARIOS and _CHAIN.fullmatch(name) is None:
        raise ValueError(f"unknown scenario {name!r}; known: {known()}")
    return name


def apply(gw: Gateway, name: str) -> Optional[str]:
    chain = _CHAIN.fullmatch(check(name))
    if chain is not None:
        return gw.redirect_chain(int(chain.group(1)))
    return SCENARIOS[name](gw)
