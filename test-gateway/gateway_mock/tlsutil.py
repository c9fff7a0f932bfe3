"""Test certificate authority and the gateway's server certificate.

One CA and one leaf (for localhost, 127.0.0.1 and ::1) are made per process
and shared by every gateway; each gateway writes its own copy of the CA PEM.
"""

from __future__ import annotations

import os
import ssl
import threading

import trustme

_lock = threading.Lock()
_pair = None

SERVER_IDENTITIES = ("localhost", "127.0.0.1", "::1")


def _ca_and_cert():
    global _pair
    with _lock:
        if _pair is None:
            # RSA keeps the certificate acceptable to every TLS client we test with.
            ca = trustme.CA(key_type=trustme.KeyType.RSA)
            cert = ca.issue_cert(*SERVER_IDENTITIES, key_type=trustme.KeyType.RSA)
            _pair = (ca, cert)
        return _pair


def server_context() -> ssl.SSLContext:
    _, cert = _ca_and_cert()
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    cert.configure_cert(ctx)
    return ctx


def client_context() -> ssl.SSLContext:
    """A client context trusting only the test CA (for Python-side tests)."""
    ca, _ = _ca_and_cert()
    ctx = ssl.create_default_context(ssl.Purpose.SERVER_AUTH)
    ca.configure_trust(ctx)
    return ctx


def write_ca_pem(directory: str) -> str:
    ca, _ = _ca_and_cert()
    path = os.path.join(directory, "ca.pem")
    ca.cert_pem.write_to_path(path)
    return path
