// The ports table from the keyboard and for all-day use, against fixture
// replies: the keyboard walk, the row menu, focus kept across a reordering
// rescan, the 30-second re-sort, pause, rows that come and go, the owner
// and certificate of a row, what End says afterwards, and the title count.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, startStatic, openPage, snapshot, rows, until, shownPorts } from "./harness.mjs";

let browser, web;
before(async () => { browser = await launch(); web = await startStatic(); });
after(async () => { await browser?.close(); await web?.close(); });

const CLOCK = new Date("2026-03-01T10:00:00Z");
const settle = () => new Promise((ok) => setTimeout(ok, 300));
const NOW = CLOCK.getTime() / 1000;
const loaded = (page) => until(() => page.$eval("#cTotal", (e) => e.textContent !== "-"), "first render");
const active = (page) => page.evaluate(() => {
  const a = document.activeElement;
  const tr = a && a.closest && a.closest("#tbl tbody tr");
  return tr === a ? "row " + tr.querySelector("td.port").textContent : a.id || a.textContent.trim();
});
const selected = (page) => page.$$eval("#tbl tbody tr[aria-selected='true']:not([hidden]) td.port", (l) => l.map((td) => Number(td.textContent)));
const connections = { connections: [
  { localAddr: "127.0.0.1", remoteAddr: "127.0.0.1", remotePort: 51234, pid: 777, process: "chrome.exe" },
  { localAddr: "192.168.1.20", remoteAddr: "192.168.1.7", remotePort: 40022, pid: 0, process: "" }], port: 80, proto: "TCP" };
const withConnections = (m, path) => (path === "/api/connections" ? connections : undefined);

