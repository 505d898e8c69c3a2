// The program's lifetime with a real Chromium app window: Kelvorn started
// without -headless, as a normal user, under Xvfb with openbox. A
// google-chrome wrapper first on PATH adds a DevTools port, through which
// the test reads the page; the window's own arguments stay as they are. A
// second start on the same port must bring the minimised window back
// through the window manager rather than open another.
//
// Run by run.sh (as a non-root user, inside a private network namespace):
//   node --test window.test.mjs
// Environment: KELVORN_BIN (the program), WINDOW_MINIMISED_SEC (default 360).
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, rmSync, existsSync } from "node:fs";
import { createServer, connect } from "node:net";
import { randomBytes } from "node:crypto";
import { tmpdir } from "node:os";
import { join } from "node:path";

const KELVORN = process.env.KELVORN_BIN;
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const MINIMISED_SEC = Number(process.env.WINDOW_MINIMISED_SEC || 360);
let DISPLAY = "";  // the X server picks a free display

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const log = (...a) => console.log("#", ...a);

async function freePort() {
  const s = createServer();
  await new Promise((ok) => s.listen(0, "127.0.0.1", ok));
  const { port } = s.address();
  await new Promise((ok) => s.close(ok));
  return port;
}

async function until(what, fn, ms = 30000, every = 250) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(every);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

function started(cmd, args, env, logFile) {
  const child = spawn(cmd, args, { env, stdio: ["ignore", "ignore", "ignore"], detached: false });
  child.exited = new Promise((ok) => child.on("exit", (code, sig) => ok({ code, sig, at: Date.now() })));
  child.running = () => child.exitCode === null && child.signalCode === null;
  return child;
}

// A small WebSocket client (text frames, as DevTools speaks), so the test
// runs on any node without flags or packages.
function webSocket(url) {
  const u = new URL(url);
  const sock = connect(Number(u.port), u.hostname);
  const ws = { onmessage: null, send: null, close: () => sock.destroy() };
  let buf = Buffer.alloc(0);
  let upgraded = false;
  let parts = [];
  ws.send = (text) => {
    const data = Buffer.from(text);
    const mask = randomBytes(4);
    let head;
    if (data.length < 126) head = Buffer.from([0x81, 0x80 | data.length]);
    else if (data.length < 65536) {
      head = Buffer.from([0x81, 0x80 | 126, 0, 0]);
      head.writeUInt16BE(data.length, 2);
    } else {
      head = Buffer.alloc(10);
      head[0] = 0x81;
      head[1] = 0x80 | 127;
      head.writeBigUInt64BE(BigInt(data.length), 2);
    }
    for (let i = 0; i < data.length; i++) data[i] ^= mask[i % 4];
    sock.write(Buffer.concat([head, mask, data]));
  };
  return new Promise((ok, fail) => {
    sock.on("error", fail);
    sock.on("connect", () => {
      sock.write(`GET ${u.pathname}${u.search} HTTP/1.1\r\nHost: ${u.host}\r\nUpgrade: websocket\r\n` +
                 `Connection: Upgrade\r\nSec-WebSocket-Key: ${randomBytes(16).toString("base64")}\r\n` +
                 "Sec-WebSocket-Version: 13\r\n\r\n");
    });
    sock.on("data", (d) => {
      buf = Buffer.concat([buf, d]);
      if (!upgraded) {
        const end = buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        if (!buf.subarray(0, 12).toString().includes("101")) return fail(new Error("no upgrade"));
        upgraded = true;
        buf = buf.subarray(end + 4);
        ok(ws);
      }
      for (;;) {
        if (buf.length < 2) return;
        let len = buf[1] & 0x7f, at = 2;
        if (len === 126) { if (buf.length < 4) return; len = buf.readUInt16BE(2); at = 4; }
        else if (len === 127) { if (buf.length < 10) return; len = Number(buf.readBigUInt64BE(2)); at = 10; }
        if (buf.length < at + len) return;
        const fin = buf[0] & 0x80, op = buf[0] & 0x0f;
        parts.push(buf.subarray(at, at + len));
        buf = buf.subarray(at + len);
        if (op === 8) { sock.destroy(); return; }
        if (fin) {
          const text = Buffer.concat(parts).toString();
          parts = [];
          if (op === 1 || op === 0) ws.onmessage?.({ data: text });
        }
      }
    });
  });
}

