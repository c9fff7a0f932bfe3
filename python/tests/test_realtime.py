from urllib.parse import urlsplit

import pytest

from _tavik_oxa import VorlaRealtime

METHODS = ["realtime_rest_url", "realtime_ws_normal_url", "realtime_ws_speed_url"]


def test_addresses():
    rest = VorlaRealtime.realtime_rest_url()
    normal = VorlaRealtime.realtime_ws_normal_url()
    speed = VorlaRealtime.realtime_ws_speed_url()
    assert rest.startswith("https://") and rest.endswith("/marketdata")
    for url in (normal, speed):
        assert url.startswith("wss://") and url.endswith("/marketdata")
    hosts = [urlsplit(url).netloc for url in (rest, normal, speed)]
    assert len(set(hosts)) == 3
    for url, host in zip((rest, normal, speed), hosts):
        assert host.endswith(".example") and ":" not in host
        assert urlsplit(url).path == "/marketdata"
        assert not urlsplit(url).query and not urlsplit(url).fragment


@pytest.mark.parametrize("name", METHODS)
def test_static_methods(name):
    method = getattr(VorlaRealtime, name)
    first, second = method(), method()
    assert first == second and first is not second
    assert method.__text_signature__ == "()"
    assert method.__doc__ is None
    with pytest.raises(TypeError):
        method(1)


def test_class():
    assert [n for n in vars(VorlaRealtime) if not n.startswith("__")] == METHODS
    assert VorlaRealtime.__module__ == "builtins"
    assert VorlaRealtime.__doc__ is None
    with pytest.raises(TypeError, match="^No constructor defined$"):
        VorlaRealtime()
    with pytest.raises(TypeError):
        class Sub(VorlaRealtime):
            pass
