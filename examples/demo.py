"""Demo of the trading SDK against the local test gateway."""
import _tavik_oxa


def main() -> None:
    print(f"_tavik_oxa {_tavik_oxa.version()}")


if __name__ == "__main__":
    main()
