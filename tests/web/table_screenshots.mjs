// Takes the ports table's states from fixture data, at 1,100, 1,500 and
// 1,920 px, in both themes and both densities: the selected row with its
// details, the row menu, rows that came, went and changed while paused,
// the column menu, and an owner with a certificate. Every shot goes to a
// temporary folder (or SHOTS_DIR) to be looked at; the few the README and
// the docs show are copied to docs/screenshots/.
//
//   node tests/web/table_screenshots.mjs
import { mkdirSync, copyFileSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";
import { launch, startStatic, openPage, snapshot, rows, until, WEB_DIR } from "./harness.mjs";

const all = process.env.SHOTS_DIR || join(tmpdir(), "kelvorn-table-shots");
const docs = join(WEB_DIR, "..", "docs", "screenshots");
mkdirSync(all, { recursive: true });
const KEEP = ["table-details-dark-1500", "table-menu-light-1100-compact", "table-paused-dark-1920",
              "table-columns-light-1500"];

const at = Math.floor(Date.now() / 1000);
const owned = [
  { ...rows()[6], port: 3000, pid: 5123, process: "node.exe", project: "my-app", cwd: "C:\\dev\\my-app",
    parentPid: 4100, parentName: "nodemon", path: "C:\\Program Files\\nodejs\\node.exe",
    cmdline: "node.exe C:\\dev\\my-app\\node_modules\\.bin\\vite --port 3000", health: "ok", status: 200,
    title: "my-app", url: "http://127.0.0.1:3000/", note: "", server: "" },
  { ...rows()[2], port: 8443, pid: 5200, process: "python.exe", project: "billing-api", cwd: "C:\\dev\\billing",
    service: "HTTPS", url: "https://127.0.0.1:8443/", addr: "0.0.0.0, ::", exposure: "all", title: "Billing API",
    cert: { subject: "localhost", issuer: "localhost", expires: at + 5 * 86400 + 60, selfSigned: true } },
  { ...rows()[2], port: 9443, pid: 5300, process: "caddy.exe", service: "HTTPS", url: "https://127.0.0.1:9443/",
    title: "Staging", cert: { subject: "staging.example", issuer: "Example CA", expires: at - 86400, selfSigned: false } },
];
const base = rows().filter((r) => r.port !== 3000).concat(owned);
const later = base.filter((r) => r.port !== 502).map((r) => (r.port === 443 ? { ...r, health: "down", note: "no connection" } : r))
  .concat([{ ...rows()[0], port: 5173, pid: 6100, process: "node.exe", project: "docs-site", cwd: "C:\\dev\\docs",
             title: "Docs", url: "http://127.0.0.1:5173/", cmdline: "node.exe vite" }]);
const connections = { connections: [
  { localAddr: "127.0.0.1", remoteAddr: "127.0.0.1", remotePort: 51234, pid: 7712, process: "chrome.exe" },
  { localAddr: "192.168.1.20", remoteAddr: "192.168.1.7", remotePort: 40022, pid: 0, process: "" }], port: 80, proto: "TCP" };

const browser = await launch();
const web = await startStatic();
const shot = async (page, name) => { await page.screenshot({ path: join(all, name + ".png") }); };
try {
  for (const theme of ["dark", "light"]) {
    for (const compact of [false, true]) {
      for (const width of [1100, 1500, 1920]) {
        const state = { snap: snapshot({ rows: base }) };
        const t = await openPage(browser, web.base, {
          context: { viewport: { width, height: 900 }, reducedMotion: "reduce" },
          settings: { theme }, snap: () => state.snap,
          init: compact ? 'localStorage.setItem("kv.compact", "1")' : undefined,
          api: (m, path) => (path === "/api/connections" ? connections : undefined),
        });
        const name = (what) => `table-${what}-${theme}-${width}${compact ? "-compact" : ""}`;
        try {
          const p = t.page;
          await until(() => p.$eval("#tbl tbody", (b) => b.rows.length > 0), "rows");
          await p.focus("#tbl tbody tr[tabindex='0']");
          await p.keyboard.press("ArrowDown");
          await p.keyboard.press("Enter");
          await until(() => p.$eval("#dtConns", (d) => d.textContent.includes("chrome")), "connections");
          await shot(p, name("details"));
          await p.keyboard.press("Escape");
          await p.keyboard.press("Shift+F10");
          await shot(p, name("menu"));
          await p.keyboard.press("Escape");
          await p.click("#pauseBtn");
          state.snap = snapshot({ rows: later, lastScan: 1700000200 });
          t.push();
          await until(() => p.$eval("#pauseBtn", (b) => b.textContent !== "Paused \u00b7 0 changes"), "changes counted");
          await shot(p, name("paused"));
          await p.click("#pauseBtn");
          await shot(p, name("changes"));
          await p.click("#colBtn");
          await shot(p, name("columns"));
        } finally { await t.close(); }
      }
    }
  }
} finally {
  await browser.close();
  await web.close();
}
for (const k of KEEP) copyFileSync(join(all, k + ".png"), join(docs, k + ".png"));
console.log("screenshots in " + all + "; kept in docs/screenshots: " + KEEP.join(", "));
