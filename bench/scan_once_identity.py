#!/usr/bin/env python3
"""Whether two Kelvorn builds print the same -scan-once output: holds a few
hundred TCP and UDP listeners on IPv4 and IPv6 (two thirds of the TCP ones
answer HTTP with a title and a server name that need escaping), runs both
binaries with -scan-once and with -format prometheus, and compares the
outputs byte for byte with only the clock and latency values masked. Run
it inside a private network namespace:

    unshare -n sh -c 'ip link set lo up; ulimit -n 4096; python3 bench/scan_once_identity.py OLD NEW'

Exits 1 and keeps both outputs in a temporary folder when they differ."""
import asyncio, re, socket, subprocess, sys, tempfile, threading

a, b = sys.argv[1], sys.argv[2]
held = []
for i in range(150):
    fam, host = (socket.AF_INET, "127.0.0.1") if i % 2 else (socket.AF_INET6, "::1")
    s = socket.socket(fam, socket.SOCK_DGRAM); s.bind((host, 0)); held.append(s)
for i in range(30):
    s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM); s.bind(("::", 0)); held.append(s)

async def web(reader, writer):
    try:
        await asyncio.wait_for(reader.read(4096), 2)
        writer.write(b"HTTP/1.0 200 OK\r\nServer: idt<&>\r\nContent-Type: text/html\r\n\r\n<html><title>T \xc3\xa9 & <x></title></html>")
        await writer.drain()
    except Exception:
        pass
    writer.close()

async def shut(reader, writer):
    writer.close()

ready = threading.Event()
def serve():
    loop = asyncio.new_event_loop()
    async def main():
        for i in range(200):
            host = ["127.0.0.1", "::1", "0.0.0.0", "::"][i % 4]
            await asyncio.start_server(web if i % 3 else shut, host, 0)
        ready.set()
        await asyncio.Event().wait()
    loop.run_until_complete(main())
threading.Thread(target=serve, daemon=True).start()
ready.wait()

mask = [(re.compile(rb'"(firstSeen|lastScan|scanMs|time|latencyMs)": -?\d+'), rb'"\1": N')]
pmask = [(re.compile(rb'^(kelvorn_[a-z_]*(latency|seconds|scan_ms|duration|time)[a-z_]*(\{[^}]*\})?) \S+$', re.M), rb'\1 N')]
def run(binary, fmt):
    args = [binary, "-scan-once"] + (["-format", "prometheus"] if fmt == "prometheus" else [])
    out = subprocess.run(args, capture_output=True, check=True).stdout
    for r, s in (mask if fmt == "json" else pmask):
        out = r.sub(s, out)
    return out
ok = True
for fmt in ("json", "prometheus"):
    x, y = run(a, fmt), run(b, fmt)
    rows = x.count(b'"proto"') if fmt == "json" else x.count(b"\n")
    same = x == y
    ok &= same
    print(f"{fmt}: {len(x)} bytes, {rows} {'rows' if fmt=='json' else 'lines'}, identical={same}")
    if not same:
        keep = tempfile.mkdtemp(prefix="kelvorn-identity-")
        open(f"{keep}/old.{fmt}", "wb").write(x); open(f"{keep}/new.{fmt}", "wb").write(y)
        print(f"  both outputs kept in {keep}")
sys.exit(0 if ok else 1)
