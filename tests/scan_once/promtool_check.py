#!/usr/bin/env python3
"""kelvorn -scan-once -format prometheus, read by Prometheus' own promtool:
the output must pass `promtool check metrics` with a listener of our own in
it, so the per-listener gauges are present too.

  promtool_check.py [EMULATOR] KELVORN
"""
import re
import shutil
import socket
import subprocess
import sys


def main(argv):
    if not shutil.which("promtool"):
        print("promtool is missing: scripts/setup.sh test installs it (Debian's prometheus)")
        return 1
    cmd = [a for a in argv[1:] if a] + ["-scan-once", "-format", "prometheus"]
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        s.listen()
        port = s.getsockname()[1]
        run = subprocess.run(cmd, capture_output=True, timeout=120)
    if run.returncode != 0:
        print(f"kelvorn ended with status {run.returncode}: {run.stderr!r}")
        return 1
    text = run.stdout.decode("utf-8")
    check = subprocess.run(["promtool", "check", "metrics"], input=run.stdout,
                           capture_output=True)
    if check.returncode != 0:
        print("promtool rejects the output:", check.stdout.decode(), check.stderr.decode())
        print(text)
        return 1
    ours = re.search(r'^kelvorn_listener_latency_seconds\{proto="TCP",port="%d",[^}]*\} '
                     r'(\d+(\.\d+)?)$' % port, text, re.M)
    if not ours:
        print(f"no latency in seconds for our listener on port {port}:\n{text}")
        return 1
    if not re.search(r"^kelvorn_scan_duration_seconds \d+(\.\d+)?$", text, re.M):
        print(f"no scan duration in seconds:\n{text}")
        return 1
    print("promtool accepts the output")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
