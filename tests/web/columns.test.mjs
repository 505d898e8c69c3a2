// The ports table's columns and paper: nothing that matters cut at 1,100,
// 1,500 and 1,920 px in either density, the command line using a wide
// window, one scroll bar, resized and hidden columns kept across a reload,
// A4 landscape with at least 12 rows on page one, and badges that read in
// the light theme.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch, startStatic, openPage, snapshot, rows, until, WEB_DIR } from "./harness.mjs";

let browser, web;
before(async () => { browser = await launch(); web = await startStatic(); });
after(async () => { await browser?.close(); await web?.close(); });

const loaded = (page) => until(() => page.$eval("#cTotal", (e) => e.textContent !== "-"), "first render");

// Rows that push every column: long names with a project, long paths and
// command lines, the longest addresses, large PIDs and ports.
function wide(n) {
  const out = [];
  const addrs = ["127.0.0.1, ::1", "0.0.0.0, ::", "192.168.100.200", "fe80::1c2d:3e4f:5a6b:7c8d%12", "::"];
  const expo = ["local", "all", "network", "network", "all"];
  for (let i = 0; i < n; i++) {
    out.push({ ...rows()[6], port: 60000 + i, pid: 4194300 + i, addr: addrs[i % 5], exposure: expo[i % 5],
      process: "a-rather-long-process-name-" + i + ".exe", project: "project-with-a-long-name", cwd: "C:\\dev\\x",
      services: i % 3 ? "" : "Dnscache, NlaSvc", service: i % 2 ? "HTTPS" : "Directory", health: "ok",
      path: "C:\\Program Files\\Some Vendor With A Long Name\\bin\\server-" + i + ".exe",
      cmdline: "\"C:\\Program Files\\Some Vendor With A Long Name\\bin\\server-" + i + ".exe\" --config C:\\ProgramData\\Vendor\\conf\\server.json --port " + (60000 + i),
      title: "A long page title that goes on " + i, url: `https://127.0.0.1:${60000 + i}/a/long/path/to/a/page?x=1`,
      cert: { subject: "localhost", issuer: "Dev CA", expires: 1900000000, selfSigned: false } });
  }
  return out;
}

test("columns: PID, port, address, badge and actions never cut, headers whole, one scroll bar, the command line uses the width", async () => {
  const t = await openPage(browser, web.base, { snap: snapshot({ rows: rows().concat(wide(40)) }) });
  try {
    const p = t.page;
    await loaded(p);
    for (const width of [1100, 1500, 1920]) {
      for (const compact of [false, true]) {
        const at = `${width} px${compact ? ", compact" : ""}`;
        await p.setViewportSize({ width, height: 900 });
        await p.setChecked("#fCompact", compact);
        await new Promise((ok) => setTimeout(ok, 100));
        const out = await p.evaluate(() => {
          const cut = [];
          const inside = (el, td) => {
            const a = el.getBoundingClientRect();
            const b = td.getBoundingClientRect();
            return a.left >= b.left - 0.5 && a.right <= b.right + 0.5;
          };
          for (const tr of document.querySelectorAll("#tbl tbody tr:not([hidden])")) {
            const td = tr.cells;
            const port = td[1].textContent;
            if (td[1].scrollWidth > td[1].clientWidth) cut.push(port + " port");
            if (td[2].scrollWidth > td[2].clientWidth) cut.push(port + " address");
            for (const b of td[2].querySelectorAll(".expo, .shared")) if (!inside(b, td[2])) cut.push(port + " badge");
            const pid = td[3].querySelector(".pid");
            if (!inside(pid, td[3]) || pid.scrollWidth > pid.clientWidth) cut.push(port + " pid");
            for (const b of tr.querySelectorAll("td.act button")) if (!inside(b, b.closest("td"))) cut.push(port + " " + b.textContent);
          }
          const heads = [...document.querySelectorAll("#tbl th")].filter((th) =>
            th.scrollWidth > th.clientWidth || [...th.querySelectorAll("button")].some((b) => b.scrollWidth > b.clientWidth))
            .map((th) => th.textContent);
          const main = document.querySelector("main");
          const wrap = document.querySelector("#tab-local .tablewrap");
          const cmd = document.querySelector("#tbl tbody tr:not([hidden]) td.proc .cmd");
          const proc = cmd.parentElement;
          const pad = parseFloat(getComputedStyle(proc).paddingLeft) + parseFloat(getComputedStyle(proc).paddingRight);
          return { cut, heads,
                   pageScrolls: document.documentElement.scrollHeight > innerHeight || main.scrollHeight > main.clientHeight,
                   tableScrolls: wrap.scrollHeight > wrap.clientHeight, sideways: wrap.scrollWidth > wrap.clientWidth,
                   cmd: cmd.clientWidth, room: proc.clientWidth - pad };
        });
        assert.deepEqual(out.cut, [], at);
        assert.deepEqual(out.heads, [], at);
        assert.equal(out.pageScrolls, false, at + ": the page itself does not scroll");
        assert.equal(out.tableScrolls, true, at + ": the table area scrolls");
        assert.equal(out.sideways, false, at);
        if (width === 1920 && !compact) {
          assert.ok(out.cmd > 400 && out.cmd >= out.room - 1, `${at}: command line ${out.cmd} px of ${out.room}`);
        }
      }
    }
  } finally { await t.close(); }
});

