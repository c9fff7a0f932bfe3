"""The portable wheel (scripts/wheel; the test command names it in TAVIK_WHEEL): a manylinux tag,
only the module's own entry exported, no library bundled but OpenSSL's (and zlib), each with its
licence text, and a fresh virtual environment in which it imports, logs in and places an order
with none of the build's libraries on the library path: OpenSSL comes from the wheel, spdlog and
fmt are compiled in."""
import base64
import csv
import hashlib
import io
import os
import re
import subprocess
import sys
import textwrap
import venv
import zipfile

import pytest

from test_core_sdk import CERT_PASS, PASSWORD, PERSONAL_ID, certificate, log_folder  # noqa: F401

BUILD = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "build")
WHEEL = os.path.abspath(os.environ["TAVIK_WHEEL"]) if os.environ.get("TAVIK_WHEEL") else None
pytestmark = pytest.mark.skipif(not WHEEL, reason="no wheel named in TAVIK_WHEEL (the test command builds one)")


def test_the_wheel_is_manylinux_for_the_stable_abi():
    name = os.path.basename(WHEEL)
    assert re.fullmatch(r"tavik_oxa-[\d.]+-cp310-abi3-manylinux_2_\d+_x86_64(\.manylinux_2_\d+_x86_64)*\.whl", name)
    shown = subprocess.run([sys.executable, "-m", "auditwheel", "show", WHEEL], capture_output=True, text=True)
    assert shown.returncode == 0 and '"manylinux_2_' in shown.stdout, shown.stdout + shown.stderr


def test_the_module_defines_its_entry_and_no_other_dynamic_symbol(tmp_path):
    with zipfile.ZipFile(WHEEL) as wheel:
        [module] = [n for n in wheel.namelist() if re.fullmatch(r"_tavik_oxa\.abi3\.so", n)]
        path = wheel.extract(module, tmp_path)
    symbols = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    defined = [line.split()[-1] for line in symbols.splitlines() if line.strip()]
    extras = [name for name in defined if name != "PyInit__tavik_oxa"]
    assert defined == ["PyInit__tavik_oxa"], f"{len(extras)} more defined, such as: " + " ".join(extras[:40])


def test_the_wheel_bundles_only_openssl_and_zlib_each_with_its_licence_text():
    with zipfile.ZipFile(WHEEL) as wheel:
        names = wheel.namelist()
        bundled = [n for n in names if re.fullmatch(r"tavik_oxa\.libs/[^/]+", n)]
        licences = {n: wheel.read(n).decode() for n in names if re.fullmatch(r"[^/]+\.dist-info/licenses/.+", n)}
        [record] = [n for n in names if n.endswith(".dist-info/RECORD")]
        rows = {row[0]: row[1:] for row in csv.reader(io.StringIO(wheel.read(record).decode()))}
        contents = {n: wheel.read(n) for n in names if n != record and not n.endswith("/")}
    # auditwheel names a copy <name>-<hash>.so...
    stems = {re.sub(r"-[0-9a-f]{8}\.so.*$", "", os.path.basename(n)) for n in bundled}
    assert stems <= {"libssl", "libcrypto", "libz"}, bundled
    for copy in bundled:
        texts = [text for text in licences.values() if copy in text]
        assert texts, (copy, sorted(licences))
        assert all("License" in text and len(text) > 1000 for text in texts), copy
    if any(stem in stems for stem in ("libssl", "libcrypto")):  # OpenSSL 3: its licence's whole text
        assert any("Apache License" in text and "Version 2.0" in text for text in licences.values())
    # RECORD lists every other file of the wheel (folders aside), the licence texts among them, with
    # its digest.
    assert set(rows) == set(contents) | {record}
    for name, data in contents.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert rows[name] == [f"sha256={digest}", str(len(data))], name


CHILD = """
import os, sys
import _tavik_oxa
from _tavik_oxa import BSAction, CoreSDK, MarketType, Order, OrderType, PriceType, TimeInForce
url, cert, cert_pass, personal_id, password = sys.argv[1:]
sdk = CoreSDK(url=url)
login = sdk.login(personal_id, password, cert, cert_pass)
assert login.is_success, login.message
order = Order(BSAction.Buy, "2881", 2000, MarketType.Common, PriceType.Limit, TimeInForce.ROD, OrderType.Stock, "66")
placed = sdk.stock.place_order(login.data[0], order)
assert placed.is_success, placed.message
print("placed", placed.data.seq_no, placed.data.stock_no, placed.data.quantity)
sdk.logout()
with open("/proc/self/maps") as maps:
    paths = {line.split()[-1] for line in maps if "/" in line}
print("module", _tavik_oxa.__file__)
for path in sorted(paths):
    print("mapped", path)
"""


def test_a_fresh_environment_installs_it_and_trades_with_the_libraries_it_carries(tmp_path, trading_gateway,
                                                                                   certificate):  # noqa: F811
    env_dir = tmp_path / "venv"
    venv.EnvBuilder(with_pip=True).create(env_dir)
    python = str(env_dir / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", "--no-deps", WHEEL], check=True)
    # Nothing of the build tree or of the suites' own module reaches the child.
    env = {key: value for key, value in os.environ.items()
           if key not in ("LD_LIBRARY_PATH", "LD_PRELOAD", "PYTHONPATH", "PYTHONHOME")}
    run = subprocess.run([python, "-c", CHILD, trading_gateway.url, certificate, CERT_PASS, PERSONAL_ID, PASSWORD],
                         capture_output=True, text=True, timeout=120, cwd=tmp_path, env=env)
    assert (run.returncode, run.stderr) == (0, ""), run.stdout
    lines = run.stdout.splitlines()
    assert re.fullmatch(r"placed \d+ 2881 2000", lines[0])
    module = lines[1].removeprefix("module ")
    assert module.startswith(str(env_dir)), module
    mapped = [line.removeprefix("mapped ") for line in lines[2:]]
    assert not [p for p in mapped if p.startswith(BUILD)], mapped
    # What the module needs resolves into the wheel's own folder of libraries (the interpreter
    # may load the system's OpenSSL for itself beside it).
    libs = os.path.join(os.path.dirname(module), "tavik_oxa.libs")
    ldd = subprocess.run(["ldd", module], capture_output=True, text=True, check=True, env=env).stdout
    needed = dict(re.findall(r"^\s*(\S+) => (\S+)", ldd, re.MULTILINE))
    for stem in ("libssl", "libcrypto"):
        [path] = [p for name, p in needed.items() if name.startswith(stem)]
        assert path.startswith(libs), (stem, ldd)
    assert not [n for n in needed if n.startswith(("libcurl", "libspdlog", "libfmt"))], ldd
