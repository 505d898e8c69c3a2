#!/usr/bin/env python3
"""Endurance of the alerts path: kelvorn -headless at the fastest refresh
(3 s) while 20 loopback listeners close and reopen every 1-4 s, 30 web
listeners and 20 UDP sockets stay, one client holds the event stream and
one polls /api/ports with If-None-Match each second. Reports, from 30 s
after the start to the end, the proportional set size, descriptors,
threads, CPU per scan, events kept and the history files' size, and the
CPU of `ss -ltnp` plus one connect per port over the same population.

Run inside a private network namespace (it listens on loopback only):
  unshare -n -- sh -c 'ip link set lo up && python3 bench/alerts_soak.py build/ci-debug/app/kelvorn 600'
"""
import http.server
import json
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

exe = sys.argv[1]
seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 600
stop = threading.Event()


def churn():
    """20 TCP listeners, each closed and reopened every 1-4 s."""
    socks = [None] * 20
    due = [0.0] * 20
    while not stop.is_set():
        now = time.monotonic()
        for i in range(20):
            if now < due[i]:
                continue
            if socks[i]:
                socks[i].close()
                socks[i] = None
            else:
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                try:
                    s.bind(("127.0.0.1", 20000 + i))
                    s.listen()
                    socks[i] = s
                except OSError:
                    s.close()
            due[i] = now + random.uniform(1, 4)
        time.sleep(0.1)


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<title>Soak</title>"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def web(port):
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", port), Page)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def proc_figures(pid):
    pss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    threads = len(os.listdir(f"/proc/{pid}/task"))
    with open(f"/proc/{pid}/stat") as f:
        parts = f.read().rsplit(")", 1)[1].split()
    cpu = (int(parts[11]) + int(parts[12])) / os.sysconf("SC_CLK_TCK")
    return pss, fds, threads, cpu


def main():
    data = tempfile.mkdtemp(prefix="kelvorn-soak-")
    os.makedirs(os.path.join(data, "Kelvorn"))
    with open(os.path.join(data, "Kelvorn", "settings.json"), "w") as f:
        json.dump({"refreshSec": 3}, f)
    env = dict(os.environ, LOCALAPPDATA=data, USERPROFILE=data, XDG_CONFIG_HOME=data)
    webs = [web(21000 + i) for i in range(30)]
    udps = []
    for i in range(20):
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.bind(("127.0.0.1", 22000 + i))
        udps.append(u)
    threading.Thread(target=churn, daemon=True).start()

    k = subprocess.Popen([exe, "-headless", "-port", "0"], env=env, stdout=subprocess.PIPE, text=True)
    url = k.stdout.readline().strip()
    base, key = url.split("/#k=")[0], url.rsplit("#k=", 1)[-1]
    hdr = {"X-Kelvorn-Key": key}

    def stream():
        req = urllib.request.Request(base + "/api/events?k=" + key, headers=hdr)
        with urllib.request.urlopen(req) as r:
            while not stop.is_set() and r.read(4096):
                pass

    def poll():
        etag = None
        while not stop.is_set():
            h = dict(hdr)
            if etag:
                h["If-None-Match"] = etag
            try:
                with urllib.request.urlopen(urllib.request.Request(base + "/api/ports", headers=h)) as r:
                    etag = r.headers.get("ETag")
            except urllib.error.HTTPError as e:
                if e.code != 304:
                    raise
            time.sleep(1)

    threading.Thread(target=stream, daemon=True).start()
    threading.Thread(target=poll, daemon=True).start()

    def events_kept():
        with urllib.request.urlopen(urllib.request.Request(base + "/api/ports", headers=hdr)) as r:
            return len(json.load(r)["events"] or [])

    time.sleep(30)
    first = proc_figures(k.pid)
    start = time.monotonic()
    samples = [first]
    full_at = None  # the first sample taken with the 500-event log full
    while time.monotonic() - start < seconds - 30:
        time.sleep(10)
        samples.append(proc_figures(k.pid))
        if full_at is None and events_kept() >= 500:
            full_at = len(samples) - 1
    last = samples[-1]
    events = events_kept()
    folder = os.path.join(data, "Kelvorn")
    history = sum(os.path.getsize(os.path.join(folder, n)) for n in ("events.jsonl", "events.1.jsonl")
                  if os.path.exists(os.path.join(folder, n)))
    elapsed = time.monotonic() - start
    scans = elapsed / 3
    cpu_scan_ms = (last[3] - first[3]) / scans * 1000
    stop.set()
    k.terminate()

    # The same population read the usual way: ss, then one connect per port.
    t0 = time.process_time()
    c0 = os.times()
    for _ in range(10):
        out = subprocess.run(["ss", "-ltnp"], capture_output=True, text=True).stdout
        for line in out.splitlines()[1:]:
            port = int(line.split()[3].rsplit(":", 1)[1])
            s = socket.socket()
            s.settimeout(0.2)
            try:
                s.connect(("127.0.0.1", port))
            except OSError:
                pass
            s.close()
    c1 = os.times()
    ss_ms = ((c1.children_user + c1.children_system - c0.children_user - c0.children_system)
             + (time.process_time() - t0)) / 10 * 1000

    print(f"run {30 + elapsed:.0f} s, {scans:.0f} scans measured")
    print(f"PSS {first[0]} -> {last[0]} KiB (max {max(s[0] for s in samples)})")
    if full_at is not None:
        after = [s[0] for s in samples[full_at:]]
        print(f"PSS once the event log was full ({10 * full_at + 30} s): {after[0]} -> {last[0]} KiB, "
              f"max {max(after)}, growth {last[0] - after[0]} KiB")
    else:
        print("the event log never filled")
    print(f"descriptors {first[1]} -> {last[1]} (max {max(s[1] for s in samples)})")
    print(f"threads {first[2]} -> {last[2]} (max {max(s[2] for s in samples)})")
    print(f"CPU per scan {cpu_scan_ms:.1f} ms; ss -ltnp + connects {ss_ms:.1f} ms; ratio {cpu_scan_ms / ss_ms:.2f}")
    print(f"events kept {events}; history files {history} bytes")


main()