// A DevTools connection to one page, held only while the test reads it.
async function devtools(cdpPort, urlPrefix) {
  const target = await until(`a page at ${urlPrefix}`, async () => {
    const list = await (await fetch(`http://127.0.0.1:${cdpPort}/json`)).json();
    return list.find((t) => t.type === "page" && t.url.startsWith(urlPrefix));
  });
  const ws = await webSocket(target.webSocketDebuggerUrl);
  let id = 0;
  const waiting = new Map();
  ws.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.id && waiting.has(msg.id)) {
      waiting.get(msg.id)(msg);
      waiting.delete(msg.id);
    }
  };
  const send = (method, params = {}) => new Promise((ok, fail) => {
    const n = ++id;
    waiting.set(n, (msg) => (msg.error ? fail(new Error(JSON.stringify(msg.error))) : ok(msg.result)));
    ws.send(JSON.stringify({ id: n, method, params }));
  });
  const evaluate = async (expression) =>
    (await send("Runtime.evaluate", { expression, returnByValue: true })).result.value;
  return { target, send, evaluate, close: () => ws.close() };
}

// Ends a Chromium left running by a failed step, through its own DevTools
// port.
async function closeBrowser(cdpPort) {
  try {
    const v = await (await fetch(`http://127.0.0.1:${cdpPort}/json/version`)).json();
    const ws = await webSocket(v.webSocketDebuggerUrl);
    ws.send(JSON.stringify({ id: 1, method: "Browser.close" }));
    await sleep(500);
    ws.close();
  } catch {
    // already gone
  }
}

const tableShows = (port) =>
  `[...document.querySelectorAll("#tbl tbody tr")].some((r) => ` +
  `[...r.cells].some((c) => c.textContent.trim() === "${port}"))`;

function world(tag) {
  const root = mkdtempSync(join(tmpdir(), `kelvorn-window-${tag}-`));
  const bin = join(root, "bin");
  const local = join(root, "local");
  const home = join(root, "home");
  for (const d of [bin, local, home]) mkdirSync(d, { recursive: true });
  const env = {
    PATH: `${bin}:/usr/bin:/bin`, HOME: home, LOCALAPPDATA: local, USERPROFILE: home,
    DISPLAY: "", XDG_CONFIG_HOME: join(home, ".config"), XDG_CACHE_HOME: join(home, ".cache"),
  };
  const wrapper = (cdpPort) => {
    writeFileSync(join(bin, "google-chrome"),
                  `#!/bin/sh\nexec ${CHROMIUM} --remote-debugging-port=${cdpPort} "$@"\n`);
    chmodSync(join(bin, "google-chrome"), 0o755);
  };
  env.DISPLAY = DISPLAY;
  // Chromium's helper processes may still write to the profile for a
  // moment after the browser has gone.
  const remove = async () => {
    for (let i = 0; i < 20; i++) {
      try {
        rmSync(root, { recursive: true, force: true });
        return;
      } catch {
        await sleep(250);
      }
    }
    log(`could not remove ${root}`);
  };
  return { root, env, wrapper, profile: join(local, "Kelvorn", "window"), remove };
}

function xdo(env, ...args) {
  return execFileSync("xdotool", args, { env, encoding: "utf8" }).trim();
}

let xvfb, openbox;

