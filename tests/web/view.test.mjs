// The port view for all-day use, against fixture replies: polls that change
// only what differs (selection, focus and untouched elements survive),
// actions in reach at narrow widths, rows that fit a 900 px window in both
// densities, one audio context that a click turns on, real links that still
// open through Kelvorn, the remote view's heading, and the dialog's focus.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, startStatic, openPage, snapshot, rows, until, shownPorts } from "./harness.mjs";

let browser, web;
before(async () => { browser = await launch(); web = await startStatic(); });
after(async () => { await browser?.close(); await web?.close(); });

const CLOCK = new Date("2026-03-01T10:00:00Z");
const settle = () => new Promise((ok) => setTimeout(ok, 300));
const loaded = (page) => until(() => page.$eval("#cTotal", (e) => e.textContent !== "-"), "first render");
const retitle = (port, title) => rows().map((r) => (r.port === port ? { ...r, title } : r));

// Every reply a full 200 without an ETag, so each poll hands the page new
// objects; `next` counts polls and waits for each one.
async function polling(t) {
  return async () => {
    const n = t.count("/api/ports");
    await t.page.clock.runFor(10000);
    await until(() => t.count("/api/ports") === n + 1, "a poll");
    await settle();
  };
}
const fullReplies = (state) => ({
  api: (m, path) => (path === "/api/ports" ? JSON.parse(JSON.stringify(state.snap)) : undefined),
});

test("two polls of identical data touch no element of the table or the alert list", async () => {
  const state = { snap: snapshot({ events: [{ time: 100, level: "alert", text: "TCP 3000 stopped answering" }] }) };
  const t = await openPage(browser, web.base, { clock: CLOCK, settings: { hideSystem: false }, ...fullReplies(state) });
  try {
    await loaded(t.page);
    const next = await polling(t);
    await next();
    await t.page.evaluate(() => {
      window.__mutations = [];
      const mo = new MutationObserver((l) => window.__mutations.push(...l.map((m) => m.type + " " + m.target.nodeName)));
      for (const sel of ["#tbl", "#events", ".cards", "#banner"]) {
        mo.observe(document.querySelector(sel), { subtree: true, childList: true, attributes: true, characterData: true });
      }
    });
    await next();
    await next();
    assert.deepEqual(await t.page.evaluate(() => window.__mutations), []);

    // One changed row changes that row's cell only.
    state.snap = snapshot({ rows: retitle(8080, "Dev server 2"), events: state.snap.events });
    await next();
    assert.deepEqual(await t.page.evaluate(() => window.__mutations), ["childList TD"]);
  } finally { await t.close(); }
});

test("a selection in one row and the focus on a row's button survive a poll that changes another row", async () => {
  const state = { snap: snapshot() };
  const t = await openPage(browser, web.base, { clock: CLOCK, ...fullReplies(state) });
  try {
    await loaded(t.page);
    const next = await polling(t);
    await t.page.evaluate(() => {
      const td = [...document.querySelectorAll("#tbl td.title")].find((c) => c.firstChild?.textContent === "Welcome");
      const r = document.createRange();
      r.setStart(td.firstChild, 1);
      r.setEnd(td.firstChild, 5);
      getSelection().removeAllRanges();
      getSelection().addRange(r);
    });
    await t.page.focus("#tbl tbody tr:has(td.port:text-is('443')) button[data-copy]");
    state.snap = snapshot({ rows: retitle(8080, "Dev server 2").concat([{ ...rows()[0], port: 81, pid: 99 }]) });
    await next();
    await until(async () => (await shownPorts(t.page)).includes(81), "the new row");
    assert.equal(await t.page.evaluate(() => getSelection().toString()), "elco");
    assert.equal(await t.page.evaluate(() => document.activeElement.getAttribute("data-copy")), "https://127.0.0.1:443/");
    // With the focus on a row the new row waits below the rows in view,
    // and takes its place once the rows have held still for 4 s.
    assert.deepEqual(await shownPorts(t.page), [80, 443, 502, 3000, 8080, 81], "the new row below");
    await t.page.clock.runFor(4000);
    await until(async () => (await shownPorts(t.page)).join() === "80,81,443,502,3000,8080", "the new row in its place");
    assert.equal(await t.page.evaluate(() => document.activeElement.getAttribute("data-copy")), "https://127.0.0.1:443/");
  } finally { await t.close(); }
});

