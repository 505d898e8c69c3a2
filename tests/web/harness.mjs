// Shared pieces of the page tests: a static server for web/, Debian's
// chromium through playwright-core, fixture replies for /api/*, and a
// polling wait.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

// KELVORN_WEB_DIR points the benchmark at another copy of the page, such as
// an older one to compare with.
export const WEB_DIR = process.env.KELVORN_WEB_DIR ||
  join(dirname(fileURLToPath(import.meta.url)), "..", "..", "web");

export const CHROMIUM_ARGS = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

export function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: CHROMIUM_ARGS,
  });
}

// The headers Kelvorn sends with its page.
export const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
  "script-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
const PAGE_HEADERS = { "Content-Security-Policy": CSP, "X-Content-Type-Options": "nosniff",
                       "Referrer-Policy": "no-referrer", "X-Frame-Options": "DENY" };

// Kelvorn's own process ID as the fixture's /api/info gives it; no fixture
// row has it unless a test gives one.
export const KELVORN_PID = 4321;

// The key the fixture pages are opened with.
export const KEY = "0".repeat(64);

const TYPES = { ".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
                ".js": "text/javascript; charset=utf-8", ".png": "image/png" };

// The build writes the size of the program's default port list into the
// page's scripts where this token stands; the fixture server, standing in
// for the program, writes the count its remote-scan fixture reports.
export const DEFAULT_PORT_COUNT = 45;
const PORT_COUNT_TOKEN = "@DEFAULT_PORT_COUNT@";

function served(file, data) {
  if (extname(file) !== ".js") return data;
  return Buffer.from(data.toString("utf8").replaceAll(PORT_COUNT_TOKEN, String(DEFAULT_PORT_COUNT)));
}

// Event streams of the pages under test, by the id that openPage gives
// each page: the open responses, and how many next connections to refuse.
const hubs = new Map();
let hubCount = 0;

function serveEvents(req, res) {
  const hub = hubs.get(req.headers["x-test-hub"]);
  if (!hub) { res.writeHead(404).end(); return; }
  if (hub.refuse > 0) {
    hub.refuse--;
    res.writeHead(503, { "Content-Type": "text/plain" }).end("unavailable");
    return;
  }
  res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
  res.write(`retry: 2000\n\nevent: snapshot\ndata: {"gen":${hub.gen()}}\n\n`);
  hub.streams.add(res);
  res.on("close", () => hub.streams.delete(res));
}

// Serves web/ on 127.0.0.1 at a port of its own. The tests answer /api/*
// themselves, except the event stream, which has to stay open and so is
// passed on to this server.
export async function startStatic() {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    if (path === "/api/events") { serveEvents(req, res); return; }
    const rel = path === "/" ? "index.html" : path.slice(1);
    const file = normalize(join(WEB_DIR, rel));
    if (!file.startsWith(WEB_DIR + sep)) { res.writeHead(404).end(); return; }
    try {
      const data = served(file, await readFile(file));
      res.writeHead(200, { ...PAGE_HEADERS, "Content-Type": TYPES[extname(file)] || "application/octet-stream" });
      res.end(data);
    } catch {
      res.writeHead(404).end("not found");
    }
  });
  server.keepAliveTimeout = 1000;
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const base = `http://127.0.0.1:${server.address().port}/`;
  return {
    base,
    close: () => new Promise((ok) => { server.closeAllConnections(); server.close(ok); }),
  };
}

export const SETTINGS = {
  theme: "dark", refreshSec: 10, hideSystem: true, webOnly: false,
  showUdp: false, alertSound: true, lastLanHost: "",
};

function row(p) {
  return {
    proto: "TCP", addr: "0.0.0.0", port: 0, pid: 0, process: "", path: "",
    health: "ok", latencyMs: 1, service: "", kind: "other", title: "", status: 0,
    server: "", url: "", note: "", system: false, firstSeen: 1700000000,
    exposure: "all", cmdline: "", services: "", clients: 0, sharedWith: [], ...p,
  };
}

