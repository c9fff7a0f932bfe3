"""Run the mock gateway as a process.

Prints one JSON line on stdout once listening, e.g.
{"url":"wss://localhost:43211/TASP/XCPXWS","ca":"/tmp/.../ca.pem","control":"127.0.0.1:43999",...}
and serves until stdin reaches end of file, SIGTERM/SIGINT, or the control
command "shutdown".
"""

from __future__ import annotations

import argparse
import json
import logging
import os
import signal
import sys
import threading

from . import scenarios
from .server import DEFAULT_PATH, Gateway


def _scenario(name: str) -> str:
    """A known scenario's name; any other is a usage error that lists the known ones."""
    try:
        return scenarios.check(name)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def parse_args(argv=None) -> argparse.Namespace:
    p = argparse.ArgumentParser(prog="python -m gateway_mock", description="Mock trading gateway on loopback.")
    mode = p.add_mutually_exclusive_group()
    mode.add_argument("--tls", dest="mode", action="store_const", const="tls", help="wss listener (default)")
    mode.add_argument("--plain", dest="mode", action="store_const", const="plain", help="ws listener")
    mode.add_argument("--both", dest="mode", action="store_const", const="both",
                      help="wss listener plus a ws listener (for wss -> ws redirects)")
    p.set_defaults(mode="tls")
    p.add_argument("--host", default="127.0.0.1", help="loopback address to bind (127.0.0.1 or ::1)")
    p.add_argument("--port", type=int, default=0, help="port of the main listener (0: any)")
    p.add_argument("--second-port", type=int, default=0, help="port of the ws listener with --both")
    p.add_argument("--url-host", default=None, help="host written in URLs (default localhost)")
    p.add_argument("--path", default=DEFAULT_PATH, help="WebSocket path")
    p.add_argument("--control-port", type=int, default=0, help="control channel port (0: any)")
    p.add_argument("--scenario", action="append", default=[], type=_scenario, metavar="NAME",
                   help=f"named preset, repeatable: {scenarios.known()}")
    p.add_argument("--ignore-stdin", action="store_true",
                   help="keep serving at stdin end of file (stop with SIGTERM or the shutdown command)")
    p.add_argument("-v", "--verbose", action="store_true", help="log to stderr")
    return p.parse_args(argv)


def main(argv=None) -> int:
    args = parse_args(argv)
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.ERROR, stream=sys.stderr,
                        format="%(asctime)s %(levelname)s %(name)s: %(message)s")
    done = threading.Event()
    gw = Gateway(
        tls=args.mode != "plain",
        both=args.mode == "both",
        host=args.host,
        port=args.port,
        second_port=args.second_port,
        url_host=args.url_host,
        path=args.path,
        control_port=args.control_port,
    )
    gw.on_shutdown = done.set
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    gw.start()
    try:
        entry = gw.url
        for name in args.scenario:
            entry = scenarios.apply(gw, name) or entry
        line = gw.info()
        line["url"] = entry
        line["gateway_url"] = gw.url
        line["pid"] = os.getpid()
        sys.stdout.write(json.dumps(line, separators=(",", ":")) + "\n")
        sys.stdout.flush()
        if not args.ignore_stdin:
            threading.Thread(target=_watch_stdin, args=(done,), daemon=True).start()
        done.wait()
    finally:
        gw.stop()
    return 0


def _watch_stdin(done: threading.Event) -> None:
    try:
        while sys.stdin.buffer.read1(65536):
            pass
    except (OSError, ValueError):
        pass
    done.set()


if __name__ == "__main__":
    sys.exit(main())
