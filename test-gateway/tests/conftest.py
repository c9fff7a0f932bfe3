import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

# Imported rather than listed in pytest_plugins, which pytest only accepts
# in the rootdir conftest.
from gateway_mock.pytest_plugin import gateway, gateway_factory, plain_gateway, trading_gateway  # noqa: E402,F401
