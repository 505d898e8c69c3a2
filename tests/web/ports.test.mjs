// The "This computer" view against fixture replies: counters, filters,
// sorting, search, row actions, the dialog, the banner, polling and the
// heartbeat, toolbar actions and hostile server text.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, startStatic, openPage, snapshot, rows, until, shownPorts } from "./harness.mjs";

let browser, web;
before(async () => { browser = await launch(); web = await startStatic(); });
after(async () => { await browser?.close(); await web?.close(); });

const loaded = (page) => until(() => page.$eval("#cTotal", (e) => e.textContent !== "-"), "first render");
const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const counters = (page) => page.$$eval(".cards .v", (vs) => vs.slice(0, 4).map((v) => v.textContent));

test("counters: system rows leave the health counts only, UDP is never healthy or bad", async () => {
  const t = await openPage(browser, web.base);
  try {
    await loaded(t.page);
    assert.deepEqual(await counters(t.page), ["9", "3", "2", "3"]);
    await t.page.uncheck("#fSys");
    assert.deepEqual(await counters(t.page), ["9", "3", "3", "4"]);
    await t.page.check("#fUdp");
    assert.deepEqual(await counters(t.page), ["9", "3", "3", "4"]);
    const saved = t.log.filter((l) => l.method === "POST" && l.path === "/api/settings").map((l) => l.body);
    assert.equal(saved.length, 2);
    assert.equal(saved[1].hideSystem, false);
    assert.equal(saved[1].showUdp, true);
    assert.match(await text(t.page, "#cLast"), / \(420 ms\)$/);
    assert.equal(await text(t.page, "#ver"), "Kelvorn v1.2.0  \u00b7  DESK-1");
  } finally { await t.close(); }
});

test("filters and the table: system, UDP and web-only", async () => {
  const t = await openPage(browser, web.base);
  try {
    await loaded(t.page);
    assert.deepEqual(await shownPorts(t.page), [80, 443, 502, 3000, 8080]);
    await t.page.uncheck("#fSys");
    await t.page.check("#fUdp");
    assert.deepEqual(await shownPorts(t.page), [53, 80, 135, 443, 445, 502, 3000, 5353, 8080]);
    await t.page.check("#fWeb");
    assert.deepEqual(await shownPorts(t.page), [80, 443, 8080]);
  } finally { await t.close(); }
});

test("sorting by health both ways, ports break ties; header marks", async () => {
  const t = await openPage(browser, web.base, { settings: { showUdp: true } });
  try {
    await loaded(t.page);
    await t.page.click('th[data-sort="health"]');
    assert.deepEqual(await shownPorts(t.page), [3000, 8080, 502, 80, 443, 5353, 53]);
    assert.equal(await t.page.$eval('th[data-sort="health"]', (e) => e.className), "sorted asc");
    await t.page.click('th[data-sort="health"]');
    assert.deepEqual(await shownPorts(t.page), [53, 5353, 443, 80, 502, 8080, 3000]);
    assert.equal(await t.page.$eval('th[data-sort="health"]', (e) => e.className), "sorted");
    assert.equal(await t.page.$eval('th[data-sort="port"]', (e) => e.className), "");
    // Text columns compare without letter case; a missing name counts as empty.
    await t.page.click('th[data-sort="process"]');
    assert.deepEqual(await shownPorts(t.page), [3000, 53, 5353, 80, 443, 8080, 502]);
  } finally { await t.close(); }
});

test("search 80 finds the port, 8080, a process ID and a title holding 80", async () => {
  const t = await openPage(browser, web.base);
  try {
    await loaded(t.page);
    // The table filters once typing settles.
    const shows = (want) => until(async () => JSON.stringify(await shownPorts(t.page)) === JSON.stringify(want),
      JSON.stringify(want));
    await t.page.fill("#q", " 80 ");
    await shows([80, 502, 3000, 8080]);
    await t.page.fill("#q", "NO-SUCH");
    await shows([]);
    assert.equal(await t.page.$eval("#empty", (e) => e.classList.contains("hidden")), false);
    assert.equal(await text(t.page, "#empty"), "No ports match the filters.");
  } finally { await t.close(); }
});