test("sorting moves rows, filtering hides them: neither builds a row again", async () => {
  const t = await openPage(browser, web.base);
  try {
    await loaded(t.page);
    await t.page.evaluate(() => { window.__first = document.querySelector("#tbl tbody tr"); });
    await t.page.click('th[data-sort="health"]');
    await t.page.fill("#q", "nginx");
    await until(async () => (await shownPorts(t.page)).join() === "80,443", "filtered");
    await t.page.fill("#q", "");
    await t.page.click('th[data-sort="port"]');
    await until(async () => (await shownPorts(t.page)).join() === "80,443,502,3000,8080", "all again");
    assert.equal(await t.page.evaluate(() => document.querySelector("#tbl tbody tr") === window.__first), true);
  } finally { await t.close(); }
});

test("at 1,100 and 1,280 px every row's actions are inside the window without scrolling sideways", async () => {
  const many = [];
  for (let i = 0; i < 12; i++) {
    many.push({ ...rows()[6], port: 9000 + i, pid: 6000 + i, process: "a-rather-long-process-name-" + i + ".exe",
                path: "C:\\Program Files\\Some Vendor With A Long Name\\bin\\server-" + i + ".exe",
                title: "A long page title that goes on and on to fill the cell " + i,
                url: `http://127.0.0.1:${9000 + i}/some/long/path/to/a/page`, note: "server error" });
  }
  const t = await openPage(browser, web.base, { settings: { hideSystem: false, showUdp: true },
                                                snap: snapshot({ rows: rows().concat(many) }) });
  try {
    await loaded(t.page);
    for (const width of [1100, 1280]) {
      for (const compact of [false, true]) {
        await t.page.setViewportSize({ width, height: 900 });
        await t.page.setChecked("#fCompact", compact);
        const out = await t.page.evaluate(() => {
          const bad = [];
          for (const b of document.querySelectorAll("#tbl tbody button")) {
            const r = b.getBoundingClientRect();
            if (r.left < 0 || r.right > document.documentElement.clientWidth) bad.push(b.textContent + " " + r.right);
          }
          const wrap = document.querySelector("#tab-local .tablewrap");
          return { bad, sideways: wrap.scrollWidth > wrap.clientWidth, buttons: document.querySelectorAll("#tbl tbody button").length };
        });
        assert.deepEqual(out.bad, [], `${width} px, compact ${compact}`);
        assert.equal(out.sideways, false, `${width} px: no sideways scroll`);
        assert.ok(out.buttons > 40);
        // The toolbar's buttons stay on one line together.
        const tops = await t.page.$$eval(".tgroup > *", (l) => [...new Set(l.map((e) => Math.round(e.getBoundingClientRect().top + e.getBoundingClientRect().height / 2)))]);
        assert.equal(tops.length, 1, `${width} px: one line`);
      }
    }
  } finally { await t.close(); }
});

// Rows with a path, a command line, a two-word title and a server with a
// version: what wraps at narrower widths.
function manyRows(n) {
  const many = [];
  for (let i = 0; i < n; i++) {
    many.push({ ...rows()[0], port: 10000 + i, pid: 100 + i, title: "Directory listing for /", server: "SimpleHTTP/0.6 Python/3.11.2" });
  }
  return many;
}

// The rows wholly in view between the sticky header and the footer.
const rowsInView = (page) => page.evaluate(() => {
  const wrap = document.querySelector("#tab-local .tablewrap");
  wrap.scrollIntoView({ block: "end" });
  const box = wrap.getBoundingClientRect();
  const bottom = Math.min(box.bottom, innerHeight - document.querySelector(".foot").offsetHeight);
  const top = Math.max(document.querySelector(".top").getBoundingClientRect().bottom,
                       document.querySelector("#tbl thead").getBoundingClientRect().bottom);
  return [...document.querySelectorAll("#tbl tbody tr")].filter((tr) => {
    const r = tr.getBoundingClientRect();
    return r.top >= top - 0.5 && r.bottom <= bottom + 0.5;
  }).length;
});

