"""pytest fixtures around the mock gateway.

Enable with ``pytest_plugins = ["gateway_mock.pytest_plugin"]`` in the
rootdir conftest (with test-gateway on sys.path).
"""

from __future__ import annotations

import pytest

from .scenarios import apply
from .server import Gateway


@pytest.fixture
def gateway(monkeypatch):
    """A started wss gateway; SSL_CERT_FILE names its CA for this test."""
    with Gateway(tls=True) as gw:
        monkeypatch.setenv("SSL_CERT_FILE", gw.ca_pem_path)
        yield gw


@pytest.fixture
def trading_gateway(monkeypatch):
    """A started wss gateway playing the demo's trading day: logins and account queries
    answered, orders kept by its order book (``gw.book``)."""
    with Gateway(tls=True) as gw:
        apply(gw, "demo")
        monkeypatch.setenv("SSL_CERT_FILE", gw.ca_pem_path)
        yield gw


@pytest.fixture
def plain_gateway():
    """A started ws gateway."""
    with Gateway(tls=False) as gw:
        yield gw


@pytest.fixture
def gateway_factory(monkeypatch):
    """Start gateways with custom options: ``gateway_factory(both=True)``.
    SSL_CERT_FILE names the CA of the last one started with TLS."""
    started = []

    def make(**options) -> Gateway:
        gw = Gateway(**options).start()
        started.append(gw)
        if gw.ca_pem_path:
            monkeypatch.setenv("SSL_CERT_FILE", gw.ca_pem_path)
        return gw

    yield make
    for gw in reversed(started):
        gw.stop()