test("keyboard walk: select, move, details, End dialog, Escape, F5, Space, /, Ctrl+C, headers, row menu", async () => {
  const t = await openPage(browser, web.base, { api: withConnections });
  await t.ctx.grantPermissions(["clipboard-read", "clipboard-write"], { origin: web.base });
  try {
    const p = t.page;
    await loaded(p);
    assert.equal(await p.getAttribute("#q", "autocomplete"), "off");
    // Tab from the search box passes the filters and toolbar to the headers, then the row.
    await p.focus('th[data-sort="health"] button');
    await p.keyboard.press("Enter");
    assert.deepEqual(await shownPorts(p), [3000, 8080, 502, 80, 443]);
    await p.keyboard.press("Space");
    assert.deepEqual(await shownPorts(p), [443, 80, 502, 8080, 3000]);
    await p.focus('th[data-sort="port"] button');
    await p.keyboard.press("Enter");
    for (let i = 0; i < 6; i++) await p.keyboard.press("Tab");
    assert.equal(await active(p), "row 80");
    await p.keyboard.press("ArrowDown");
    assert.equal(await active(p), "row 443");
    assert.deepEqual(await selected(p), [443]);
    await p.keyboard.press("End");
    assert.equal(await active(p), "row 8080");
    await p.keyboard.press("Home");
    await p.keyboard.press("PageDown");
    assert.equal(await active(p), "row 8080");
    await p.keyboard.press("ArrowUp");
    await p.keyboard.press("ArrowUp");
    assert.equal(await active(p), "row 502");

    // Enter: the details; Escape closes them and gives the row the focus back.
    await p.keyboard.press("Enter");
    await until(() => p.$eval("#dtConns", (d) => d.textContent.includes("chrome.exe")), "connections");
    assert.equal(await p.textContent("#dtTitle"), "TCP 502 \u00b7 plc-sim.exe");
    assert.ok(t.log.some((l) => l.path === "/api/connections" && l.query === "?proto=tcp&port=502"));
    await p.keyboard.press("Escape");
    assert.equal(await p.$eval("#details", (d) => d.classList.contains("hidden")), true);
    assert.equal(await active(p), "row 502");

    // Delete: the End dialog for the row; Escape closes it.
    await p.keyboard.press("Delete");
    assert.equal(await p.textContent("#cfTitle"), "End plc-sim.exe?");
    await p.keyboard.press("Escape");
    assert.equal(await p.$eval("#confirm", (d) => d.classList.contains("hidden")), true);
    assert.equal(await active(p), "row 502");
    assert.equal(t.log.filter((l) => l.path === "/api/action").length, 0);

    // Ctrl+C copies the row as tab-separated text.
    await p.keyboard.press("Control+c");
    await until(async () => (await p.evaluate(() => navigator.clipboard.readText())).startsWith("TCP\t502\t"), "row copied");
    assert.equal(await p.evaluate(() => navigator.clipboard.readText()),
      "TCP\t502\t0.0.0.0\tall networks\tplc-sim.exe\t7000\t\tC:\\plc\\plc-sim.exe\t\tModbus\tLine 80 controller\tSlow\t950 ms\t");

    // F5 scans instead of reloading; Space pauses and resumes.
    const scans = t.count("/api/scan");
    await p.keyboard.press("F5");
    await until(() => t.count("/api/scan") === scans + 1, "a scan");
    await p.focus("#tbl tbody tr[aria-selected='true']");
    await p.keyboard.press("Space");
    assert.equal(await p.textContent("#pauseBtn"), "Paused \u00b7 0 changes");
    await p.keyboard.press("Space");
    assert.equal(await p.textContent("#pauseBtn"), "Pause");

    // The row menu from the keyboard: Shift+F10, arrows, Enter.
    await p.keyboard.press("Shift+F10");
    assert.deepEqual(await p.$$eval("#rowMenu button", (l) => l.map((b) => b.textContent)),
      ["Details", "Copy row", "Copy PID", "Copy path", "Show in folder", // the alerts' port rules follow
       "Notify", "Quiet", "Ignore", "Notify (plc-sim.exe only)", "Quiet (plc-sim.exe only)", "Ignore (plc-sim.exe only)", "End process"]);
    assert.equal(await active(p), "Details");
    await p.keyboard.press("ArrowDown");
    await p.keyboard.press("ArrowDown");
    await p.keyboard.press("Enter");
    await until(async () => (await p.evaluate(() => navigator.clipboard.readText())) === "7000", "PID copied");
    assert.equal(await active(p), "row 502");
    await p.keyboard.press("ContextMenu");
    await p.keyboard.press("Escape");
    assert.equal(await p.$eval("#rowMenu", (m) => m.classList.contains("hidden")), true);
    assert.equal(await active(p), "row 502");

    // "/" goes to the search box, where keys type.
    await p.keyboard.press("/");
    assert.equal(await active(p), "q");
    await p.keyboard.type("nginx");
    await until(async () => (await shownPorts(p)).join() === "80,443", "filtered");
    assert.deepEqual(await selected(p), [], "the selected row is filtered out, not forgotten");
    // Down from the search box goes to the first row found; Escape from it
    // back to the selected row.
    await p.keyboard.press("ArrowDown");
    assert.equal(await active(p), "row 80");
    await p.fill("#q", "");
    await until(async () => (await selected(p)).join() === "80", "selection kept");
    await p.focus("#q");
    await p.keyboard.press("Escape");
    assert.equal(await active(p), "row 80");

    // Down straight after typing lands on a row the search shows, not on
    // one the search is about to hide; closing the details of a row a
    // search hid since gives the focus to a row shown, never to the page.
    await p.focus("#q");
    await p.keyboard.type("plc");
    await p.keyboard.press("ArrowDown");
    assert.equal(await active(p), "row 502");
    await p.keyboard.press("Enter");
    await p.fill("#q", "nginx");
    await until(async () => (await shownPorts(p)).join() === "80,443", "filtered again");
    await p.click("#dtClose");
    assert.equal(await active(p), "row 80");
  } finally { await t.close(); }
});