test("row cells and buttons follow url, path and process ID", async () => {
  const t = await openPage(browser, web.base, { settings: { hideSystem: false } });
  try {
    await loaded(t.page);
    const cells = (port) => t.page.$$eval("#tbl tbody tr", (trs, p) => {
      const tr = trs.find((r) => r.querySelector("td.port").textContent === String(p));
      return {
        health: tr.cells[0].innerHTML, proc: tr.cells[3].textContent, title: tr.cells[5].innerText,
        lat: tr.cells[6].textContent, link: tr.cells[7].textContent,
        anchor: tr.cells[7].querySelector("a") ? [...tr.cells[7].querySelector("a").attributes].map((a) => a.name + "=" + a.value) : [],
        buttons: [...tr.cells[8].querySelectorAll("button")].map((b) =>
          [b.textContent, b.getAttribute("title"), b.dataset.open || b.dataset.copy || b.dataset.folder || b.dataset.kill]),
      };
    }, port);
    const web80 = await cells(80);
    assert.equal(web80.health, '<span class="dot ok">Healthy</span>');
    assert.equal(web80.link, "http://127.0.0.1:80");
    assert.deepEqual(web80.anchor, ["href=http://127.0.0.1:80/", "rel=noreferrer", "data-open=http://127.0.0.1:80/"]);
    assert.equal(web80.title, "Welcome\nHTTP 200 \u00b7 nginx");
    assert.deepEqual(web80.buttons, [
      ["Open", "Open in Chrome", "http://127.0.0.1:80/"], ["Copy", "Copy link", "http://127.0.0.1:80/"],
      ["Folder", "Show the program file in Explorer", "C:\\nginx\\nginx.exe"], ["End", "End this process", "1234"]]);
    assert.equal((await cells(8080)).title, "Dev server\nserver error \u00b7 HTTP 503 \u00b7 Express");
    assert.equal((await cells(502)).lat, "950 ms");
    // A process ID without a name: the process that opened the socket has
    // ended, and End is not offered.
    const unnamed = await cells(3000);
    assert.equal(unnamed.proc, "opened by a process that has ended PID 4180");
    assert.equal(unnamed.lat, "-");
    assert.deepEqual(unnamed.buttons, []);
    assert.deepEqual((await cells(445)).buttons, []);
    assert.equal((await cells(445)).link, "");
  } finally { await t.close(); }
});

test("a listener of another account (PID 0, no name) shows as such, with the way to name it", async () => {
  const other = { ...rows()[5], port: 6379, pid: 0, process: "", health: "ok", note: "", addr: "0.0.0.0",
                  exposure: "all", system: false };
  const t = await openPage(browser, web.base, { snap: snapshot({ rows: [...rows(), other] }) });
  try {
    await loaded(t.page);
    // Not a system row: the default filter shows it, and so does "Open to the network".
    assert.ok((await shownPorts(t.page)).includes(6379));
    await t.page.check("#fNet");
    assert.ok((await shownPorts(t.page)).includes(6379));
    await t.page.uncheck("#fNet");
    const cell = (port) => t.page.$$eval("#tbl tbody tr", (trs, p) => {
      const tr = trs.find((r) => r.querySelector("td.port").textContent === String(p));
      const who = tr.cells[3].querySelector(".other-account, .ended-owner");
      return { text: tr.cells[3].textContent, tip: who ? who.getAttribute("title") : null,
               buttons: tr.cells[8].querySelectorAll("button[data-kill]").length };
    }, port);
    assert.deepEqual(await cell(6379), {
      text: "(another account) PID 0", tip: "Owned by another account; Kelvorn run as root can name it", buttons: 0 });
    // A process ID other than 0 without a name: its opener has ended.
    assert.deepEqual(await cell(3000), { text: "opened by a process that has ended PID 4180",
      tip: "The process that opened this port has ended, and a process it started may still hold it. " +
           "Its process ID may belong to another program by now, so End is not offered.", buttons: 0 });
  } finally { await t.close(); }
});

