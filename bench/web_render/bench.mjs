// Render time of the port view in Chromium with a large snapshot: 2,000 rows
// and 500 events. A render is triggered the way the user does it (an input
// event on the search field) and timed until the browser has laid the page
// out again. Prints the median and spread; not a test.
//
//   (cd tests/web && npm ci) && node bench/web_render/bench.mjs
import { loadavg, availableParallelism } from "node:os";
import { launch, startStatic, openPage, snapshot, until } from "../../tests/web/harness.mjs";

const ROWS = 2000, EVENTS = 500, RUNS = 21;

function bigSnapshot() {
  const kinds = ["web", "database", "industrial", "remote", "system", "other"];
  const health = ["ok", "ok", "ok", "slow", "warn", "down"];
  const rows = [];
  for (let i = 0; i < ROWS; i++) {
    const udp = i % 7 === 0;
    const web = !udp && i % 3 === 0;
    rows.push({
      proto: udp ? "UDP" : "TCP", addr: i % 2 ? "0.0.0.0, ::" : "127.0.0.1", port: 1024 + i, pid: 1000 + (i % 300),
      process: `service-${i % 300}.exe`, path: `C:\\Program Files\\Vendor ${i % 40}\\bin\\service-${i % 300}.exe`,
      health: udp ? "n/a" : health[i % health.length], latencyMs: i % 900, service: `Service ${i % 120}`,
      kind: udp ? "udp" : kinds[i % kinds.length], title: web ? `Dashboard <${i}> & "status"` : "",
      status: web ? 200 : 0, server: web ? "Kestrel" : "", url: web ? `http://127.0.0.1:${1024 + i}/` : "",
      note: i % 5 === 0 ? "connect-only check" : "", system: i % 11 === 0, firstSeen: 1700000000 + i,
    });
  }
  const events = [];
  for (let i = 0; i < EVENTS; i++) {
    events.push({ time: 1700000000 + i * 7, level: ["info", "warn", "alert"][i % 3],
                  text: `TCP ${1024 + i} service-${i % 300}.exe changed state <${i}>` });
  }
  return snapshot({ rows, events });
}

function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return `median ${q(0.5).toFixed(1)} ms  (p10 ${q(0.1).toFixed(1)}, p90 ${q(0.9).toFixed(1)}, n=${s.length})`;
}

const browser = await launch();
const web = await startStatic();
try {
  const t = await openPage(browser, web.base, {
    settings: { hideSystem: false, showUdp: true, refreshSec: 0 }, snap: bigSnapshot(),
  });
  await until(() => t.page.$eval("#tbl tbody", (b, n) => b.rows.length === n, ROWS), "2,000 rows shown", 30000);
  const timeInput = (value) => t.page.evaluate(([value, runs]) => {
    const q = document.getElementById("q");
    const script = [], total = [];
    for (let i = 0; i < runs; i++) {
      q.value = value;
      const t0 = performance.now();
      q.dispatchEvent(new Event("input"));
      const t1 = performance.now();
      void document.body.offsetHeight; // style and layout of the new table
      script.push(t1 - t0);
      total.push(performance.now() - t0);
    }
    return { script, total };
  }, [value, RUNS]);
  console.log(`load average: ${loadavg().map((x) => x.toFixed(2)).join(" ")} on ${availableParallelism()} cores`);
  for (const [label, q] of [["full table", ""], ['search "80"', "80"], ['search "service-1"', "service-1"]]) {
    const r = await timeInput(q);
    console.log(`${ROWS} rows + ${EVENTS} events, ${label}:`);
    console.log(`  render (script, markup parsed):   ${stats(r.script)}`);
    console.log(`  render + style and layout:        ${stats(r.total)}`);
  }
  await t.close();
} finally {
  await browser.close();
  await web.close();
}