test("right-click menu: copy, open, folder, the other parts' actions, End", async () => {
  const t = await openPage(browser, web.base, {
    init: () => { window.__extra = true; },
  });
  try {
    const p = t.page;
    await loaded(p);
    await p.evaluate(async () => {
      const x = await import("./app.js");
      x.rowExtras.actions.push((r) => (r.port === 8080 ? [{ label: "Quiet", title: "No alerts for this port", run: () => { window.__quiet = r.port; } }] : []));
    });
    await p.click("#tbl tbody tr:has(td.port:text-is('8080')) td.title", { button: "right" });
    assert.deepEqual(await p.$$eval("#rowMenu button", (l) => l.map((b) => b.textContent)),
      ["Details", "Copy row", "Copy PID", "Copy command line", "Copy path", "Copy link", "Open", "Show in folder",
       "Notify", "Quiet", "Ignore", "Notify (node.exe only)", "Quiet (node.exe only)", "Ignore (node.exe only)", "Quiet", "End process"]);
    await p.click("#rowMenu button:text-is('Quiet') >> nth=-1");
    assert.equal(await p.evaluate(() => window.__quiet), 8080);
    await p.click("#tbl tbody tr:has(td.port:text-is('8080')) td.title", { button: "right" });
    await p.click("#rowMenu button:text-is('Open')");
    await until(() => t.log.some((l) => l.path === "/api/action" && l.body.do === "open" && l.body.url === "http://127.0.0.1:8080/"), "open");
    await p.click("#tbl tbody tr:has(td.port:text-is('8080')) td.title", { button: "right" });
    await p.click("#rowMenu button:text-is('End process')");
    assert.equal(await p.textContent("#cfTitle"), "End node.exe?");
  } finally { await t.close(); }
});

// Every reply a full 200, so each poll hands the page new objects.
async function polls(t) {
  return async (ms = 10000) => {
    const n = t.count("/api/ports");
    await t.page.clock.runFor(ms);
    await until(() => t.count("/api/ports") > n, "a poll");
    await new Promise((ok) => setTimeout(ok, 200));
  };
}
const served = (state) => ({ api: (m, path) => (path === "/api/ports" ? JSON.parse(JSON.stringify(state.snap)) : undefined) });
const lat = (ms) => rows().map((r) => ({ ...r, latencyMs: ms[r.port] ?? r.latencyMs }));

test("a response-time sort waits 30 s to reorder; a row coming reorders at once, or 4 s later while a row has the focus", async () => {
  const state = { snap: snapshot({ rows: lat({ 80: 3, 443: 5, 502: 950, 3000: 1, 8080: 12 }) }) };
  const t = await openPage(browser, web.base, { clock: CLOCK, ...served(state) });
  try {
    const p = t.page;
    await loaded(p);
    const next = await polls(t);
    await p.click('th[data-sort="latencyMs"]');
    assert.deepEqual(await shownPorts(p), [3000, 80, 443, 8080, 502]);
    // The pointer leaves the table (it holds the rows still while over
    // them); the focus stays on the row clicked.
    await p.click("#tbl tbody tr:has(td.port:text-is('443')) td.title");
    await p.mouse.move(2, 2);
    assert.equal(await active(p), "row 443");

    state.snap = snapshot({ rows: lat({ 80: 40, 443: 2, 502: 950, 3000: 1, 8080: 12 }) });
    await next();
    assert.match(await p.textContent("#tbl tbody tr:has(td.port:text-is('80')) td.lat"), /^40 ms/);
    assert.deepEqual(await shownPorts(p), [3000, 80, 443, 8080, 502], "not reordered within 30 s");
    await next(20000);
    assert.deepEqual(await shownPorts(p), [3000, 80, 443, 8080, 502], "due, but a row has the focus");
    await p.clock.runFor(4000);
    await until(async () => (await shownPorts(p)).join() === "3000,443,8080,80,502", "reordered 4 s later");
    assert.equal(await active(p), "row 443");

    // A new row goes below the rows in view while a row has the focus, and
    // takes its place 4 s later; the focused, selected row moves and keeps both.
    state.snap = snapshot({ rows: lat({ 80: 40, 443: 60, 502: 950, 3000: 1, 8080: 12 })
      .concat([{ ...rows()[0], port: 81, pid: 99, latencyMs: 0 }]) });
    await next();
    assert.deepEqual(await shownPorts(p), [3000, 443, 8080, 80, 502, 81]);
    await p.clock.runFor(4000);
    await until(async () => (await shownPorts(p)).join() === "81,3000,8080,80,443,502", "in order");
    assert.equal(await active(p), "row 443");
    assert.deepEqual(await selected(p), [443]);

    // Without the focus in the table a row coming reorders at once.
    await p.focus("#q");
    state.snap = snapshot({ rows: lat({ 80: 40, 443: 60, 502: 950, 3000: 1, 8080: 12 })
      .concat([{ ...rows()[0], port: 81, pid: 99, latencyMs: 0 }, { ...rows()[0], port: 82, pid: 98, latencyMs: 0 }]) });
    await next();
    assert.deepEqual(await shownPorts(p), [81, 82, 3000, 8080, 80, 443, 502]);
    assert.equal(await p.$eval("#tbl tbody tr:has(td.port:text-is('82'))", (tr) => tr.className), "fresh");
  } finally { await t.close(); }
});

