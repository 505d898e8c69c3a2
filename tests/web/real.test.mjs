// The page against the real program: started headless on a port of its own
// with its data and export folders in a temporary home, scanning this
// computer. Runs only when KELVORN_BIN names the program, and only inside a
// private network namespace (the test script runs the suites under
// `unshare -n`), so the scan sees nothing but what the test starts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { launch, until } from "./harness.mjs";
import { skip, startProgram, startListener } from "./program.mjs";

let browser, prog, site, home, pageURL, get;
const TITLE = "Kelvorn test page";

before(async () => {
  if (skip) return;
  site = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html", Server: "page-test" });
    res.end(`<!doctype html><html><head><title>${TITLE}</title></head><body>hello</body></html>`);
  });
  await new Promise((ok) => site.listen(0, "127.0.0.1", ok));
  prog = await startProgram("page");
  ({ home, pageURL, get } = prog);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  prog?.stop();
  await new Promise((ok) => site ? site.close(ok) : ok());
});

async function openReal() {
  const ctx = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await ctx.newPage();
  // Every toast text, so that one replaced by the next is still seen.
  await page.addInitScript(() => {
    window.__toasts = [];
    document.addEventListener("DOMContentLoaded", () => {
      const t = document.getElementById("toast");
      new MutationObserver(() => {
        if (!t.classList.contains("hidden")) window.__toasts.push([t.className, t.textContent]);
      }).observe(t, { attributes: true, childList: true, characterData: true, subtree: true });
    });
  });
  await page.goto(pageURL);
  return { ctx, page };
}

const rowOf = (page, port) => page.$$eval("#tbl tbody tr", (trs, p) => {
  const tr = trs.find((r) => r.querySelector("td.port").textContent === String(p));
  return tr ? { health: tr.cells[0].textContent, title: tr.cells[5].textContent, link: tr.cells[7].textContent,
                open: tr.querySelector("a[data-open]")?.getAttribute("data-open") || "" } : null;
}, port);

test("the page loads behind the splash and shows this computer's ports with a web server's title and link",
  { skip }, async () => {
    const { ctx, page } = await openReal();
    try {
      const port = site.address().port;
      await until(async () => (await rowOf(page, port))?.title?.startsWith(TITLE), "the test web server's row", 30000);
      assert.equal(await page.$("#ov-splash") !== null, true, "still behind the splash");
      const row = await rowOf(page, port);
      assert.equal(row.health, "Healthy");
      // A loopback server is linked by the name localhost.
      assert.equal(row.link, `http://localhost:${port}`);
      assert.equal(row.open, `http://localhost:${port}/`);
      // The footer names the version the program itself reports.
      const { version } = await get("/api/ping");
      assert.ok(/^\d+\.\d+\.\d+$/.test(version), version);
      assert.ok((await page.textContent("#ver")).startsWith(`Kelvorn v${version}  \u00b7  `));
      await until(() => page.$("#ov-splash").then((o) => o === null), "the splash to leave", 20000);
    } finally { await ctx.close(); }
  });

test("Scan now, a theme that survives a reload, Export CSV", { skip }, async () => {
  const { ctx, page } = await openReal();
  try {
    await page.evaluate(() => document.getElementById("ov-splash")?.remove());
    await until(() => page.$eval("#cLast", (e) => / ms\)$/.test(e.textContent)), "a scan time");
    const before = (await get("/api/ports")).lastScan;
    await page.click("#scanBtn");
    await until(() => page.$eval("#scanBtn", (b) => !b.disabled && b.textContent === "Scan now"), "scan done", 30000);
    assert.ok((await get("/api/ports")).lastScan >= before);

    const theme = await page.getAttribute("html", "data-theme");
    const other = theme === "dark" ? "light" : "dark";
    await page.click("#themeBtn");
    await until(async () => (await get("/api/settings")).theme === other, "theme saved");
    await page.reload();
    await until(() => page.getAttribute("html", "data-theme").then((t) => t === other), "theme after reload");

    await page.evaluate(() => document.getElementById("ov-splash")?.remove());
    await page.click("#csvBtn");
    const saved = await until(() => page.evaluate(() => window.__toasts.find((t) => t[1].startsWith("Saved "))),
      "Saved toast");
    const file = saved[1].slice("Saved ".length);
    assert.ok(file.startsWith(join(home, "user", "Documents", "Kelvorn", "Exports")), file);
    assert.ok(existsSync(file), file);
  } finally { await ctx.close(); }
});

test("ending a child process through the dialog", { skip }, async () => {
  const { proc: child, port } = await startListener();
  try {
    const { ctx, page } = await openReal();
    try {
      await page.evaluate(() => document.getElementById("ov-splash")?.remove());
      await page.click("#scanBtn");
      await until(() => rowOf(page, port), "the child's row", 30000);
      await page.click(`#tbl tbody tr:has(td.port:text-is('${port}')) button[data-kill]`);
      assert.match(await page.textContent("#cfTitle"), /^End .+\?$/);
      assert.match(await page.textContent("#cfText"), new RegExp(`\\(PID ${child.pid}\\), which is listening on port ${port}\\.`));
      await page.click("#cfYes");
      await until(() => child.exitCode !== null || child.signalCode !== null, "the child to end", 10000);
      await until(() => page.evaluate(() => window.__toasts.some((t) => t[1] === "Process ended")), "Process ended");
      // A row that goes keeps its place while the pointer is over the table.
      await page.mouse.move(1, 1);
      await until(async () => (await rowOf(page, port)) === null, "the row to go", 20000);
    } finally { await ctx.close(); }
  } finally {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
});

test("a blank ports field asks for as many ports as the program's default list holds", { skip }, async () => {
  const { ctx, page } = await openReal();
  try {
    await page.evaluate(() => document.getElementById("ov-splash")?.remove());
    await page.click('[data-tab="lan"]');
    await page.fill("#lanHost", "127.0.0.1");
    await page.fill("#lanPorts", "");
    // The heading says what was asked only until the reply comes, so it is
    // read in the same task as the click.
    const head = await page.evaluate(() => {
      document.getElementById("lanBtn").click();
      return document.getElementById("lanHead").textContent;
    });
    const asked = /^127\.0\.0\.1 \u00b7 scanning, \d+ s \u00b7 (\d+) ports asked$/.exec(head);
    assert.ok(asked, head);
    await until(() => page.$eval("#lanBtn", (b) => !b.disabled), "the scan to finish", 60000);
    const status = await page.textContent("#lanStatus");
    const scanned = / of (\d+) ports answered on 127\.0\.0\.1\.$|^No ports answered on 127\.0\.0\.1 \((\d+) checked\)\.$/
      .exec(status);
    assert.ok(scanned, status);
    assert.equal(asked[1], scanned[1] || scanned[2]);
  } finally { await ctx.close(); }
});