test("words wrap at spaces only; compact rows show at least 25 rows at 1,500 x 900; the cards keep one line from 1,100 px", async () => {
  const t = await openPage(browser, web.base, { context: { viewport: { width: 1500, height: 900 } },
                                                snap: snapshot({ rows: manyRows(60) }) });
  try {
    await loaded(t.page);
    for (const width of [1100, 1500]) {
      await t.page.setViewportSize({ width, height: 900 });
      const tops = await t.page.$$eval(".cards .card", (l) => new Set(l.map((c) => Math.round(c.getBoundingClientRect().top))).size);
      assert.equal(tops, 1, `${width} px: the cards on one line`);
    }
    // Each line of a title cell starts a word: none is cut in two.
    await t.page.setViewportSize({ width: 1100, height: 900 });
    const lines = await t.page.$eval("#tbl tbody tr td.title", (td) => {
      const out = [];
      let top = null;
      const walk = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode()) {
        for (let i = 0; i < n.length; i++) {
          const r = document.createRange();
          r.setStart(n, i); r.setEnd(n, i + 1);
          const y = Math.round(r.getBoundingClientRect().top);
          if (top !== null && y > top + 2) out.push([out.length ? "" : "", n.data[i - 1] ?? " ", n.data[i]]);
          if (top === null || y > top + 2) top = y;
        }
      }
      return out.map(([, before, first]) => before + first);
    });
    for (const pair of lines) assert.match(pair, /^[\s\/.:\\]\S$|^\S?$/, "a word cut at " + JSON.stringify(pair));
    await t.page.setViewportSize({ width: 1500, height: 900 });
    await t.page.check("#fCompact");
    const n = await rowsInView(t.page);
    assert.ok(n >= 25, `compact: ${n} rows`);
  } finally { await t.close(); }
});

// A busy developer's machine: programs with projects, services, long paths
// and command lines, page titles with notes, certificates, and now and then
// a port that another program holds on another address.
function busyRows(n) {
  const soon = Math.floor(Date.now() / 1000) + 40 * 86400;
  return Array.from({ length: n }, (_, i) => ({
    ...rows()[i % 2 ? 6 : 0], port: 20000 + i, pid: 3000 + i, process: i % 3 ? "node.exe" : "python.exe",
    project: "customer-portal-" + i, cwd: "C:\\Users\\me\\source\\repos\\customer-portal-" + i,
    services: i % 5 ? "" : "RpcEptMapper, RpcSs",
    path: "C:\\Program Files\\Some Vendor With A Long Name\\runtime\\bin\\server-" + i + ".exe",
    cmdline: "\"C:\\Program Files\\nodejs\\node.exe\" C:\\Users\\me\\source\\repos\\customer-portal-" + i +
             "\\node_modules\\.bin\\vite --port " + (20000 + i) + " --host 127.0.0.1",
    title: "Customer portal development server with a rather long page title " + i,
    note: i % 2 ? "server error" : "", status: i % 2 ? 503 : 200, server: "Werkzeug/3.0.1 Python/3.12.2",
    addr: i % 10 ? "127.0.0.1, ::1" : "127.0.0.1", exposure: "local", clients: 3,
    sharedWith: i % 10 ? [] : [{ addr: "::1", pid: 9000 + i, process: "docker-proxy.exe" }],
    cert: i % 3 ? undefined : { subject: "localhost", issuer: "localhost", expires: soon, selfSigned: true },
    url: `http://127.0.0.1:${20000 + i}/`,
  }));
}

test("a busy machine at 1,500 x 900: at least 15 comfortable rows and 25 compact ones; what the ellipsis cuts is in the tooltip", async () => {
  const t = await openPage(browser, web.base, { context: { viewport: { width: 1500, height: 900 } },
                                                snap: snapshot({ rows: busyRows(60) }) });
  try {
    await loaded(t.page);
    for (const [density, compact, least] of [["comfortable", false, 15], ["compact", true, 25]]) {
      await t.page.setChecked("#fCompact", compact);
      const n = await rowsInView(t.page);
      assert.ok(n >= least, `${density}: ${n} rows in view, at least ${least} wanted`);
    }
    await t.page.uncheck("#fCompact");
    // A comfortable row: the program and its PID, then the note that the
    // port is shared and the command line; the title, then its note.
    const row = "#tbl tbody tr:has(td.port:text-is('20000'))";
    const shown = await t.page.$eval(row, (tr) => [...tr.querySelectorAll("td.proc > *, td.title > .note")]
      .filter((e) => getComputedStyle(e).display !== "none").map((e) => e.className || "name"));
    assert.deepEqual(shown, ["name", "cmd", "note sharednote", "note"]);
    const tip = async (cell) => {
      await t.page.hover(`${row} ${cell}`, { position: { x: 4, y: 4 } });
      return t.page.$eval(`${row} ${cell}`, (td) => td.title);
    };
    assert.equal(await tip("td.title"), "Customer portal development server with a rather long page title 0\n" +
                                        "HTTP 200 \u00b7 Werkzeug/3.0.1 Python/3.12.2");
    assert.match(await tip("td.proc"), /^python\.exe \u00b7 customer-portal-0 \u00b7 RpcEptMapper, RpcSs PID 3000\n/);
    assert.match(await tip("td.proc"), /Also on this port: docker-proxy\.exe \(PID 9000\) on ::1/);
    // A cell that shows all it holds has no tooltip.
    assert.equal(await tip("td.port"), "");
  } finally { await t.close(); }
});

