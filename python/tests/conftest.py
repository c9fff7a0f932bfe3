import importlib.machinery
import importlib.util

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

