"""Demo of the trading SDK.

It shows what a Python program can use today without a gateway; it grows with the SDK into a
whole trading session against the local test gateway.
"""
import _tavik_oxa as sdk


def main() -> None:
    print(f"_tavik_oxa {sdk.version()}")
    print("classes:", ", ".join(name for name in sdk.__all__ if name != "version"))

    side = sdk.BSAction.Sell
    print(f"{side!r} has the value {int(side)}; equal to 1: {side == 1}")

    print("market data REST:", sdk.VorlaRealtime.realtime_rest_url())
    print("market data WebSocket:", sdk.VorlaRealtime.realtime_ws_normal_url())


if __name__ == "__main__":
    main()
