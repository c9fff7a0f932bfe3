"""An idle CoreSDK: threads, resident memory and CPU time of an interpreter holding one CoreSDK
connected to the test gateway (a child process), beside a bare interpreter and one that only
imported the module, all three measured at the same time over the same idle period. An idle
SDK must use ~0 CPU: nothing of it polls.

Usage: python bench/python/idle_bench.py [idle-seconds]
"""
from __future__ import annotations

import json
import os
import subprocess
import sys
import tempfile

from gateway import ChildGateway

# Each child sets up, measures itself, idles, and prints one JSON line.
CHILD = """
import json, resource, sys, time
{setup}
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key + ":"))
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
time.sleep(0.5)  # the connection settles
threads, rss = status("Threads"), status("VmRSS")
before = cpu()
time.sleep(float(sys.argv[1]))
print(json.dumps({{"threads": threads, "rss_kib": rss, "cpu_s": cpu() - before}}))
"""

SETUPS = {
    "bare interpreter": "",
    "module imported": "import _tavik_oxa",
    "CoreSDK connected": "import _tavik_oxa\nsdk = _tavik_oxa.CoreSDK({url!r})",
}


def main() -> None:
    idle = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    # The children write the SDK's daily log files in the folder, removed at the end.
    with tempfile.TemporaryDirectory(prefix="idle-bench-") as folder, ChildGateway("--tls") as gw:
        env = {**os.environ, "SSL_CERT_FILE": gw.info["ca"], "PYTHONPATH": os.pathsep.join(sys.path)}
        children = {
            name: subprocess.Popen([sys.executable, "-c", CHILD.format(setup=setup.format(url=gw.url)), str(idle)],
                                   cwd=folder, env=env, stdout=subprocess.PIPE, text=True)
            for name, setup in SETUPS.items()
        }
        figures = {}
        for name, child in children.items():
            out, _ = child.communicate(timeout=idle + 60)
            if child.returncode != 0:
                raise RuntimeError(f"{name}: exit status {child.returncode}")
            figures[name] = json.loads(out.splitlines()[-1])
    bare = figures["bare interpreter"]
    print(f"idle interpreters, measured side by side over {idle:g} s")
    print(f"  {'':20} {'threads':>8} {'RSS MiB':>9} {'CPU s':>8} {'CPU %':>7}")
    for name, f in figures.items():
        print(f"  {name:20} {f['threads']:8d} {f['rss_kib'] / 1024:9.1f} {f['cpu_s']:8.4f} {100 * f['cpu_s'] / idle:7.3f}")
    sdk = figures["CoreSDK connected"]
    print(f"  CoreSDK over the bare interpreter: +{sdk['threads'] - bare['threads']} threads, "
          f"+{(sdk['rss_kib'] - bare['rss_kib']) / 1024:.1f} MiB RSS (ratio {sdk['rss_kib'] / bare['rss_kib']:.2f}), "
          f"+{sdk['cpu_s'] - bare['cpu_s']:.4f} s CPU")


if __name__ == "__main__":
    main()
