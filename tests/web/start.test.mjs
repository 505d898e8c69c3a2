// What the page shows about Kelvorn itself and its settings: no row before
// the saved filters are in, the banner for a settings file that could not
// be read (until the next save), Kelvorn's own row without End, the first
// paint in the theme's colours, and a print title without the unread count.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, startStatic, openPage, snapshot, rows, until, shownPorts, KELVORN_PID } from "./harness.mjs";

let browser, web;
before(async () => { browser = await launch(); web = await startStatic(); });
after(async () => { await browser?.close(); await web?.close(); });

const loaded = (page) => until(() => page.$eval("#cTotal", (e) => e.textContent !== "-"), "first render");
const info = (extra) => ({ exports: "C:\\Users\\me\\Documents\\Kelvorn\\Exports", host: "DESK-1", os: "windows",
                           pid: KELVORN_PID, settingsProblem: "", version: "1.2.0", ...extra });

test("before the settings arrive no row shows, so a saved filter never shows rows it hides", async () => {
  let release;
  const held = new Promise((ok) => { release = ok; });
  const t = await openPage(browser, web.base, {
    init: () => {
      // Every port row the table ever shows, seen as it is added.
      window.__seen = new Set();
      new MutationObserver(() => {
        for (const td of document.querySelectorAll("#tbl tbody tr:not([hidden]) td.port")) window.__seen.add(td.textContent);
      }).observe(document, { subtree: true, childList: true, attributes: true });
    },
    api: async (m, path) => {
      if (m === "GET" && path === "/api/settings") await held;
      return undefined;
    },
  });
  try {
    // A scan asked for before the settings are in brings a snapshot.
    await t.page.click("#scanBtn");
    await until(() => t.count("/api/scan") === 1, "a scan");
    await new Promise((ok) => setTimeout(ok, 300));
    assert.equal(await t.page.$$eval("#tbl tbody tr", (l) => l.length), 0);
    release();
    await loaded(t.page);
    assert.deepEqual(await shownPorts(t.page), [80, 443, 502, 3000, 8080]);
    assert.deepEqual([...await t.page.evaluate(() => [...window.__seen])].sort(), ["3000", "443", "502", "80", "8080"],
      "the system rows 135 and 445 never showed");
  } finally { await t.close(); }
});

test("a settings file that could not be read: the banner says so until the next save", async () => {
  const problem = "settings.json could not be read (syntax error at byte 1048576); kept as settings.json.bad";
  const t = await openPage(browser, web.base, {
    api: (m, path) => (path === "/api/info" ? info({ settingsProblem: problem }) : undefined),
  });
  const banner = () => t.page.$eval("#banner", (b) => (b.classList.contains("hidden") ? "" : b.textContent));
  try {
    await loaded(t.page);
    await until(async () => (await banner()) !== "", "the banner");
    assert.equal(await banner(), "Your saved settings were not used: " + problem +
      ". Kelvorn runs with its default settings until you change one.");
    await t.page.uncheck("#fSys");
    await until(async () => (await banner()) === "", "the banner gone after a save");
  } finally { await t.close(); }

  // No problem, no banner.
  const e = await openPage(browser, web.base);
  try {
    await loaded(e.page);
    await until(() => e.count("/api/info") === 1, "info");
    assert.equal(await e.page.$eval("#banner", (b) => b.classList.contains("hidden")), true);
  } finally { await e.close(); }
});

test("Kelvorn's own row offers no End: button and menu say why, Delete answers with the reason", async () => {
  const own = { ...rows()[6], port: 47290, pid: KELVORN_PID, process: "kelvorn.exe", path: "C:\\Kelvorn\\kelvorn.exe",
                cmdline: "kelvorn.exe", url: "http://127.0.0.1:47290/" };
  const t = await openPage(browser, web.base, { snap: snapshot({ rows: [...rows(), own] }) });
  const row = "#tbl tbody tr:has(td.port:text-is('47290'))";
  const why = "This is Kelvorn itself, which serves this page: it is not ended from here.";
  try {
    await loaded(t.page);
    await until(() => t.page.$eval(row, (tr) => !!tr.querySelector("button[data-self]")), "the own row");
    assert.deepEqual(await t.page.$eval(row, (tr) => [tr.querySelectorAll("button[data-kill]").length,
      tr.querySelector("button[data-self]").getAttribute("title"), tr.querySelector("button[data-self]").getAttribute("aria-disabled")]),
      [0, why, "true"]);
    // Other rows keep End.
    assert.equal(await t.page.$$eval("#tbl tbody tr:has(td.port:text-is('8080')) button[data-kill]", (l) => l.length), 1);

    await t.page.click(row + " td.title", { button: "right" });
    const item = await t.page.$eval(".rowmenu button:last-child", (b) => [b.textContent, b.title, b.getAttribute("aria-disabled")]);
    assert.deepEqual(item, ["End process", why, "true"]);
    await t.page.click(".rowmenu button:last-child", { force: true });
    assert.equal(await t.page.$eval("#confirm", (e) => e.classList.contains("hidden")), true);
    await t.page.keyboard.press("Escape");

    await t.page.click(row + " td.title");
    await t.page.keyboard.press("Delete");
    await until(async () => (await t.page.textContent("#toast")) === why, "the reason");
    assert.equal(await t.page.$eval("#confirm", (e) => e.classList.contains("hidden")), true);
    assert.equal(t.log.filter((l) => l.path === "/api/action").length, 0);
  } finally { await t.close(); }
});

test("the first paint is in the theme's background; the printed title carries no unread count", async () => {
  const t = await openPage(browser, web.base, {
    snap: snapshot({ events: [{ time: 4102444800, level: "alert", kind: "down", port: 8080, proto: "TCP", text: "down" }] }),
  });
  try {
    const p = t.page;
    // Before any style sheet: the document's own head says dark.
    const head = await p.evaluate(async () => {
      const html = await (await fetch(location.pathname)).text();
      const doc = new DOMParser().parseFromString(html, "text/html");
      const firstSheet = [...doc.head.children].findIndex((e) => e.matches("link[rel=stylesheet]"));
      const early = [...doc.head.children].slice(0, firstSheet);
      return { scheme: doc.querySelector('meta[name="color-scheme"]')?.content,
               style: early.filter((e) => e.tagName === "STYLE").map((e) => e.textContent).join("") };
    });
    assert.equal(head.scheme, "dark");
    assert.match(head.style, /html\{background:#0b1119/);
    await loaded(p);
    await until(async () => (await p.title()) === "(1) Kelvorn", "the count in the title");
    await p.evaluate(() => window.dispatchEvent(new Event("beforeprint")));
    assert.equal(await p.title(), "Kelvorn");
    await p.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    assert.equal(await p.title(), "(1) Kelvorn");
  } finally { await t.close(); }
});
