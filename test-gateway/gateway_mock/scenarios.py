"""Named presets for the command line (--scenario NAME, repeatable).

Each one configures a started gateway and may return the URL a client
should be given instead of the gateway URL.
"""

from __future__ import annotations

from typing import Callable, Optional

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


SCENARIOS: dict = {
    "default": lambda gw: None,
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


def apply(gw: Gateway, name: str) -> Optional[str]:
    if name.startswith("redirect-chain-"):
        hops = int(name.rsplit("-", 1)[1])
        return gw.redirect_chain(hops)
    try:
        scenario = SCENARIOS[name]
    except KeyError:
        raise ValueError(f"unknown scenario {name!r}; known: {', '.join(sorted(SCENARIOS))}") from None
    return scenario(gw)