test("columns: a dragged width and a hidden column are kept across a reload, and reset", async () => {
  const t = await openPage(browser, web.base, { context: { viewport: { width: 1500, height: 900 } } });
  try {
    const p = t.page;
    await loaded(p);
    const widthOf = (sort) => p.$eval(`th[data-sort="${sort}"]`, (th) => Math.round(th.getBoundingClientRect().width));
    const service = await widthOf("service");
    const grip = await p.$('th[data-sort="service"] .grip');
    const box = await grip.boundingBox();
    await p.mouse.move(box.x + 3, box.y + 10);
    await p.mouse.down();
    await p.mouse.move(box.x + 103, box.y + 10, { steps: 5 });
    await p.mouse.up();
    assert.equal(await widthOf("service"), service + 100);
    await p.click("#colBtn");
    await p.click("#colMenu label:has-text('Link') input");
    const linkShown = () => p.$eval("#tbl td.link", (td) => getComputedStyle(td).display !== "none");
    assert.equal(await linkShown(), false);
    // Sorting still goes by the column clicked, not the drag.
    assert.equal(await p.$eval('th[data-sort="service"]', (th) => th.className), "");

    await p.reload();
    await loaded(p);
    assert.equal(await widthOf("service"), service + 100);
    assert.equal(await linkShown(), false);
    await p.click("#colBtn");
    assert.equal(await p.isChecked("#colMenu label:has-text('Link') input"), false);
    await p.click("#colReset");
    assert.equal(await linkShown(), true);
    assert.equal(await widthOf("service"), service);
    assert.equal(await p.evaluate(() => localStorage.getItem("kv.columns")), null);
  } finally { await t.close(); }
});

const havePoppler = (() => {
  try { execFileSync("pdftotext", ["-v"], { stdio: "ignore" }); return true; } catch { return false; }
})();

test("print: A4 landscape, at least 12 rows on page one, no word broken", { skip: !havePoppler && "pdftotext missing (scripts/setup.sh test)" }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "kv-print-"));
  const t = await openPage(browser, web.base, { snap: snapshot({ rows: rows().concat(wide(30)) }) });
  try {
    const p = t.page;
    await loaded(p);
    const pdf = join(dir, "ports.pdf");
    writeFileSync(pdf, await p.pdf({ preferCSSPageSize: true }));
    const info = execFileSync("pdfinfo", ["-f", "1", "-l", "1", pdf]).toString();
    const size = /Page\s+1 size:\s+([\d.]+) x ([\d.]+)/.exec(info);
    assert.ok(size && Math.abs(size[1] - 841.89) < 1 && Math.abs(size[2] - 595.28) < 1, info);
    if (process.env.KELVORN_SHOTS) {
      execFileSync("pdftoppm", ["-f", "1", "-l", "1", "-png", "-r", "70", "-singlefile", pdf,
                                join(WEB_DIR, "..", "docs", "screenshots", "print-a4-landscape")]);
    }
    const text = execFileSync("pdftotext", ["-f", "1", "-l", "1", "-layout", pdf, "-"]).toString();
    // A row's line starts with its health word and port.
    const onPage = (text.match(/^\s*(Healthy|Slow|Errors|Down)\s+\d+\s/gm) || []).length;
    assert.ok(onPage >= 12, `${onPage} rows on page one:\n${text}`);
    for (const broken of ["Director y", "HTTP S", "Respons e", "RESPONS E", "proces s"]) {
      assert.ok(!text.includes(broken), `"${broken}" on paper:\n${text}`);
    }
  } finally {
    await t.close();
    if (existsSync(dir)) rmSync(dir, { recursive: true });
  }
});

