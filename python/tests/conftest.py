import importlib.machinery
import importlib.util
import os
import sys

import pytest

import _tavik_oxa


@pytest.fixture(scope="session")
def probe():
    """The test-only classes, loaded under their own name from the test build of the module, which
    the suites import as _tavik_oxa: a build's python/probe folder first on PYTHONPATH (the test
    command puts build/core/python/probe there)."""
    name = "_tavik_oxa_probe"
    loader = importlib.machinery.ExtensionFileLoader(name, _tavik_oxa.__file__)
    spec = importlib.util.spec_from_loader(name, loader)
    module = importlib.util.module_from_spec(spec)
    try:
        loader.exec_module(module)
    except ImportError as error:
        pytest.fail(f"{_tavik_oxa.__file__} is not the test build of the module ({error}): build the target "
                    "_tavik_oxa_probe and put its folder <build>/python/probe first on PYTHONPATH", pytrace=False)
    return module


# The test gateway's fixtures (gateway, plain_gateway, gateway_factory).
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "test-gateway"))
from gateway_mock.pytest_plugin import gateway, gateway_factory, plain_gateway, trading_gateway  # noqa: E402,F401