test("window lifetime", { timeout: (MINIMISED_SEC + 300) * 1000 }, async (t) => {
  assert.ok(KELVORN && existsSync(KELVORN), "KELVORN_BIN must name the program");
  assert.notEqual(process.getuid(), 0, "runs as a normal user, as Chromium needs");
  xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
               { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  DISPLAY = ":" + (await new Promise((ok, fail) => {
    let text = "";
    xvfb.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) ok(text.trim());
    });
    xvfb.on("exit", () => fail(new Error("Xvfb did not start")));
  }));
  log(`X display ${DISPLAY}`);
  openbox = started("openbox", [], { ...process.env, DISPLAY });
  await sleep(1000);
  t.after(() => { openbox.kill(); xvfb.kill(); });

  await t.test("watched: minimised for minutes, still live; a reload keeps it; closing ends it", async () => {
    const w = world("watched");
    const cdp = await freePort();
    const port = await freePort();
    w.wrapper(cdp);
    const kelvorn = started(KELVORN, ["-port", String(port)], w.env);
    const url = `http://127.0.0.1:${port}/`;
    try {
      let page = await devtools(cdp, url);
      await until("the first rows", () => page.evaluate(tableShows(port)));
      page.close();

      const windows = xdo(w.env, "search", "--sync", "--onlyvisible", "--class", "chromium").split("\n");
      for (const id of windows) xdo(w.env, "windowminimize", id);
      page = await devtools(cdp, url);
      await until("the page to be hidden", async () =>
        (await page.evaluate("document.visibilityState")) === "hidden", 10000);
      page.close();
      const minimisedAt = Date.now();
      log(`minimised ${windows.length} window(s); waiting ${MINIMISED_SEC} s`);

      await sleep(Math.max(0, MINIMISED_SEC - 20) * 1000);
      const listener = createServer();
      await new Promise((ok) => listener.listen(0, "127.0.0.1", ok));
      const newPort = listener.address().port;
      await sleep(20000);

      assert.ok(kelvorn.running(), "Kelvorn ended while its window was minimised");
      page = await devtools(cdp, url);
      assert.equal(await page.evaluate("document.visibilityState"), "hidden");
      assert.ok(await page.evaluate(tableShows(newPort)),
                `the minimised page does not show the listener on ${newPort} started 20 s ago`);
      log(`after ${((Date.now() - minimisedAt) / 1000).toFixed(0)} s minimised: running, listener ${newPort} shown`);
      listener.close();

      await page.send("Page.reload");
      page.close();
      await sleep(15000);
      assert.ok(kelvorn.running(), "a reload ended Kelvorn");
      page = await devtools(cdp, url);
      await until("rows after the reload", () => page.evaluate(tableShows(port)));

      const closedAt = Date.now();
      await page.send("Page.close").catch(() => {});
      page.close();
      const end = await Promise.race([kelvorn.exited, sleep(10000).then(() => null)]);
      assert.ok(end, "Kelvorn still runs 10 s after its window was closed");
      assert.equal(end.code, 0);
      log(`window closed: Kelvorn ended ${((end.at - closedAt) / 1000).toFixed(2)} s later`);
    } finally {
      kelvorn.kill("SIGKILL");
      await closeBrowser(cdp);
      await w.remove();
    }
  });

  await t.test("notified: with the window minimised, a new listener produces a desktop notification", async () => {
    const w = world("notified");
    const cdp = await freePort();
    const port = await freePort();
    w.wrapper(cdp);
    const kelvorn = started(KELVORN, ["-port", String(port)], w.env);
    const url = `http://127.0.0.1:${port}/`;
    let page, grant, listener;
    try {
      page = await devtools(cdp, url);
      await until("the first rows", () => page.evaluate(tableShows(port)));
      // The permission as a user would give it, for the page's origin (it
      // lasts as long as the DevTools connection that gave it), and a
      // recorder around the browser's own Notification.
      grant = await devtools(cdp, url);
      await grant.send("Browser.grantPermissions", { origin: url.slice(0, -1), permissions: ["notifications"] });
      assert.equal(await page.evaluate("Notification.permission"), "granted");
      await page.evaluate(`(() => {
        window.__shown = [];
        const Real = window.Notification;
        window.Notification = class extends Real {
          constructor(title, opts) {
            const seen = { title, body: (opts && opts.body) || "", tag: opts && opts.tag };
            window.__shown.push(seen);
            try {
              super(title, opts);
            } catch (e) {
              seen.error = String(e);
              throw e;
            }
          }
        };
        const box = document.getElementById("fNotify");
        if (!box.checked) box.click();
      })()`);
      await until("the box on", () => page.evaluate(`document.getElementById("fNotify").checked`), 10000);
      page.close();

      const windows = xdo(w.env, "search", "--sync", "--onlyvisible", "--class", "chromium").split("\n");
      for (const id of windows) xdo(w.env, "windowminimize", id);
      page = await devtools(cdp, url);
      await until("the page to be hidden", async () =>
        (await page.evaluate("document.visibilityState")) === "hidden", 10000);

      listener = createServer();
      await new Promise((ok) => listener.listen(0, "127.0.0.1", ok));
      const newPort = listener.address().port;
      // One event's notification says "TCP N new: …" over its text; when the
      // same scan found others, the titles alone ("2 changes").
      const about = (n) => (n.title + "\n" + n.body).includes(` port ${newPort}`) ||
                           n.title.includes(`TCP ${newPort} new`) || n.body.includes(`TCP ${newPort} new`);
      const shown = await until(`a notification for port ${newPort}`, async () => {
        const list = await page.evaluate("window.__shown");
        return list.some(about) && list;
      }, 60000).catch(async (e) => {
        const state = await page.evaluate(`JSON.stringify({ shown: window.__shown, permission: Notification.permission,
          focus: document.hasFocus(), visibility: document.visibilityState,
          toast: document.getElementById("toast").textContent,
          events: [...document.querySelectorAll("#events li")].slice(0, 3).map((li) => li.textContent) })`);
        throw new Error(e.message + " " + state);
      });
      assert.equal(shown.filter(about).length, 1, JSON.stringify(shown));
      assert.ok(shown.every((n) => n.tag === "kelvorn-events"), JSON.stringify(shown));
      log(`minimised: notified ${JSON.stringify(shown)}`);
    } finally {
      listener?.close();
      page?.close();
      grant?.close();
      kelvorn.kill("SIGKILL");
      await closeBrowser(cdp);
      await w.remove();
    }
  });

  await t.test("second start: the minimised window comes back, and no second window opens", async () => {
    const w = world("second");
    const cdp = await freePort();
    const port = await freePort();
    w.wrapper(cdp);
    const kelvorn = started(KELVORN, ["-port", String(port)], w.env);
    const url = `http://127.0.0.1:${port}/`;
    const pages = async () =>
      (await (await fetch(`http://127.0.0.1:${cdp}/json`)).json())
        .filter((p) => p.type === "page" && p.url.startsWith(url)).length;
    let page;
    try {
      page = await devtools(cdp, url);
      await until("the first rows", () => page.evaluate(tableShows(port)));
      const windows = xdo(w.env, "search", "--sync", "--onlyvisible", "--class", "chromium").split("\n");
      for (const id of windows) xdo(w.env, "windowminimize", id);
      await until("the page to be hidden", async () =>
        (await page.evaluate("document.visibilityState")) === "hidden", 10000);

      const second = started(KELVORN, ["-port", String(port)], w.env);
      const end = await Promise.race([second.exited, sleep(15000).then(() => null)]);
      assert.ok(end, "the second start still runs after 15 s");
      assert.equal(end.code, 0, "the second start's exit status");
      await until("the page to be visible again", async () =>
        (await page.evaluate("document.visibilityState")) === "visible", 10000);
      // A window the second start opened would show up within moments, as
      // a page of the running browser.
      await sleep(5000);
      assert.equal(await pages(), 1, "a second window opened on Kelvorn's address");
      const shown = xdo(w.env, "search", "--onlyvisible", "--class", "chromium").split("\n");
      assert.ok(shown.length > 0 && shown.every((id) => windows.includes(id)),
                `visible windows ${shown} are not among the first ones ${windows}`);
      const active = xdo(w.env, "getactivewindow");
      assert.ok(windows.includes(active), `the active window ${active} is not one of ${windows}`);
      assert.ok(kelvorn.running(), "the running copy ended");
      log(`second start: window ${active} active again, ${shown.length} visible, one page`);
    } finally {
      page?.close();
      kelvorn.kill("SIGKILL");
      await closeBrowser(cdp);
      await w.remove();
    }
  });

  await t.test("unwatched: a frozen page keeps it; closing ends it within 12 s", async () => {
    const w = world("unwatched");
    const cdp = await freePort();
    const port = await freePort();
    w.wrapper(await freePort());
    // The window profile's Chromium is already running, so the one Kelvorn
    // starts hands the window over to it and ends at once.
    const chromium = started(CHROMIUM, [`--remote-debugging-port=${cdp}`, `--user-data-dir=${w.profile}`,
                                        "--no-first-run", "--no-default-browser-check", "about:blank"], w.env);
    const url = `http://127.0.0.1:${port}/`;
    let kelvorn;
    try {
      await until("the running Chromium", async () => (await fetch(`http://127.0.0.1:${cdp}/json/version`)).ok);
      kelvorn = started(KELVORN, ["-port", String(port)], w.env);
      let page = await devtools(cdp, url);
      await until("the first rows", () => page.evaluate(tableShows(port)));
      await sleep(3000);  // the stream opens after the first rows

      await page.send("Page.setWebLifecycleState", { state: "frozen" });
      log("page frozen for 60 s");
      await sleep(60000);
      assert.ok(kelvorn.running(), "Kelvorn ended while its page was frozen");
      await page.send("Page.setWebLifecycleState", { state: "active" });
      log("after 60 s frozen: running");

      const closedAt = Date.now();
      await page.send("Page.close").catch(() => {});
      page.close();
      const end = await Promise.race([kelvorn.exited, sleep(12000).then(() => null)]);
      assert.ok(end, "Kelvorn still runs 12 s after its window was closed");
      assert.equal(end.code, 0);
      assert.ok(chromium.running(), "the profile's Chromium ended with the window");
      log(`window closed: Kelvorn ended ${((end.at - closedAt) / 1000).toFixed(2)} s later`);
    } finally {
      if (kelvorn) kelvorn.kill("SIGKILL");
      await closeBrowser(cdp);
      await Promise.race([chromium.exited, sleep(5000)]);
      chromium.kill("SIGKILL");
      await w.remove();
    }
  });
});