test("compact rows: at least 25 rows on a 900 px screen, kept in local storage", async () => {
  const many = [];
  for (let i = 0; i < 60; i++) many.push({ ...rows()[0], port: 10000 + i, pid: 100 + i });
  const t = await openPage(browser, web.base, { context: { viewport: { width: 1280, height: 900 } },
                                                snap: snapshot({ rows: many }) });
  try {
    await loaded(t.page);
    const fit = () => t.page.evaluate(() => {
      const wrap = document.querySelector("#tab-local .tablewrap");
      wrap.scrollIntoView({ block: "end" });
      const box = wrap.getBoundingClientRect();
      const bottom = Math.min(box.bottom, innerHeight - document.querySelector(".foot").offsetHeight);
      const top = Math.max(document.querySelector(".top").getBoundingClientRect().bottom,
                           document.querySelector("#tbl thead").getBoundingClientRect().bottom);
      return [...document.querySelectorAll("#tbl tbody tr")].filter((tr) => {
        const r = tr.getBoundingClientRect();
        return r.top >= top - 0.5 && r.bottom <= bottom + 0.5;
      }).length;
    });
    const normal = await fit();
    assert.equal(await t.page.evaluate(() => localStorage.getItem("kv.compact")), null);
    await t.page.check("#fCompact");
    const compact = await fit();
    assert.ok(compact >= 25, `compact shows ${compact} rows (normal ${normal})`);
    assert.equal(await t.page.evaluate(() => localStorage.getItem("kv.compact")), "1");
    await t.page.reload();
    await loaded(t.page);
    assert.equal(await t.page.isChecked("#fCompact"), true);
    assert.equal(await t.page.evaluate(() => document.body.classList.contains("compact")), true);
    await t.page.uncheck("#fCompact");
    assert.equal(await t.page.evaluate(() => localStorage.getItem("kv.compact")), "0");
  } finally { await t.close(); }
});

// An audio context that starts suspended, as Chrome's does before the user
// has clicked in the page; counts contexts and tones.
const SUSPENDED_AUDIO = () => {
  window.__contexts = 0;
  window.__tones = 0;
  window.AudioContext = class {
    constructor() { window.__contexts++; this.state = "suspended"; this.currentTime = 0; this.destination = {}; }
    resume() { this.state = "running"; return Promise.resolve(); }
    createOscillator() { return { frequency: {}, connect() {}, start() { window.__tones++; }, stop() {} }; }
    createGain() { return { gain: {}, connect() {} }; }
  };
};

test("sound: before any click an alert tells how to turn sounds on, once; after a click it plays; one context", async () => {
  let events = [{ time: 100, level: "alert", text: "old" }];
  const t = await openPage(browser, web.base, { clock: CLOCK, init: SUSPENDED_AUDIO, snap: () => snapshot({ events }) });
  try {
    await loaded(t.page);
    const alert = async (time, text) => {
      events = [...events, { time, level: "alert", text }];
      t.push();
      await until(() => t.page.$eval("#toast", (e, x) => e.textContent.startsWith(x), text), text);
    };
    await alert(200, "first");
    assert.equal(await t.page.textContent("#toast"), "first\nClick anywhere in Kelvorn to turn on alert sounds");
    assert.equal(await t.page.$eval("#toast", (e) => e.innerText.split("\n").length), 2, "on a line of its own");
    await alert(300, "second");
    assert.equal(await t.page.textContent("#toast"), "second", "the hint comes once per page load");
    assert.equal(await t.page.evaluate(() => window.__tones), 0);

    await t.page.click("#cTotal");
    await alert(400, "third");
    assert.equal(await t.page.textContent("#toast"), "third");
    assert.deepEqual(await t.page.evaluate(() => [window.__contexts, window.__tones]), [1, 1]);
    await alert(500, "fourth");
    assert.deepEqual(await t.page.evaluate(() => [window.__contexts, window.__tones]), [1, 2]);
  } finally { await t.close(); }
});