test("open, folder and end: action requests, refusals as error toasts, poll 1.5 s after ending", async () => {
  const t = await openPage(browser, web.base, {
    clock: new Date("2026-03-01T10:00:00Z"),
    api: (m, path, body) => (path === "/api/action" && body.do === "kill")
      ? { status: 400, json: { error: "access is denied" } } : undefined,
  });
  try {
    await loaded(t.page);
    await t.page.click("#tbl a[data-open]");
    await t.page.click("#tbl button[data-folder]");
    await until(() => t.count("/api/action") === 2, "two actions");
    assert.deepEqual(t.log.filter((l) => l.path === "/api/action").map((l) => l.body),
      [{ do: "open", url: "http://127.0.0.1:80/" }, { do: "folder", path: "C:\\nginx\\nginx.exe" }]);
    assert.equal(t.page.url(), web.base, "a link click does not navigate");

    await t.page.click("#tbl tbody tr:has(td.port:text-is('8080')) button[data-kill]");
    assert.equal(await text(t.page, "#cfTitle"), "End node.exe?");
    const polls = t.count("/api/ports");
    await t.page.click("#cfYes");
    await until(() => t.page.$eval("#toast", (e) => e.className === "toast err" && e.textContent === "access is denied"),
      "refusal toast");
    assert.deepEqual(t.log.filter((l) => l.path === "/api/action").at(-1).body, { do: "kill", pid: 5120 });
    await t.page.clock.runFor(1490);
    await new Promise((ok) => setTimeout(ok, 300));
    assert.equal(t.count("/api/ports"), polls);
    await t.page.clock.runFor(10);
    await until(() => t.count("/api/ports") === polls + 1, "poll 1.5 s after ending");
  } finally { await t.close(); }
});

test("error banner with rows null; last scan before the first cycle", async () => {
  const t = await openPage(browser, web.base, {
    snap: snapshot({ rows: null, lastScan: -62135596800, scanning: true,
                     error: "could not read the Windows port tables" }),
  });
  try {
    await until(() => t.page.$eval("#banner", (e) => !e.classList.contains("hidden")), "banner");
    assert.equal(await text(t.page, "#banner"),
      "Could not read the port list: could not read the Windows port tables");
    assert.deepEqual(await counters(t.page), ["0", "0", "0", "0"]);
    assert.equal(await text(t.page, "#cLast"), "Scanning...");
    assert.equal(await t.page.$eval("#empty", (e) => e.classList.contains("hidden")), false);
    t.state.snap = snapshot({ rows: null, lastScan: -62135596800, scanning: false });
    await t.page.click("#scanBtn");
    await until(() => t.page.$eval("#banner", (e) => e.classList.contains("hidden") && e.textContent === ""),
      "banner gone");
    assert.equal(await text(t.page, "#cLast"), "-");
    assert.deepEqual(t.log.find((l) => l.path === "/api/scan"), { method: "POST", path: "/api/scan", body: {} });
  } finally { await t.close(); }
});

