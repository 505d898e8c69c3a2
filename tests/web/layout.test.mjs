// Page structure, themes, layout rules that carry meaning, printing and the
// splash screen.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, startStatic, openPage, until } from "./harness.mjs";

let browser, web;
before(async () => { browser = await launch(); web = await startStatic(); });
after(async () => { await browser?.close(); await web?.close(); });

const hidden = (page, sel) => page.$eval(sel, (e) => getComputedStyle(e).display === "none");

test("markup: texts, controls and everything hidden at load", async () => {
  // With the settings request refused the page stays as loaded.
  const t = await openPage(browser, web.base, {
    api: (m, path) => path === "/api/settings" ? { status: 500, json: { error: "no" } } : undefined,
  });
  try {
    const p = t.page;
    assert.equal(await p.title(), "Kelvorn");
    assert.equal(await p.getAttribute("html", "lang"), "en");
    assert.equal(await p.getAttribute("html", "data-theme"), "dark");
    assert.equal(await p.$eval("h1", (h) => h.innerHTML), "Kel<span>vorn</span>");
    assert.equal(await p.textContent(".sub"), "Localhost port & service monitor");
    assert.deepEqual(await p.$$eval(".tab", (l) => l.map((b) => [b.dataset.tab, b.getAttribute("role"), b.className])),
      [["local", "tab", "tab active"], ["lan", "tab", "tab"], ["alerts", "tab", "tab"]]);
    assert.equal(await p.textContent("#themeBtn"), "\u263e Dark");
    assert.deepEqual(await p.$$eval(".card .k", (l) => l.map((k) => k.textContent)),
      ["Listening ports", "Web apps", "Healthy", "Slow / errors / down", "Last scan"]);
    assert.deepEqual(await p.$$eval("#refresh option", (l) => l.map((o) => [o.value, o.textContent])),
      [["0", "Manual"], ["5", "5 s"], ["10", "10 s"], ["30", "30 s"], ["60", "1 min"]]);
    assert.deepEqual(await p.$$eval("#tbl th", (l) => l.map((th) => [th.textContent, th.dataset.sort || ""])), [
      ["Health", "health"], ["Port", "port"], ["Proto", "proto"], ["App / process", "process"],
      ["Service", "service"], ["Page title / details", "title"], ["Response", "latencyMs"], ["Link", ""], ["Actions", ""]]);
    assert.deepEqual(await p.$$eval("#lanTbl th", (l) => l.map((th) => th.textContent)),
      ["Health", "Port", "Service", "Page title / details", "Response", "Link"]);
    assert.deepEqual(await p.$$eval("body > script", (l) => l.map((s) => s.getAttribute("src") || s.textContent.trim())),
      ["splash.js", "app.js", "orvane-logo.js"]);
    for (const sel of ["#alertCount", "#banner", "#empty", "#tab-lan", "#tab-alerts", "#confirm", "#toast"]) {
      assert.equal(await hidden(p, sel), true, sel);
    }
    assert.equal(await hidden(p, "#tab-local"), false);
    // The script keeps to its own scope.
    assert.equal(await p.evaluate(() => ["S", "snap", "api", "esc", "render", "poll"].some((n) => n in window)), false);
  } finally { await t.close(); }
});

test("tabs switch panels without fetching", async () => {
  const t = await openPage(browser, web.base, { clock: new Date("2026-03-01T10:00:00Z") });
  try {
    await until(() => t.count("/api/ports") >= 1 && t.streams() === 1, "first poll and the stream");
    const before = t.log.length;
    await t.page.click('[data-tab="alerts"]');
    assert.equal(await hidden(t.page, "#tab-local"), true);
    assert.equal(await hidden(t.page, "#tab-alerts"), false);
    assert.equal(await t.page.getAttribute('[data-tab="alerts"]', "class"), "tab active");
    assert.equal(await t.page.getAttribute('[data-tab="local"]', "class"), "tab");
    assert.equal(t.log.length, before);
  } finally { await t.close(); }
});

test("themes: the light attribute switches every colour, no attribute gives dark", async () => {
  const t = await openPage(browser, web.base);
  try {
    const vars = () => t.page.evaluate(() => {
      const cs = getComputedStyle(document.documentElement);
      return ["--bg", "--panel", "--acc", "--bad", "--shadow"].map((v) => cs.getPropertyValue(v).trim());
    });
    const dark = ["#0b1119", "#111a26", "#2ee6a6", "#ff6b6b", "0 8px 30px rgba(0,0,0,.35)"];
    // The saved theme is applied before the first poll; switching earlier
    // would race it.
    await until(() => t.count("/api/ports") >= 1, "settings applied");
    await t.page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
    assert.deepEqual(await vars(), ["#f3f6fa", "#ffffff", "#0f9f6e", "#d63c3c", "0 6px 22px rgba(20,40,60,.10)"]);
    assert.equal(await t.page.$eval("body", (b) => getComputedStyle(b).backgroundColor), "rgb(243, 246, 250)");
    await t.page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    assert.deepEqual(await vars(), dark);
  } finally { await t.close(); }
});