test("links: the row's address with no referrer; plain, middle and modified clicks open through Kelvorn", async () => {
  const bad = [{ ...rows()[0], port: 90, pid: 90, url: "javascript:window.__pwned=1//" },
               { ...rows()[0], port: 91, pid: 91, url: "JAVASCRIPT:window.__pwned=2" },
               { ...rows()[0], port: 92, pid: 92, url: "data:text/html,<b>x</b>" }];
  const t = await openPage(browser, web.base, { snap: snapshot({ rows: rows().concat(bad) }) });
  try {
    await loaded(t.page);
    const link = await t.page.$eval("#tbl tbody tr:has(td.port:text-is('8080')) a",
      (a) => [a.getAttribute("href"), a.rel, a.href]);
    assert.deepEqual(link, ["http://127.0.0.1:8080/", "noreferrer", "http://127.0.0.1:8080/"]);
    const pages = t.ctx.pages().length;
    const a = "#tbl tbody tr:has(td.port:text-is('8080')) a";
    await t.page.click(a);
    await t.page.click(a, { button: "middle" });
    await t.page.click(a, { modifiers: ["Control"] });
    await t.page.click(a, { modifiers: ["Shift"] });
    await until(() => t.count("/api/action") === 4, "four opens");
    assert.ok(t.log.filter((l) => l.path === "/api/action").every((l) => l.body.do === "open" && l.body.url === "http://127.0.0.1:8080/"));
    await settle();
    assert.equal(t.ctx.pages().length, pages, "no page opened in the window's profile");
    assert.equal(t.page.url(), web.base);

    for (const port of [90, 91, 92]) {
      const cell = await t.page.$eval(`#tbl tbody tr:has(td.port:text-is('${port}'))`,
        (tr) => ({ links: tr.querySelectorAll("a").length, open: tr.querySelectorAll("[data-open]").length }));
      assert.deepEqual(cell, { links: 0, open: 0 }, `port ${port}`);
    }
    await t.page.click("#tbl tbody tr:has(td.port:text-is('90')) td.link");
    await settle();
    assert.equal(await t.page.evaluate(() => window.__pwned), undefined);
  } finally { await t.close(); }
});

test("remote view: a hint before any scan, Enter scans, progress, a heading per host, errors in its place", async () => {
  let release;
  const hostile = '<img src=x onerror="window.__pwned=1">';
  const replies = [
    () => new Promise((ok) => { release = () => ok({ host: "nas", scanned: 3, rows: [
      { ...rows()[0], port: 80, addr: "nas", pid: 0, process: "", path: "", title: hostile, note: hostile,
        service: hostile, health: hostile, url: "http://nas:80/" }] }); }),
    () => ({ status: 400, json: { error: hostile } }),
    () => ({ host: hostile, scanned: 45, rows: null }),
  ];
  let n = 0;
  const t = await openPage(browser, web.base, {
    clock: CLOCK,
    api: (m, path) => (path === "/api/lan" ? replies[n++]() : undefined),
  });
  try {
    await loaded(t.page);
    await t.page.click('[data-tab="lan"]');
    const visible = (sel) => t.page.$eval(sel, (e) => getComputedStyle(e).display !== "none");
    assert.equal(await visible("#lanNone"), true);
    assert.equal(await visible("#lanWrap"), false, "no bare header row");
    assert.equal(await visible("#lanHead"), false);

    await t.page.fill("#lanHost", "nas");
    await t.page.fill("#lanPorts", "80, 443, 8000-8009, 80");
    await t.page.press("#lanPorts", "Enter");
    await until(() => t.count("/api/lan") === 1, "Enter scans");
    assert.equal(await t.page.textContent("#lanStatus"), "Scanning nas...");
    assert.equal(await t.page.textContent("#lanHead"), "nas \u00b7 scanning, 0 s \u00b7 12 ports asked");
    await t.page.clock.runFor(3000);
    assert.equal(await t.page.textContent("#lanHead"), "nas \u00b7 scanning, 3 s \u00b7 12 ports asked");
    await t.page.press("#lanHost", "Enter");
    await settle();
    assert.equal(t.count("/api/lan"), 1, "not twice while one runs");
    release();
    await until(() => t.page.$eval("#lanStatus", (e) => e.textContent === "1 of 3 ports answered on nas."), "done");
    assert.match(await t.page.textContent("#lanHead"), /^nas \u00b7 scanned at \d/);
    assert.equal(await t.page.$eval("#lanHead", (h) => h.className), "lanhead");
    assert.equal(await visible("#lanNone"), false);
    const cells = await t.page.$eval("#lanTbl tbody tr", (tr) => [...tr.cells].map((c) => c.textContent));
    assert.deepEqual(cells.slice(0, 4), [hostile, "80", hostile + " web", hostile + hostile]);

    await t.page.fill("#lanHost", "nas2");
    await t.page.press("#lanHost", "Enter");
    await until(() => t.page.$eval("#lanHead", (h) => h.classList.contains("err")), "the error");
    assert.equal(await t.page.textContent("#lanHead"), hostile);
    assert.equal(await t.page.$eval("#lanHead", (h) => getComputedStyle(h).color),
      await t.page.evaluate(() => { const d = document.createElement("div"); d.style.color = "var(--bad)"; document.body.append(d);
        const c = getComputedStyle(d).color; d.remove(); return c; }));
    assert.equal(await visible("#lanWrap"), false, "the old host's rows are gone");

    await t.page.press("#lanHost", "Enter");
    await until(() => t.page.$eval("#lanStatus", (e) => e.textContent.startsWith("No ports answered")), "none");
    assert.equal(await t.page.textContent("#lanStatus"), `No ports answered on ${hostile} (45 checked).`);
    assert.match(await t.page.textContent("#lanHead"), /^<img src=x onerror="window.__pwned=1"> \u00b7 scanned at /);
    await settle();
    assert.equal(await t.page.evaluate(() => window.__pwned), undefined);
    assert.equal(await t.page.$$eval("#tab-lan img", (l) => l.length), 0);
  } finally { await t.close(); }
});

