// The details pane against the real program: a listener with two
// established clients, one a child process of its own, the other this test
// runner; the pane lists both with their remote ports and, being on this
// computer, their process IDs. Runs only when KELVORN_BIN names the program,
// inside a private network namespace.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { connect } from "node:net";
import { spawn } from "node:child_process";
import { launch, until } from "./harness.mjs";
import { skip, startProgram, startListener } from "./program.mjs";

let browser, prog;
before(async () => {
  if (skip) return;
  prog = await startProgram("details");
  browser = await launch();
});
after(async () => {
  await browser?.close();
  prog?.stop();
});

// A child that connects to port and stays connected; resolves with it and
// its local port.
function childClient(port) {
  const proc = spawn(process.execPath, ["-e",
    `const c=require('net').connect(${port},'127.0.0.1',()=>console.log(c.localPort));setInterval(()=>{},1000)`],
    { stdio: ["ignore", "pipe", "ignore"] });
  return new Promise((ok) => proc.stdout.once("data", (d) => ok({ proc, localPort: Number(String(d).trim()) })));
}

test("details pane: the connections of a real listener, with the local clients' PIDs", { skip }, async () => {
  const server = await startListener();
  const child = await childClient(server.port);
  const own = await new Promise((ok) => { const s = connect(server.port, "127.0.0.1", () => ok(s)); });
  const ctx = await browser.newContext({ viewport: { width: 1500, height: 900 } });
  try {
    const page = await ctx.newPage();
    await page.goto(prog.pageURL);
    await page.evaluate(() => document.getElementById("ov-splash")?.remove());
    await page.click("#scanBtn");
    const row = `#tbl tbody tr:has(td.port:text-is('${server.port}'))`;
    await until(async () => (await page.$(row)) !== null, "the listener's row", 30000);
    await page.dblclick(`${row} td.title`);
    await until(() => page.$$eval("#dtConns tbody tr", (l) => l.length === 2), "two connections", 15000);
    const seen = await page.$$eval("#dtConns tbody tr", (l) => l.map((tr) => [...tr.cells].map((c) => c.textContent)));
    const byPort = Object.fromEntries(seen.map((c) => [Number(c[1]), c]));
    assert.deepEqual(Object.keys(byPort).map(Number).sort(), [child.localPort, own.localPort].sort(), JSON.stringify(seen));
    assert.equal(byPort[child.localPort][0], "127.0.0.1");
    assert.match(byPort[child.localPort][3], new RegExp(`PID ${child.proc.pid}$`));
    assert.match(byPort[own.localPort][3], new RegExp(`PID ${process.pid}$`));
    assert.equal(await page.textContent("#dtConnHead"), "2 established connections");
  } finally {
    await ctx.close();
    own.destroy();
    child.proc.kill("SIGKILL");
    server.proc.kill("SIGKILL");
  }
});