test("pause: changes counted, not shown, then shown; a row that goes lingers struck through", async () => {
  const state = { snap: snapshot() };
  const t = await openPage(browser, web.base, { clock: CLOCK, ...served(state) });
  try {
    const p = t.page;
    await loaded(p);
    const next = await polls(t);
    await p.click("#pauseBtn");
    assert.equal(await p.textContent("#pauseBtn"), "Paused \u00b7 0 changes");
    const changed = rows().filter((r) => r.port !== 502)
      .map((r) => (r.port === 443 ? { ...r, health: "down" } : r.port === 80 ? { ...r, latencyMs: 9 } : r))
      .concat([{ ...rows()[0], port: 81, pid: 99 }]);
    state.snap = snapshot({ rows: changed, lastScan: 1700000200 });
    await next();
    assert.equal(await p.textContent("#pauseBtn"), "Paused \u00b7 3 changes");
    assert.deepEqual(await shownPorts(p), [80, 443, 502, 3000, 8080]);
    assert.equal(await p.textContent("#cTotal"), "9");
    await p.click("#pauseBtn");
    assert.equal(await p.textContent("#pauseBtn"), "Pause");
    assert.deepEqual(await shownPorts(p), [80, 81, 443, 3000, 8080]);
    assert.equal(await p.textContent("#cTotal"), "9");
    const classes = await p.$$eval("#tbl tbody tr:not([hidden])", (l) => l.map((tr) =>
      [tr.querySelector("td.port").textContent, tr.className, tr.querySelectorAll("button").length]));
    // 3000 names no process: its opener has ended, and it offers no End.
    assert.deepEqual(classes, [["80", "", 4], ["81", "fresh", 4], ["443", "hflash", 4], ["502", "gone", 0],
                               ["3000", "", 0], ["8080", "", 4]]);
    // The gone row is never selected; it stays while the pointer is over
    // the table, and leaves when the pointer does, its few seconds over.
    await p.click("#tbl tbody tr.gone td.title");
    assert.deepEqual(await selected(p), []);
    await p.clock.runFor(5000);
    await settle();
    assert.equal(await p.$$eval("#tbl tbody tr.gone", (l) => l.length), 1);
    await p.mouse.move(2, 2);
    await until(async () => (await p.$$eval("#tbl tbody tr", (l) => l.length)) === 9, "the gone row leaves");
    assert.deepEqual(await p.$$eval("#tbl tbody tr[class]:not([class=''])", (l) => l.map((tr) => tr.className)), []);
  } finally { await t.close(); }
});