test("print: no cell's text reaches into the next cell, paths wrap only after their separators", async () => {
  const long = { ...rows()[6], port: 61234, pid: 61234, title: "Directory listing for /srv/aVeryLongFolderNameWithNoSpacesAtAllThatGoesOnAndOnAndOn",
                 server: "SimpleHTTP/0.6 Python/3.11.2", path: "C:\\Users\\someone\\AppData\\Local\\Programs\\Python\\Python311\\Lib\\site-packages\\uvicorn\\workers\\another\\deeper\\folder\\python.exe",
                 cmdline: "", url: "http://127.0.0.1:61234/a/very/long/path/that/goes/on/and/on" };
  const t = await openPage(browser, web.base, { snap: snapshot({ rows: rows().concat(wide(10), [long]) }) });
  try {
    const p = t.page;
    await loaded(p);
    await p.emulateMedia({ media: "print" });
    await p.setViewportSize({ width: 1123, height: 794 });
    const over = await p.$$eval("#tbl tbody tr:not([hidden]) td", (tds) => tds.filter((td) => td.scrollWidth > td.clientWidth + 1)
      .map((td) => td.closest("tr").querySelector("td.port").textContent + " " + td.className + ": " + td.textContent.slice(0, 40)));
    assert.deepEqual(over, []);
    // The path's lines start after a separator (a hyphen is one, as in
    // running text).
    const starts = await p.$eval("#tbl tbody tr:has(td.port:text-is('61234')) .path", (el) => {
      const out = [];
      let top = null;
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      let prev = "";
      for (let n = walk.nextNode(); n; n = walk.nextNode()) {
        for (let i = 0; i < n.length; i++) {
          const r = document.createRange();
          r.setStart(n, i); r.setEnd(n, i + 1);
          const y = Math.round(r.getBoundingClientRect().top);
          if (top !== null && y > top + 2) out.push(prev);
          if (top === null || y > top + 2) top = y;
          prev = n.data[i];
        }
      }
      return out;
    });
    for (const before of starts) assert.match(before, /^[\\/.:\s-]$/, "a path broken after " + JSON.stringify(before));
  } finally { await t.close(); }
});

for (const theme of ["light", "dark"]) test(`${theme} theme: badges and pills reach a contrast of 4.5:1`, async () => {
  const events = [{ time: 1700000001, level: "alert", text: "TCP 3000 stopped answering" }];
  const sharing = { ...rows()[0], port: 5000, pid: 77, sharedWith: [{ addr: "::1", pid: 78, process: "b.exe" }] };
  const t = await openPage(browser, web.base, {
    settings: { theme, hideSystem: false, showUdp: true },
    snap: snapshot({ rows: rows().concat(wide(5), [sharing, { ...wide(1)[0], port: 61000, cert: { subject: "a", issuer: "b", expires: 1000, selfSigned: true } },
      { ...wide(1)[0], port: 61001, cert: { subject: "a", issuer: "b", expires: Math.floor(Date.now() / 1000) + 3 * 86400, selfSigned: true } }]), events }),
  });
  try {
    const p = t.page;
    await loaded(p);
    const low = await p.evaluate(() => {
      const rgb = (s) => (s.match(/[\d.]+/g) || []).map(Number);
      const lum = ([r, g, b]) => {
        const f = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
        return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
      };
      const bg = (el) => {
        for (let e = el; e; e = e.parentElement) {
          const c = rgb(getComputedStyle(e).backgroundColor);
          if (c.length === 3 || (c.length === 4 && c[3] > 0.9)) return c.slice(0, 3);
        }
        return [255, 255, 255];
      };
      const out = [];
      for (const el of document.querySelectorAll(".expo, .tag, .shared, .certb, .badge:not(.hidden), .sharednote")) {
        const a = lum(rgb(getComputedStyle(el).color).slice(0, 3));
        const b = lum(bg(el));
        const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        if (ratio < 4.5) out.push(el.className + " " + el.textContent + " " + ratio.toFixed(2));
      }
      return out;
    });
    assert.deepEqual(low, []);
  } finally { await t.close(); }
});