// A small machine: web servers, system ports, an industrial port, an
// unknown process and two UDP endpoints.
export function rows() {
  return [
    row({ port: 80, pid: 1234, process: "nginx.exe", path: "C:\\nginx\\nginx.exe", latencyMs: 3, clients: 2,
          cmdline: "\"C:\\nginx\\nginx.exe\" -p C:\\nginx -c conf\\nginx.conf",
          service: "HTTP", kind: "web", title: "Welcome", status: 200, server: "nginx",
          url: "http://127.0.0.1:80/" }),
    row({ port: 135, pid: 1000, process: "svchost.exe", path: "C:\\Windows\\System32\\svchost.exe",
          cmdline: "C:\\Windows\\system32\\svchost.exe -k RPCSS -p", services: "RpcEptMapper, RpcSs",
          service: "MS RPC", kind: "system", system: true, note: "connect only" }),
    row({ port: 443, pid: 1234, process: "nginx.exe", path: "C:\\nginx\\nginx.exe", latencyMs: 5,
          addr: "192.168.1.20", exposure: "network", clients: 1,
          service: "HTTPS", kind: "web", title: "Secure", status: 200, url: "https://127.0.0.1:443/" }),
    row({ port: 445, pid: 4, process: "System", health: "down", service: "SMB", kind: "system",
          system: true }),
    row({ port: 502, pid: 7000, process: "plc-sim.exe", path: "C:\\plc\\plc-sim.exe", health: "slow",
          latencyMs: 950, service: "Modbus", kind: "industrial", title: "Line 80 controller" }),
    row({ port: 3000, pid: 4180, health: "down", note: "no connection", addr: "127.0.0.1", exposure: "local" }),
    row({ port: 8080, pid: 5120, process: "node.exe", path: "C:\\dev\\node.exe", health: "warn",
          addr: "127.0.0.1, ::1", exposure: "local", cmdline: "node.exe server.js --port 8080",
          latencyMs: 12, service: "HTTP", kind: "web", title: "Dev server", status: 503,
          server: "Express", url: "http://127.0.0.1:8080/", note: "server error" }),
    row({ proto: "UDP", port: 53, pid: 2200, process: "dns.exe", health: "n/a", kind: "udp",
          latencyMs: 0 }),
    row({ proto: "UDP", port: 5353, pid: 2300, process: "mdns.exe", health: "ok", kind: "udp",
          latencyMs: 0 }),
  ];
}

export function snapshot(p = {}) {
  return { rows: rows(), events: null, lastScan: 1700000100, scanMs: 420, scanning: false,
           error: "", host: "", ...p };
}