test("the dialog takes the focus, keeps Tab inside and gives it back; tabs carry aria-selected", async () => {
  const t = await openPage(browser, web.base);
  try {
    await loaded(t.page);
    const kill = "#tbl tbody tr:has(td.port:text-is('8080')) button[data-kill]";
    await t.page.focus(kill);
    await t.page.keyboard.press("Enter");
    const focused = () => t.page.evaluate(() => document.activeElement.id || document.activeElement.textContent);
    assert.equal(await focused(), "cfNo");
    await t.page.keyboard.press("Tab");
    assert.equal(await focused(), "cfYes");
    await t.page.keyboard.press("Tab");
    assert.equal(await focused(), "cfNo");
    await t.page.keyboard.press("Shift+Tab");
    assert.equal(await focused(), "cfYes");
    await t.page.keyboard.press("Shift+Tab");
    await t.page.keyboard.press("Enter");
    assert.equal(await t.page.$eval("#confirm", (e) => e.classList.contains("hidden")), true);
    assert.equal(await focused(), "End");

    const selected = () => t.page.$$eval(".tab", (l) => l.map((b) => b.getAttribute("aria-selected")));
    assert.deepEqual(await selected(), ["true", "false", "false"]);
    await t.page.click('[data-tab="alerts"]');
    assert.deepEqual(await selected(), ["false", "false", "true"]);
  } finally { await t.close(); }
});

test("reduced motion stills the splash's wordmark too; print drops the glow and adds the date", async () => {
  const t = await openPage(browser, web.base, { keepSplash: true, context: { reducedMotion: "reduce" } });
  try {
    assert.deepEqual(await t.page.$$eval("svg.ovlogo", (l) => l.map((s) => getComputedStyle(s).animationName)),
      ["none", "none"]);
  } finally { await t.close(); }
  const p = await openPage(browser, web.base);
  try {
    await loaded(p.page);
    await p.page.emulateMedia({ media: "print" });
    assert.equal(await p.page.$eval(".dot.ok", (d) => getComputedStyle(d, "::before").boxShadow), "none");
    const date = await p.page.evaluate(() => new Date(1700000100 * 1000).toLocaleDateString());
    assert.equal(await p.page.$eval("#cLast", (d) => getComputedStyle(d, "::before").content), `"${date} "`);
    assert.equal(await p.page.$eval("td.title", (d) => getComputedStyle(d).color), "rgb(0, 0, 0)");
  } finally { await p.close(); }
});
