#!/usr/bin/env python3
"""What a local account without the key does to the page, measured from
outside the server: the web service (kelvorn_soak --serve, 1,000 rows) is
attacked for a while, and the user's keyed /api/ports is asked for every
half second. Prints how many of the user's requests were answered within
1 s, and the server's resident memory before, during and after.

Attacks (each fills the connection cap, 256):
  pictures  256 connections, a 1 KiB receive buffer, 20 splash pictures
            asked for on each, never read
  bodies    256 unkeyed POST /api/settings with 1 MiB bodies, again and
            again, never reading a reply
  moving    256 connections kept open, 20 splash pictures
            asked for on each, read a little at a time without pause, so no
            reply ever stalls; a connection the server closes is opened again

Loopback only; run inside a private network namespace:
  unshare -n sh -c 'ip link set lo up; ulimit -n 8192; \\
      python3 bench/attack_bench.py build/release/tests/soak/kelvorn_soak pictures 58'
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

CAP = 256


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def connect(port, rcvbuf=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(2)
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    return s


def send_what_fits(s, data):
    try:
        s.send(data)
    except (BlockingIOError, OSError):
        pass


def pictures(port, host, stop):
    ask = (f"GET /splash1_nologo.png HTTP/1.1\r\nHost: {host}\r\n\r\n" * 20).encode()
    held = []
    while not stop.is_set():
        try:
            s = connect(port, 1024)
            send_what_fits(s, ask)
            held.append(s)
        except OSError:
            time.sleep(0.01)
        if len(held) > CAP:
            held.pop(0).close()
        if len(held) >= CAP:
            time.sleep(0.05)
    for s in held:
        s.close()


def bodies(port, host, stop):
    head = (f"POST /api/settings HTTP/1.1\r\nHost: {host}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {1 << 20}\r\n\r\n").encode()
    body = b" " * (1 << 20)
    held = []
    while not stop.is_set():
        try:
            s = connect(port)
            send_what_fits(s, head + body)
            held.append(s)
        except OSError:
            time.sleep(0.01)
        if len(held) > CAP:
            held.pop(0).close()
    for s in held:
        s.close()


def moving(port, host, stop):
    ask = (f"GET /splash1_nologo.png HTTP/1.1\r\nHost: {host}\r\n\r\n" * 20).encode()
    held = []
    while not stop.is_set():
        while len(held) < CAP:
            try:
                s = connect(port, 4096)
                send_what_fits(s, ask)
                held.append(s)
            except OSError:
                time.sleep(0.01)
                break
        for s in list(held):
            try:
                got = s.recv(65536)
                if not got:
                    raise OSError("closed")
            except BlockingIOError:
                pass
            except OSError:
                held.remove(s)
                s.close()
        time.sleep(0.02)
    for s in held:
        s.close()


def user_request(port, host, key):
    start = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=1)
        s.settimeout(max(0.01, 1 - (time.monotonic() - start)))
        s.sendall(f"GET /api/ports HTTP/1.1\r\nHost: {host}\r\nX-Kelvorn-Key: {key}\r\n"
                  f"Connection: close\r\n\r\n".encode())
        got = b""
        while b"\r\n\r\n" not in got:
            piece = s.recv(65536)
            if not piece:
                break
            got += piece
        s.close()
        return got.startswith(b"HTTP/1.1 200") and time.monotonic() - start <= 1
    except OSError:
        return False


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    soak, attack = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 58
    portfile = tempfile.mktemp()
    server = subprocess.Popen([soak, "--serve", "--idle", "--rows", "1000", "--port-file", portfile],
                              stdout=subprocess.DEVNULL)
    try:
        for _ in range(600):
            if os.path.exists(portfile) and len(open(portfile).read().split()) >= 2:
                break
            time.sleep(0.1)
        port_text, key = open(portfile).read().split()[:2]
        port = int(port_text)
        host = f"127.0.0.1:{port}"
        time.sleep(2)
        before = rss_kib(server.pid)
        stop = threading.Event()
        attacker = threading.Thread(target={"pictures": pictures, "bodies": bodies, "moving": moving}[attack],
                                    args=(port, host, stop))
        attacker.start()
        answered = tries = 0
        peak = before
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            tries += 1
            answered += user_request(port, host, key)
            peak = max(peak, rss_kib(server.pid))
            time.sleep(0.5)
        stop.set()
        attacker.join()
        time.sleep(3)
        after = rss_kib(server.pid)
        print(f"{attack}, {seconds:.0f} s: the user's /api/ports answered within 1 s in "
              f"{answered} of {tries} tries; memory {before} KiB before, {peak} KiB at most "
              f"under attack, {after} KiB 3 s after")
    finally:
        server.kill()
        os.unlink(portfile)


if __name__ == "__main__":
    main()
