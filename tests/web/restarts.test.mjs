// Which parent the End dialog names: one that starts again what it
// started (a file watcher, a process manager, a service manager, a server
// with reloading on), never a shell, su, sudo, a terminal or the desktop.
import { test } from "node:test";
import assert from "node:assert/strict";
import { restartingParent } from "../../web/restarts.js";

test("the End dialog names a parent only when it starts programs again", () => {
  const cases = [
    // parent, the row's program and command line, what is named
    ["nodemon", "node", "node server.js", "nodemon (PID 41)"],
    ["PM2 v5.3.0: God", "node", "node app.js", "PM2 v5.3.0: God (PID 41)"],
    ["forever", "node", "node app.js", "forever (PID 41)"],
    ["supervisord", "python3", "python3 app.py", "supervisord (PID 41)"],
    ["systemd", "nginx", "nginx -g daemon off;", "systemd (PID 41)"],
    ["services.exe", "svchost.exe", "svchost.exe -k netsvcs", "services.exe (PID 41)"],
    ["dotnet-watch", "MyApi.exe", "MyApi.exe", "dotnet-watch (PID 41)"],
    ["cargo-watch", "server", "target/debug/server", "cargo-watch (PID 41)"],
    ["uvicorn", "python3", "python3 -m uvicorn app:app --reload", "uvicorn (PID 41)"],
    ["uvicorn", "python3", "python3 -m uvicorn app:app", ""],
    ["flask", "python3", "python3 -m flask run --reload", "flask (PID 41)"],
    ["su", "python3", "python3 -m http.server", ""],
    ["sudo", "python3", "python3 -m http.server", ""],
    ["bash", "node", "node server.js", ""],
    ["zsh", "node", "node server.js", ""],
    ["cmd.exe", "node.exe", "node.exe server.js", ""],
    ["powershell.exe", "node.exe", "node.exe server.js", ""],
    ["pwsh.exe", "node.exe", "node.exe server.js", ""],
    ["WindowsTerminal.exe", "node.exe", "node.exe server.js", ""],
    ["gnome-terminal-server", "node", "node server.js", ""],
    ["explorer.exe", "app.exe", "app.exe", ""],
    ["node", "node", "node worker.js", ""],
  ];
  for (const [parentName, process, cmdline, want] of cases) {
    assert.equal(restartingParent({ parentPid: 41, parentName, process, cmdline }), want, parentName + " / " + cmdline);
  }
  assert.equal(restartingParent({ parentPid: 0, parentName: "nodemon", process: "node" }), "", "no parent");
});
