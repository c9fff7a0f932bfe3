import importlib.machinery
import importlib.util
import os
import sys

import pytest

import _tavik_oxa


@pytest.fixture(scope="session")
def probe():
    """The test-only classes that live in the module's library, loaded under their own name."""
    name = "_tavik_oxa_probe"
    loader = importlib.machinery.ExtensionFileLoader(name, _tavik_oxa.__file__)
    spec = importlib.util.spec_from_loader(name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


# The test gateway's fixtures (gateway, plain_gateway, gateway_factory).
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "test-gateway"))
from gateway_mock.pytest_plugin import gateway, gateway_factory, plain_gateway  # noqa: E402,F401