test("cards: five columns from 1,100 px, three at 1,099 px", async () => {
  const t = await openPage(browser, web.base);
  try {
    const cols = () => t.page.$eval(".cards", (c) => getComputedStyle(c).gridTemplateColumns.split(" ").length);
    for (const [width, want] of [[1101, 5], [1100, 5], [1099, 3]]) {
      await t.page.setViewportSize({ width, height: 800 });
      assert.equal(await cols(), want, width + " px");
    }
  } finally { await t.close(); }
});

test("printing leaves out actions, toolbar, tabs, theme button, wordmark, footer and splash", async () => {
  const t = await openPage(browser, web.base, { keepSplash: true });
  try {
    await until(() => t.page.$eval("#tbl tbody", (b) => b.rows.length > 0), "rows");
    await t.page.emulateMedia({ media: "print" });
    for (const sel of [".tabs", "#themeBtn", ".ovlogo", ".toolbar", "th.noprint", "td.act", ".foot", "#ov-splash"]) {
      assert.equal(await t.page.$eval(sel, (e) => e.getClientRects().length === 0), true, sel);
    }
    assert.equal(await hidden(t.page, "#tbl"), false);
    assert.equal(await t.page.$eval("body", (b) => getComputedStyle(b).backgroundColor), "rgb(255, 255, 255)");
  } finally { await t.close(); }
});

test("splash: every picture can come up with the wordmark at its spot; gone after 13.65 s", async () => {
  const spots = { 1: [36, 40], 2: [36, 32], 3: [36, 40], 4: [36, 32], 5: [36, 40] };
  for (let n = 1; n <= 5; n++) {
    const t = await openPage(browser, web.base, {
      keepSplash: true, clock: new Date("2026-03-01T10:00:00Z"),
      init: `Math.random = () => ${(n - 1) / 5 + 0.1};`,
    });
    try {
      const p = t.page;
      assert.equal(await p.evaluate(() => window.OV_SPLASH_PICK), n);
      assert.equal(await p.getAttribute("#ov-splash .ov-card > img", "src"), `splash${n}_nologo.png`);
      const box = await p.$eval("#ov-splash .ov-card", (c) => {
        const r = c.getBoundingClientRect();
        const m = c.querySelector("svg.ovlogo").getBoundingClientRect();
        const img = c.querySelector("img");
        return { w: r.width, h: r.height, x: m.left - r.left, y: m.top - r.top, mw: m.width,
                 loaded: img.complete && img.naturalWidth === 620 && img.naturalHeight === 340 };
      });
      assert.deepEqual({ w: box.w, h: box.h, loaded: box.loaded }, { w: 620, h: 340, loaded: true });
      assert.ok(Math.abs(box.x - spots[n][0]) < 1 && Math.abs(box.y - spots[n][1]) < 1.5, JSON.stringify(box));
      assert.ok(Math.abs(box.mw / 620 - 0.242) < 0.01, "wordmark width");
      if (n === 1) {
        await p.clock.runFor(13000);
        assert.equal(await p.$eval("#ov-splash", (o) => o.style.opacity), "0");
        await p.clock.runFor(640);
        assert.equal(await p.$("#ov-splash") !== null, true);
        await p.clock.runFor(20);
        assert.equal(await p.$("#ov-splash"), null);
      }
    } finally { await t.close(); }
  }
});

test("splash: the progress bar fills over the display time", async () => {
  const t = await openPage(browser, web.base, { keepSplash: true });
  try {
    const fill = () => t.page.$eval(".ov-bar", (b) => b.getBoundingClientRect().width / b.parentNode.getBoundingClientRect().width);
    assert.equal(await t.page.$eval(".ov-bar", (b) => getComputedStyle(b).transitionDuration), "13s");
    await t.page.waitForTimeout(1000);
    const f = await fill();
    assert.ok(f > 0 && f < 0.6, `filled ${f} after about a second`);
  } finally { await t.close(); }
});

test("wordmark: every copy redraws in a 6.5 s loop, and stands still for reduced motion", async () => {
  const drawing = (page) => page.evaluate(() => {
    const marks = new Set();
    let loop = 0;
    for (const a of document.getAnimations()) {
      const el = a.effect && a.effect.target;
      if (!el || !el.classList || !el.classList.contains("ovstroke")) continue;
      marks.add(el.closest("svg"));
      loop = a.effect.getTiming().duration;
    }
    return { copies: marks.size, loop };
  });
  const t = await openPage(browser, web.base, { keepSplash: true });
  try {
    assert.deepEqual(await drawing(t.page), { copies: 2, loop: 6500 });
  } finally { await t.close(); }
  const still = await openPage(browser, web.base, { keepSplash: true, context: { reducedMotion: "reduce" } });
  try {
    assert.deepEqual(await drawing(still.page), { copies: 0, loop: 0 });
  } finally { await still.close(); }
});
