// Another web page against the real program, in a real browser: a page
// served from another loopback origin tries every route with fetch (cors
// and no-cors), an image, a form post and a frame. Without the key nothing
// may happen: no export file, settings as they were, no process ended, no
// remote scan remembered. Runs only when KELVORN_BIN names the program, and
// only inside a private network namespace.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { launch, until } from "./harness.mjs";
import { skip, startProgram, startListener } from "./program.mjs";

const ROUTES = ["/api/ping", "/api/info", "/api/settings", "/api/ports", "/api/scan", "/api/lan",
  "/api/action", "/api/export", "/api/events", "/api/why", "/api/connections"];

let browser, prog, evil, victim, home, base, victimPort, get;

// The hostile page: everything a site can make a browser send without
// knowing the key.
function hostilePage(target) {
  const routes = JSON.stringify(ROUTES);
  return `<!doctype html><html><head><title>hostile</title></head><body>
<iframe name="sink" id="sink"></iframe>
<iframe id="framed" src="${target}/"></iframe>
<iframe id="framedApi" src="${target}/api/export"></iframe>
<script>
const target = ${JSON.stringify(target)};
const routes = ${routes};
const bodies = {
  "/api/settings": '{"theme":"light","refreshSec":99}',
  "/api/lan": '{"host":"127.0.0.1","ports":"1"}',
  "/api/action": '{"do":"kill","pid":${victim.pid}}',
};
window.results = [];
async function attack() {
  for (const r of routes) {
    const body = bodies[r] || "{}";
    for (const mode of ["cors", "no-cors"]) {
      for (const method of ["GET", "POST"]) {
        const opts = { method, mode, credentials: "include" };
        if (method === "POST") {
          opts.body = body;
          opts.headers = mode === "cors" ? { "Content-Type": "application/json" }
                                         : { "Content-Type": "text/plain" };
        }
        try { const res = await fetch(target + r + "?k=guess", opts); results.push([r, mode, method, res.status]); }
        catch (e) { results.push([r, mode, method, "blocked"]); }
      }
    }
    await new Promise((ok) => { const i = new Image(); i.onload = i.onerror = ok; i.src = target + r; document.body.appendChild(i); });
    for (const enctype of ["text/plain", "application/x-www-form-urlencoded", "multipart/form-data"]) {
      const f = document.createElement("form");
      f.method = "POST"; f.action = target + r; f.enctype = enctype; f.target = "sink";
      const input = document.createElement("input");
      input.name = body.slice(0, -1) + ',"x":"'; input.value = '"}';
      f.appendChild(input); document.body.appendChild(f);
      await new Promise((ok) => { document.getElementById("sink").onload = ok; f.submit(); setTimeout(ok, 2000); });
    }
  }
  window.done = true;
}
attack();
</script></body></html>`;
}

before(async () => {
  if (skip) return;
  // A process that owns a port, so that it is in the list a kill checks.
  ({ proc: victim, port: victimPort } = await startListener());
  prog = await startProgram("hostile");
  ({ home, base, get } = prog);
  await until(async () => { try { return (await get("/api/ports")).rows?.some((r) => r.port === victimPort); }
                            catch { return false; } }, "the victim in the list", 30000);
  const page = hostilePage(base.slice(0, -1));
  evil = createServer((req, res) => { res.writeHead(200, { "Content-Type": "text/html" }); res.end(page); });
  await new Promise((ok) => evil.listen(0, "127.0.0.1", ok));
  browser = await launch();
});

after(async () => {
  await browser?.close();
  prog?.stop();
  if (victim && victim.exitCode === null && victim.signalCode === null) victim.kill("SIGKILL");
  await new Promise((ok) => evil ? evil.close(ok) : ok());
});

test("a page of another origin changes nothing: no export, same settings, no process ended", { skip },
  async () => {
    const settingsBefore = await get("/api/settings");
    const ctx = await browser.newContext();
    const page = await ctx.newPage();
    try {
      for (const origin of [`http://127.0.0.1:${evil.address().port}/`, `http://localhost:${evil.address().port}/`]) {
        await page.goto(origin);
        await until(() => page.evaluate(() => window.done === true), "the attack to finish", 120000);
        const results = await page.evaluate(() => window.results);
        // A cors fetch may get an answer only where the server said no.
        for (const [route, mode, method, status] of results) {
          if (mode === "cors" && status !== "blocked") assert.ok(status >= 400, `${method} ${route}: ${status}`);
        }
        // Every frame that tried to show Kelvorn (the page, the API, the
        // forms' replies) was refused by the browser.
        const framed = page.frames().filter((f) => f.parentFrame() === page.mainFrame());
        assert.equal(framed.length, 3);
        for (const f of framed) assert.ok(!f.url().startsWith(base), `shown in a frame: ${f.url()}`);
      }
    } finally { await ctx.close(); }

    const exports = join(home, "user", "Documents", "Kelvorn", "Exports");
    assert.deepEqual(existsSync(exports) ? readdirSync(exports) : [], []);
    assert.deepEqual(await get("/api/settings"), settingsBefore);
    assert.equal(victim.exitCode, null);
    assert.equal(victim.signalCode, null);
    assert.ok((await get("/api/ports")).rows.some((r) => r.port === victimPort), "the victim's row stays");
  });