test("polling period per refresh choice without the stream, and the heartbeat every 15 s", async () => {
  // The first page of the profile holds the event stream; the second polls.
  const ctx = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const holder = await openPage(browser, web.base, { ctx });
  await until(() => holder.streams() === 1, "the first page's stream");
  const t = await openPage(browser, web.base, { ctx, clock: new Date("2026-03-01T10:00:00Z") });
  try {
    await loaded(t.page);
    // Polls in a minute of page time, moved on in steps that are each waited
    // out: polls that fall due together would be merged by the page.
    const polledIn = async (ms) => {
      const start = t.count("/api/ports");
      for (let done = 0; done < ms; done += 2500) {
        await t.page.clock.runFor(2500);
        await new Promise((ok) => setTimeout(ok, 40));
      }
      await new Promise((ok) => setTimeout(ok, 300));
      return t.count("/api/ports") - start;
    };
    assert.equal(await polledIn(60000), 6, "refreshSec 10 from the server");
    for (const [choice, period] of [["0", 5], ["5", 5], ["10", 10], ["30", 10], ["60", 10]]) {
      await t.page.selectOption("#refresh", choice);
      assert.equal(await polledIn(60000), 60 / period, `refresh ${choice}`);
      assert.equal(t.log.filter((l) => l.method === "POST" && l.path === "/api/settings").at(-1).body.refreshSec,
        Number(choice));
    }
  } finally { await t.close(); await holder.close(); await ctx.close(); }

  const h = await openPage(browser, web.base, { clock: new Date("2026-03-01T10:00:00Z") });
  try {
    await loaded(h.page);
    await h.page.clock.runFor(14900);
    await new Promise((ok) => setTimeout(ok, 100));
    assert.equal(h.count("/api/ping"), 0);
    await h.page.clock.runFor(100);
    await until(() => h.count("/api/ping") === 1, "first ping at 15 s");
    await h.page.clock.runFor(45000);
    await until(() => h.count("/api/ping") === 4, "ping every 15 s");
  } finally { await h.close(); }
});

test("settings failure at load: no poll, only the heartbeat", async () => {
  const t = await openPage(browser, web.base, {
    clock: new Date("2026-03-01T10:00:00Z"),
    api: (m, path) => path === "/api/settings" ? { status: 500, json: { error: "boom" } } : undefined,
  });
  try {
    await t.page.clock.runFor(30000);
    await until(() => t.count("/api/ping") === 2, "pings");
    assert.equal(t.count("/api/ports"), 0);
    assert.equal(t.count("/api/events"), 0);
    assert.equal(await text(t.page, "#cTotal"), "-");
  } finally { await t.close(); }
});

test("theme button, scan now, export CSV and print", async () => {
  const t = await openPage(browser, web.base, {
    init: () => { window.print = () => { window.__printed = (window.__printed || 0) + 1; }; },
  });
  try {
    await loaded(t.page);
    assert.equal(await text(t.page, "#themeBtn"), "\u263e Dark");
    await t.page.click("#themeBtn");
    assert.equal(await t.page.getAttribute("html", "data-theme"), "light");
    assert.equal(await text(t.page, "#themeBtn"), "\u2600 Light");
    await until(() => t.state.settings.theme === "light", "theme saved");

    await t.page.click("#csvBtn");
    await until(() => t.page.$eval("#toast", (e) => e.className === "toast" &&
      e.textContent === "Saved C:\\Users\\me\\Documents\\Kelvorn\\Exports\\ports.csv"), "saved toast");
    await until(() => t.log.some((l) => l.path === "/api/action" && l.body.do === "exports"), "exports action");

    await t.page.click("#printBtn");
    assert.equal(await t.page.evaluate(() => window.__printed), 1);
  } finally { await t.close(); }
});

test("scan now failure: error toast and the button comes back", async () => {
  let release;
  const gate = new Promise((ok) => { release = ok; });
  const t = await openPage(browser, web.base, {
    api: async (m, path) => {
      if (path !== "/api/scan") return undefined;
      await gate;
      return { status: 400, json: { error: "a scan failed" } };
    },
  });
  try {
    await loaded(t.page);
    await t.page.click("#scanBtn");
    assert.equal(await text(t.page, "#scanBtn"), "Scanning...");
    assert.equal(await t.page.$eval("#scanBtn", (b) => b.disabled), true);
    release();
    await until(() => t.page.$eval("#scanBtn", (b) => !b.disabled && b.textContent === "Scan now"), "button back");
    assert.equal(await t.page.$eval("#toast", (e) => e.className + "|" + e.textContent), "toast err|a scan failed");
  } finally { await t.close(); }
});

