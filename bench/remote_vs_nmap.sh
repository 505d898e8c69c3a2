#!/usr/bin/env bash
# Times Kelvorn's remote scan against nmap on the same test host, in the same
# run: the 45 default ports, then the range 1-2000.
#
#   bench/remote_vs_nmap.sh [runs]      (default 5 runs of each; needs root)
#
# The test host is 127.0.0.2 inside a private network namespace made for the
# run, so nothing leaves this machine and low ports can be bound. Twelve
# ports answer there: six web pages (one over TLS) and six connect-only
# services. nmap runs as
#   nmap -sT -Pn -n -T4 --script http-title,http-server-header -p <ports>
# Prints each tool's median wall time, the ratio Kelvorn/nmap (goal: <= 1.0),
# and whether both found the same answering ports and the same titles.
set -euo pipefail

runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVORN_BENCH_BUILD:-$root/build/bench-remote}

if [ -z "${KELVORN_BENCH_NETNS:-}" ]; then
  command -v nmap >/dev/null || { echo "nmap is not installed (apt-get install nmap)" >&2; exit 1; }
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVORN_TESTS=OFF >/dev/null
  ninja -C "$build" -j2 remote_scan_bench >/dev/null
  exec unshare -n env KELVORN_BENCH_NETNS=1 KELVORN_BENCH_BUILD="$build" "$0" "$@"
fi

ip link set lo up
host=127.0.0.2
work=$(mktemp -d)
trap 'kill $(cat "$work/pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bench.test \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1

# The test host's services.
cat >"$work/host.py" <<'PY'
import socket, ssl, sys, threading

work = sys.argv[1]
pages = {80: "Plant Portal", 1880: "Node-RED", 3000: "Grafana", 5000: "Flask App",
         8080: "Line 3 HMI", 8443: "Controller Admin"}
quiet = [22, 502, 1433, 3306, 5432, 6379]

def page(title):
    body = ("<!doctype html><html><head><title>%s</title></head>"
            "<body>%s</body></html>" % (title, "x" * 2000)).encode()
    head = ("HTTP/1.1 200 OK\r\nServer: BenchHTTP/1.0\r\nContent-Type: text/html\r\n"
            "Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)).encode()
    return head + body

def serve_web(conn, reply, tls):
    try:
        if tls:
            conn = tls.wrap_socket(conn, server_side=True)
        conn.settimeout(5)
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
            # Like a real web server, turn away what is not a request line
            # (nmap opens with a TLS hello on web ports) at once.
            if not data[:1].isalpha() or not data[:1].isupper():
                conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
                return
        conn.sendall(reply)
    except Exception:
        pass
    finally:
        conn.close()

def serve_quiet(conn, port):
    try:
        conn.settimeout(10)
        if port == 22:
            conn.sendall(b"SSH-2.0-OpenSSH_9.2\r\n")
        while conn.recv(4096):
            pass
    except Exception:
        pass
    finally:
        conn.close()

def listen(port, handler, *args):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", port))
    s.listen(512)
    def loop():
        while True:
            conn, _ = s.accept()
            threading.Thread(target=handler, args=(conn,) + args, daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()

ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(work + "/cert.pem", work + "/key.pem")
for port, title in pages.items():
    listen(port, serve_web, page(title), ctx if port == 8443 else None)
for port in quiet:
    listen(port, serve_quiet, port)
print("ready", flush=True)
threading.Event().wait()
PY
python3 "$work/host.py" "$work" >"$work/host.log" 2>&1 &
echo $! >"$work/pid"
for _ in $(seq 50); do grep -q ready "$work/host.log" && break; sleep 0.1; done

defaults="21,22,23,25,53,80,102,135,139,161,443,445,502,1433,1880,1883,2222,2404,3000,3306,3389,4840,5000,5173,5432,5900,6379,8000,8080,8443,8883,9000,11434,18245,20000,27017,44818,47808,47231,47290,5985,5986,9090,9100,10000"

now_ms() { date +%s%N | awk '{printf "%.1f", $1 / 1e6}'; }

# Kelvorn: "ms ..." then "port<TAB>health<TAB>title" lines.
kelvorn() {
  "$KELVORN_BENCH_BUILD/remote/remote_scan_bench" "$host" "$1" >"$work/k.out"
}
kelvorn_found() {
  tail -n +2 "$work/k.out" | awk -F'\t' '{print $1 "\t" $3}' | sort -n
}

nmap_run() {
  nmap -sT -Pn -n -T4 --script http-title,http-server-header -p "$1" -oX "$work/n.xml" "$host" >/dev/null
}
nmap_found() {
  python3 - "$work/n.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
for p in ET.parse(sys.argv[1]).getroot().iter("port"):
    if p.find("state").get("state") != "open":
        continue
    title = ""
    for s in p.findall("script"):
        if s.get("id") == "http-title":
            title = s.get("output", "").strip()
    print(p.get("portid") + "\t" + title)
PY
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

bench() {
  local name=$1 ports=$2 k=() n=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(now_ms); kelvorn "$ports"; t1=$(now_ms); k+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
    t0=$(now_ms); nmap_run "$ports"; t1=$(now_ms); n+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')")
  done
  local km nm
  km=$(printf '%s\n' "${k[@]}" | median)
  nm=$(printf '%s\n' "${n[@]}" | median)
  printf '%-16s kelvorn median %8.1f ms   nmap median %8.1f ms   ratio %.2f   (runs: kelvorn %s; nmap %s)\n' \
    "$name" "$km" "$nm" "$(awk -v a="$km" -v b="$nm" 'BEGIN {print a / b}')" "${k[*]}" "${n[*]}"
  kelvorn_found >"$work/k.found"
  nmap_found >"$work/n.found"
  if diff <(cut -f1 "$work/k.found") <(cut -f1 "$work/n.found") >/dev/null; then
    echo "  same answering ports: $(cut -f1 "$work/k.found" | paste -sd, -)"
  else
    echo "  answering ports differ: kelvorn $(cut -f1 "$work/k.found" | paste -sd, -); nmap $(cut -f1 "$work/n.found" | paste -sd, -)"
  fi
  join -t$'\t' -a1 -a2 -e '' -o 0,1.2,2.2 "$work/k.found" "$work/n.found" 2>/dev/null |
    awk -F'\t' '$2 != "" || $3 != "" {printf "  port %-6s kelvorn title %-20s nmap title %s\n", $1, "\"" $2 "\"", "\"" $3 "\""}'
}

echo "test host $host, $runs runs each"
bench "45 default ports" "$defaults"
bench "ports 1-2000" "1-2000"