// Opens the page with /api/* answered by `api(method, path, body, state,
// headers)`, which returns { status, json } or a plain value (status 200).
// Every request is logged in `log`. /api/ports carries an ETag that names a
// generation, which moves whenever the snapshot served changes, and answers
// a matching If-None-Match with 304. Options: settings, snap (value or
// function), clock (a Date: the clock stands still 1 s after it until a test
// moves it), init (script run before the page's own), keepSplash, context
// (options of the browser context; `ctx` reuses a context instead), url
// (what to open instead of the page with `#k=` and KEY), key (the key every
// /api/ request must carry, KEY unless given; null checks nothing).
// Closing fails when a request lacked the key or the page broke the CSP.
// `push()` sends a snapshot event naming the current generation to the
// page's open streams; `dropStreams(n)` ends them and refuses the next n.
export async function openPage(browser, base, opts = {}) {
  const ctx = opts.ctx || await browser.newContext({ viewport: { width: 1400, height: 900 }, ...(opts.context || {}) });
  const page = await ctx.newPage();
  const log = [];
  const state = {
    settings: { ...SETTINGS, ...(opts.settings || {}) },
    snap: opts.snap === undefined ? snapshot() : opts.snap,
    gen: 1, served: undefined,
  };
  const current = () => {
    const text = JSON.stringify(typeof state.snap === "function" ? state.snap() : state.snap);
    if (state.served !== undefined && text !== state.served) state.gen++;
    state.served = text;
    return text;
  };
  const hubId = String(++hubCount);
  const hub = { streams: new Set(), refuse: 0, gen: () => { current(); return state.gen; } };
  hubs.set(hubId, hub);
  if (opts.clock) {
    // The page's timers run only when a test moves the clock on.
    await page.clock.install({ time: opts.clock });
    await page.clock.pauseAt(new Date(opts.clock.getTime() + 1000));
  }
  const problems = [];
  await page.exposeFunction("__cspViolation", (what) => problems.push(`CSP violation: ${what}`));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__cspViolation(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`));
  });
  const key = opts.key === undefined ? KEY : opts.key;
  if (opts.init) await page.addInitScript(opts.init);
  await page.route("**/api/**", async (route) => {
    const req = route.request();
    const url = new URL(req.url());
    const path = url.pathname;
    let body;
    try { body = req.postDataJSON(); } catch { body = req.postData(); }
    const headers = req.headers();
    // Headers are there to look at, but stay out of whole-entry comparisons.
    const entry = { method: req.method(), path, body };
    Object.defineProperty(entry, "headers", { value: headers, enumerable: false });
    Object.defineProperty(entry, "query", { value: url.search, enumerable: false });
    log.push(entry);
    const sent = path === "/api/events" ? new URL(req.url()).searchParams.get("k") : headers["x-kelvorn-key"];
    if (key !== null && sent !== key) problems.push(`${req.method()} ${path} without the key (${sent})`);
    if (path === "/api/events") {
      await route.continue({ headers: { ...headers, "x-test-hub": hubId } });
      return;
    }
    let reply = opts.api ? await opts.api(req.method(), path, body, state, headers) : undefined;
    if (reply === undefined && path === "/api/ports") {
      const text = current();
      const tag = `"${state.gen}"`;
      if (headers["if-none-match"] === tag) {
        await route.fulfill({ status: 304, headers: { ETag: tag } });
      } else {
        await route.fulfill({ status: 200, contentType: "application/json", headers: { ETag: tag }, body: text + "\n" });
      }
      return;
    }
    if (reply === undefined) reply = defaultReply(req.method(), path, body, state, url.searchParams);
    if (!reply || reply.status === undefined) reply = { status: 200, json: reply };
    await route.fulfill({ status: reply.status, contentType: "application/json", headers: reply.headers,
                          body: JSON.stringify(reply.json) + "\n" });
  });
  await page.goto(opts.url || `${base}#k=${KEY}`);
  if (!opts.keepSplash) {
    await page.evaluate(() => { const o = document.getElementById("ov-splash"); if (o) o.remove(); });
  }
  const count = (path) => log.filter((l) => l.path === path).length;
  const push = () => {
    const gen = hub.gen();
    for (const res of hub.streams) res.write(`event: snapshot\ndata: {"gen":${gen}}\n\n`);
  };
  const dropStreams = (refuse = 0) => {
    hub.refuse = refuse;
    for (const res of hub.streams) res.destroy();
    hub.streams.clear();
  };
  const streams = () => hub.streams.size;
  const close = async () => {
    dropStreams();
    hubs.delete(hubId);
    if (opts.ctx) await page.close(); else await ctx.close();
    if (problems.length) throw new Error(problems.join("\n"));
  };
  return { ctx, page, log, state, count, push, dropStreams, streams, close };
}

// The answer of "Check a port" for the fixture machine: node.exe holds 8080
// on loopback (the row of 8080), every other address is free, and there is
// no IPv6.
export function whyReply(port = 8080, proto = "TCP") {
  const listener = (addr) => ({
    addr, free: false, available: true,
    reasons: [{ kind: "listener", text: `node.exe (PID 5120) listens on ${addr}:${port}.`,
                pid: 5120, process: "node.exe" }],
  });
  const none = (addr) => ({ addr, free: false, available: false, reasons: [] });
  return {
    addresses: [listener("127.0.0.1"),
                { addr: "0.0.0.0", free: true, available: true,
                  reasons: [{ kind: "ephemeral", text: `Port ${port} lies in the dynamic range 1024-65535: ` +
                              "outgoing connections may take it at any moment.", pid: 0, process: "" }] },
                none("::1"), none("::")],
    advice: "Free it with kelvorn -who " + port + ", or use another port.",
    free: false, port, proto,
  };
}

function defaultReply(method, path, body, state, query) {
  switch (path) {
    case "/api/info": return { exports: "C:\\Users\\me\\Documents\\Kelvorn\\Exports", host: "DESK-1",
                               os: "windows", pid: KELVORN_PID, settingsProblem: "", version: "1.2.0" };
    case "/api/settings":
      if (method === "POST") state.settings = body;
      return state.settings;
    case "/api/scan": return typeof state.snap === "function" ? state.snap() : state.snap;
    case "/api/ping": return { version: "1.2.0" };
    case "/api/action": return { ok: true };
    case "/api/export": return { file: "C:\\Users\\me\\Documents\\Kelvorn\\Exports\\ports.csv" };
    case "/api/lan": return { host: body.host, rows: null, scanned: DEFAULT_PORT_COUNT };
    case "/api/why": {
      const port = Number(query.get("port"));
      const proto = (query.get("proto") || "tcp").toUpperCase();
      if (!/^\d+$/.test(query.get("port") || "") || port < 1 || port > 65535 || !["TCP", "UDP"].includes(proto)) {
        return { status: 400, json: { error: "bad port or protocol" } };
      }
      return whyReply(port, proto);
    }
    default: return { status: 404, json: { error: "not found" } };
  }
}

export async function until(fn, what = "condition", ms = 5000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await new Promise((ok) => setTimeout(ok, 25));
  }
}

// Ports of the table's rows, in the order shown; a row that has gone and
// lingers for a moment, struck through, is not counted.
export function shownPorts(page) {
  return page.$$eval("#tbl tbody tr:not([hidden]):not(.gone) td.port", (tds) => tds.map((td) => Number(td.textContent)));
}