test("hostile server text renders as text, runs nothing and breaks no attribute", async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const url = 'http://127.0.0.1:81/"><img src=x onerror=window.__pwned=2>\'';
  const hostile = {
    ...rows()[0], port: 81, title: evil, server: evil, process: '"><b>x</b>', path: "C:\\a\"b'<c>.exe",
    url, note: "<script>window.__pwned=3</script>", addr: "<i>addr</i>", service: "<u>svc</u>",
    health: "<b>bad</b>", kind: '"><img src=x onerror=window.__pwned=4>',
    cmdline: evil + '"', services: "<i>svc</i>", exposure: "<b>all</b>",
  };
  const events = [{ time: 100, level: '"><img src=x onerror=window.__pwned=5>', text: evil }];
  const t = await openPage(browser, web.base, { snap: snapshot({ rows: [hostile], events, error: evil }) });
  try {
    await loaded(t.page);
    await new Promise((ok) => setTimeout(ok, 300));
    assert.equal(await t.page.evaluate(() => window.__pwned), undefined);
    assert.equal(await t.page.$$eval("body img:not(.appicon)", (l) => l.length), 0);
    assert.equal(await t.page.$$eval("#tbl tbody b, #tbl tbody i, #tbl tbody u, #tbl tbody script", (l) => l.length), 0);
    const got = await t.page.$eval("#tbl tbody tr", (tr) => ({
      title: tr.querySelector("td.title").firstChild.textContent,
      open: tr.querySelector("a").getAttribute("data-open"),
      copy: tr.querySelector("button[data-copy]").getAttribute("data-copy"),
      pathTip: tr.querySelector(".path").getAttribute("title"),
      name: tr.querySelector("button[data-kill]").getAttribute("data-name"),
      health: tr.cells[0].textContent,
      cmd: tr.querySelector(".cmd").textContent, cmdTip: tr.querySelector(".cmd").getAttribute("title"),
      services: tr.querySelector(".svcs").textContent,
    }));
    assert.deepEqual(got, { title: evil, open: url, copy: url, pathTip: "C:\\a\"b'<c>.exe",
                            name: '"><b>x</b>', health: "<b>bad</b>", cmd: evil + '"', cmdTip: evil + '"',
                            services: " \u00b7 <i>svc</i>" });
    assert.equal(await text(t.page, "#events .x"), evil);
    assert.equal(await text(t.page, "#banner"), "Could not read the port list: " + evil);
    await t.page.click("#tbl a[data-open]");
    await until(() => t.log.some((l) => l.path === "/api/action" && l.body.url === url), "exact url sent");
  } finally { await t.close(); }
});

test("the end dialog warns when the process is Kelvorn's own window, and only then", async () => {
  const origin = new URL(web.base).origin;
  const own = "/usr/lib/chromium/chromium --app=" + origin + "/#k=\u2026 --user-data-dir=/home/u/.cache/kelvorn";
  const other = "/usr/lib/chromium/chromium --app=http://127.0.0.1:1/#k=\u2026";
  const base = rows().find((r) => r.port === 80);
  const t = await openPage(browser, web.base, { snap: snapshot({ rows: [
    { ...base, port: 5353, proto: "TCP", pid: 7001, process: "chromium", cmdline: own, url: "", clients: 0 },
    { ...base, port: 5354, proto: "TCP", pid: 7002, process: "chromium", cmdline: other, url: "", clients: 0 },
  ] }) });
  try {
    await loaded(t.page);
    const body = "This force-closes chromium (PID %d), which is listening on port %p. " +
      "Any unsaved work in that program is lost, and other programs that rely on it may stop working.";
    for (const [port, pid, warn] of [[5353, 7001, true], [5354, 7002, false]]) {
      await t.page.click("#tbl tbody tr:has(td.port:text-is('" + port + "')) button[data-kill]");
      assert.equal(await text(t.page, "#cfText"),
        body.replace("%d", pid).replace("%p", port) +
        (warn ? " This is Kelvorn's own window: ending it closes this page." : ""));
      await t.page.click("#cfNo");
    }
  } finally { await t.close(); }
});
