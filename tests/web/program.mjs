// What the tests against the real program share: where it is, whether this
// run may start it, starting it, free ports, its keyed first line, keyed
// requests and a process that owns a port.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { networkInterfaces, tmpdir } from "node:os";
import { join } from "node:path";
import { until } from "./harness.mjs";

// A private namespace made for the tests has the loopback interface only.
function privateNetwork() {
  const all = Object.values(networkInterfaces()).flat();
  return all.length > 0 && all.every((a) => a.internal);
}

const BIN = process.env.KELVORN_BIN;
export const skip = !BIN ? "KELVORN_BIN is not set"
  : !privateNetwork() ? "not inside a private network namespace (run under unshare -n)" : false;

function freePort() {
  return new Promise((ok, bad) => {
    const s = createServer();
    s.once("error", bad);
    s.listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => ok(p)); });
  });
}

// A keyed GET of one of the program's JSON routes.
async function getJSON(base, key, path) {
  const r = await fetch(base + path.replace(/^\//, ""), { headers: { "X-Kelvorn-Key": key } });
  return r.json();
}

// The first line the program writes: the page's address with its key.
function firstLine(stream) {
  return new Promise((ok, bad) => {
    let text = "";
    const onData = (d) => {
      text += String(d);
      const nl = text.indexOf("\n");
      if (nl >= 0) { stream.off("data", onData); stream.resume(); ok(text.slice(0, nl)); }
    };
    stream.on("data", onData);
    stream.once("end", () => bad(new Error("no first line: " + JSON.stringify(text))));
  });
}

// Starts the program headless on a port of its own, with its data and
// export folders in a temporary home (`name` tells the homes apart), and
// waits until it answers. `get(path)` is a keyed GET of a JSON route;
// `stop()` ends the program and removes the home.
export async function startProgram(name) {
  const home = mkdtempSync(join(tmpdir(), `kelvorn-${name}-`));
  const port = await freePort();
  const base = `http://127.0.0.1:${port}/`;
  const proc = spawn(BIN, ["-headless", "-port", String(port)], {
    env: { ...process.env, LOCALAPPDATA: join(home, "local"), USERPROFILE: join(home, "user"),
           HOME: home, XDG_CONFIG_HOME: join(home, "config") },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const stop = () => {
    if (proc.exitCode === null) proc.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  };
  try {
    const pageURL = await firstLine(proc.stdout);
    const m = /^http:\/\/127\.0\.0\.1:(\d+)\/#k=([0-9a-f]{64})$/.exec(pageURL);
    assert.ok(m, pageURL);
    assert.equal(Number(m[1]), port);
    const key = m[2];
    const get = (path) => getJSON(base, key, path);
    await until(async () => { try { return /^\d+\.\d+\.\d+$/.test((await get("/api/ping")).version); } catch { return false; } },
      "the program to answer", 20000);
    return { home, base, key, pageURL, get, proc, stop };
  } catch (e) {
    stop();
    throw e;
  }
}

// A child process listening on a loopback port of its own; resolves with it
// and its port once it listens.
export async function startListener() {
  const proc = spawn(process.execPath, ["-e",
    "const s=require('net').createServer().listen(0,'127.0.0.1',()=>console.log(s.address().port))"],
    { stdio: ["ignore", "pipe", "ignore"] });
  const port = await new Promise((ok) => proc.stdout.once("data", (d) => ok(Number(String(d).trim()))));
  return { proc, port };
}
