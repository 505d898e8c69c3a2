#!/bin/sh
# Times one Kelvorn scan against nmap's title scan over the same 300 web
# listeners, inside a private network namespace so that nothing else on
# the machine is seen or disturbed.
#
#   bench/probe_vs_nmap.sh [runs]        (as root; needs nmap, python3, /usr/bin/time)
#
# KELVORN_BIN names the program to time (default build/release/app/kelvorn);
# it is run as "$KELVORN_BIN -scan-once". Prints the median wall time of each
# tool, their ratio (Kelvorn / nmap), the peak resident memory of each, and
# whether every page title came out right.
set -eu

RUNS=${1:-5}
HERE=$(cd "$(dirname "$0")/.." && pwd)
BIN=${KELVORN_BIN:-$HERE/build/release/app/kelvorn}
FIRST=21001
COUNT=300
LAST=$((FIRST + COUNT - 1))

if [ "${KELVORN_BENCH_NS:-}" != 1 ]; then
  [ -x "$BIN" ] || { echo "no Kelvorn program at $BIN (set KELVORN_BIN)" >&2; exit 1; }
  command -v nmap >/dev/null || { echo "nmap is not installed (apt-get install nmap)" >&2; exit 1; }
  exec env KELVORN_BENCH_NS=1 KELVORN_BIN="$BIN" unshare -n sh "$0" "$RUNS"
fi

ip link set lo up
WORK=$(mktemp -d)
trap 'kill $SERVER 2>/dev/null || true; rm -rf "$WORK"' EXIT

# 300 small, fast web servers: each answers any request with a page whose
# title names its port.
cat > "$WORK/pages.py" <<PY
import asyncio, sys
first, count = int(sys.argv[1]), int(sys.argv[2])
def handler(port):
    page = ("<html><head><title>Bench page %d</title></head><body>ok</body></html>" % port).encode()
    head = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nServer: bench\r\nConnection: close\r\nContent-Length: %d\r\n\r\n" % len(page)
    async def serve(reader, writer):
        try:
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = await reader.read(4096)
                if not chunk:
                    return
                data += chunk
            writer.write(head + page)
            await writer.drain()
        except Exception:
            pass
        finally:
            writer.close()
    return serve
async def main():
    for p in range(first, first + count):
        await asyncio.start_server(handler(p), "127.0.0.1", p, backlog=256)
    print("ready", flush=True)
    await asyncio.Event().wait()
asyncio.run(main())
PY
python3 "$WORK/pages.py" $FIRST $COUNT > "$WORK/server.log" 2>&1 &
SERVER=$!
for _ in $(seq 100); do grep -q ready "$WORK/server.log" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$WORK/server.log" || { echo "the page servers did not start" >&2; cat "$WORK/server.log" >&2; exit 1; }

# run NAME OUTFILE CMD... : appends "start end maxrss_kb" to $WORK/NAME.times
run() {
  name=$1 out=$2
  shift 2
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$WORK/time.txt" "$@" > "$out" 2>"$WORK/stderr.txt"
  end=$(date +%s.%N)
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  echo "$start $end $rss" >> "$WORK/$name.times"
}

i=0
while [ $i -lt "$RUNS" ]; do
  run kelvorn "$WORK/kelvorn.json" "$KELVORN_BIN" -scan-once
  run nmap "$WORK/nmap.txt" nmap -sT -Pn -n --script +http-title -p $FIRST-$LAST 127.0.0.1
  i=$((i + 1))
done

python3 - "$WORK" $FIRST $COUNT <<'PY'
import json, re, statistics, sys
work, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def times(name):
    rows = [line.split() for line in open(f"{work}/{name}.times")]
    return [float(r[1]) - float(r[0]) for r in rows], [int(r[2]) for r in rows]
kt, km = times("kelvorn")
nt, nm = times("nmap")
want = {p: "Bench page %d" % p for p in range(first, first + count)}

snap = json.load(open(f"{work}/kelvorn.json"))
got = {r["port"]: r for r in (snap.get("rows") or []) if r["proto"] == "TCP" and r["port"] in want}
kbad = [p for p in want if p not in got or got[p]["title"] != want[p] or got[p]["kind"] != "web"
        or got[p]["url"] != "http://localhost:%d/" % p]
text = open(f"{work}/nmap.txt").read()
ntitles = {int(m.group(1)): m.group(2).strip()
           for m in re.finditer(r"^(\d+)/tcp open.*?\n\|_http-title: ([^\n]*)", text, re.M | re.S)}
nbad = [p for p in want if ntitles.get(p) != want[p]]

km_, nm_ = statistics.median(kt), statistics.median(nt)
print(f"runs:                 {len(kt)}")
print(f"kelvorn -scan-once:   median {km_:.3f} s   (all: {' '.join('%.3f' % t for t in kt)})")
print(f"nmap http-title:      median {nm_:.3f} s   (all: {' '.join('%.3f' % t for t in nt)})")
print(f"ratio kelvorn/nmap:   {km_ / nm_:.3f}")
print(f"peak RSS kelvorn:     {max(km) / 1024:.1f} MiB")
print(f"peak RSS nmap:        {max(nm) / 1024:.1f} MiB")
print(f"titles right kelvorn: {count - len(kbad)}/{count}" + (f"  wrong: {kbad[:10]}" if kbad else ""))
print(f"titles right nmap:    {count - len(nbad)}/{count}" + (f"  wrong: {nbad[:10]}" if nbad else ""))
PY
