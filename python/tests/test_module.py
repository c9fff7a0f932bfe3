import _tavik_oxa


def test_version():
    assert _tavik_oxa.version() == "1.0.4"
    assert "version" in _tavik_oxa.__all__