const now = () => Math.floor(Date.now() / 1000);
function ownerRows(at) {
  return rows().map((r) => (r.port === 8080 ? {
    ...r, process: "node.exe", project: "my-app", cwd: "C:\\dev\\my-app", parentPid: 4100, parentName: "nodemon",
  } : r.port === 443 ? {
    ...r, cert: { subject: "localhost", issuer: "Dev CA", expires: at + 5 * 86400 + 60, selfSigned: false },
  } : r.port === 80 ? {
    ...r, cert: { subject: "old.example", issuer: "old.example", expires: at - 3600, selfSigned: true },
  } : r.port === 502 ? {
    ...r, cert: { subject: "plc", issuer: "Plant CA", expires: at + 365 * 86400 + 60, selfSigned: false },
  } : r));
}

test("owner and certificate: program · project, folder tooltip, search, details, badge colours", async () => {
  const t = await openPage(browser, web.base, { snap: snapshot({ rows: ownerRows(now()) }), api: withConnections });
  try {
    const p = t.page;
    await loaded(p);
    const row = (port) => `#tbl tbody tr:has(td.port:text-is('${port}'))`;
    assert.equal(await p.textContent(`${row(8080)} td.proc .owner`), "node.exe \u00b7 my-app");
    assert.equal(await p.getAttribute(`${row(8080)} .pname`, "title"), "Working folder: C:\\dev\\my-app");
    const badge = (port) => p.$eval(`${row(port)} .certb`, (b) => [b.textContent, b.className, b.title]);
    assert.deepEqual((await badge(443)).slice(0, 2), ["cert 5 d", "certb warn"]);
    assert.match((await badge(443))[2], /^Certificate of localhost, issued by Dev CA; valid until /);
    assert.deepEqual((await badge(80)).slice(0, 2), ["cert expired", "certb bad"]);
    assert.match((await badge(80))[2], /issued by old\.example \(self-signed\)/);
    assert.deepEqual((await badge(502)).slice(0, 2), ["cert 365 d", "certb "]);
    for (const q of ["my-app", "dev\\my-app", "nodemon"]) {
      await p.fill("#q", q);
      await until(async () => (await shownPorts(p)).join() === "8080", q);
    }
    await p.fill("#q", "");
    await p.dblclick(`${row(8080)} td.title`);
    const fields = await p.$$eval("#dtFields dt", (l) => Object.fromEntries(l.map((dt) =>
      [dt.textContent, dt.nextElementSibling.querySelector(".val").textContent])));
    assert.equal(fields["Working folder"], "C:\\dev\\my-app");
    assert.equal(fields.Project, "my-app");
    assert.equal(fields["Started by"], "nodemon (PID 4100)");
    assert.equal(fields["Command line"], "node.exe server.js --port 8080");
    await p.dblclick(`${row(443)} td.title`);
    assert.match(await p.textContent("#dtFields"), /Certificate of localhost, issued by Dev CA; valid until .* \(5 days left\)/);
    // Each value has its copy button.
    assert.equal(await p.$$eval("#dtFields dd", (l) => l.every((dd) => dd.querySelector("button[data-copy]"))), true);
  } finally { await t.close(); }
});

test("End: the dialog names a watcher parent; the toast says free now or held again, from a scan after the end", async () => {
  const state = { snap: snapshot({ rows: ownerRows(now()) }) };
  const t = await openPage(browser, web.base, { snap: () => state.snap });
  try {
    const p = t.page;
    await loaded(p);
    await p.evaluate(() => {
      window.__toasts = [];
      const el = document.getElementById("toast");
      new MutationObserver(() => {
        if (!el.classList.contains("hidden")) window.__toasts.push(el.textContent);
      }).observe(el, { childList: true, characterData: true, attributes: true });
    });
    const end = async (port) => {
      await p.click(`#tbl tbody tr:has(td.port:text-is('${port}')) button[data-kill]`);
      const text = await p.textContent("#cfText");
      await p.click("#cfYes");
      await until(() => p.evaluate(() => window.__toasts.includes("Process ended")), "Process ended");
      return text;
    };
    const toasts = () => p.evaluate(() => window.__toasts.filter((x) => x.startsWith("Port ")));
    const scanned = (rs, lag = 0) => snapshot({ rows: rs, lastScan: now() + 1 + lag, scanMs: 300 });

    assert.match(await end(8080), / may stop working\. It was started by nodemon \(PID 4100\), which may start it again\.$/);
    // A scan that began before the end tells nothing; one still seeing the
    // ended process neither; then a new process on the port is "held again".
    state.snap = snapshot({ rows: ownerRows(now()).filter((r) => r.port !== 8080), lastScan: now() - 1, scanMs: 300 });
    t.push();
    await new Promise((ok) => setTimeout(ok, 2000));
    state.snap = scanned(ownerRows(now()));
    t.push();
    await new Promise((ok) => setTimeout(ok, 500));
    assert.deepEqual(await toasts(), []);
    state.snap = scanned(ownerRows(now()).map((r) => (r.port === 8080 ? { ...r, pid: 5123 } : r)), 1);
    t.push();
    await until(async () => (await toasts()).length === 1, "held again");
    assert.deepEqual(await toasts(), ["Port 8080 is held again by node.exe (PID 5123), started by nodemon (PID 4100)"]);

    // A plain process: no parent sentence, and the port is free.
    const text = await end(502);
    assert.match(text, / may stop working\.$/);
    state.snap = scanned(ownerRows(now()).filter((r) => r.port !== 502), 1);
    t.push();
    await until(async () => (await toasts()).length === 2, "free now");
    assert.equal((await toasts())[1], "Port 502 is free now");
  } finally { await t.close(); }
});

test("the window title carries the Alerts badge's number", async () => {
  const events = [1, 2, 3].map((i) => ({ time: 1700000000 + i, level: "warn", text: "slow " + i }));
  const state = { snap: snapshot({ events }) };
  const t = await openPage(browser, web.base, { snap: () => state.snap });
  try {
    await until(async () => (await t.page.title()) === "(3) Kelvorn", "title with 3");
    assert.equal(await t.page.textContent("#alertCount"), "3");
    await t.page.click("[data-tab='alerts']");
    await t.page.click("#clearAlerts");
    await until(async () => (await t.page.title()) === "Kelvorn", "title without a count");
  } finally { await t.close(); }
});

test("a click timed during a change lands on the row aimed at: rows hold still under the pointer, a restart keeps its row", async () => {
  const state = { snap: snapshot() };
  const t = await openPage(browser, web.base, { clock: CLOCK, ...served(state) });
  try {
    const p = t.page;
    await loaded(p);
    const next = await polls(t);
    const at = (port) => p.$eval(`#tbl tbody tr:has(td.port:text-is('${port}')) td.title`, (td) => {
      const r = td.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    // The pointer rests on 443's row; then 81 arrives above it, 80 goes,
    // and 8080 listens again under a new process ID.
    const aim = await at(443);
    await p.mouse.move(aim.x, aim.y);
    state.snap = snapshot({ rows: rows().filter((r) => r.port !== 80).map((r) => (r.port === 8080 ? { ...r, pid: 6000 } : r))
      .concat([{ ...rows()[0], port: 81, pid: 99 }]) });
    await next();
    const all = () => p.$$eval("#tbl tbody tr:not([hidden]) td.port", (l) => l.map((td) => Number(td.textContent)));
    assert.deepEqual(await all(), [80, 443, 502, 3000, 8080, 81], "nothing moved; 81 below, 80 struck through");
    assert.equal(await p.$eval("#tbl tbody tr:has(td.port:text-is('80'))", (tr) => tr.className), "gone");
    assert.equal(await p.$$eval("#tbl tbody tr:has(td.port:text-is('8080'))", (l) => l.length), 1, "a restart is the same row");
    await p.mouse.click(aim.x, aim.y);
    assert.deepEqual(await selected(p), [443]);
    // Once the pointer leaves, the rows take their order and the ghost goes.
    await p.clock.runFor(5000);
    await p.mouse.move(2, 2);
    await until(async () => (await shownPorts(p)).join() === "81,443,502,3000,8080", "settled");
    assert.deepEqual(await selected(p), [443]);
  } finally { await t.close(); }
});
