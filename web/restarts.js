// Which parents start again what they started: file watchers, process
// managers and service managers. Ending a child of one of them frees its
// port for a moment only, so the End dialog names the parent. A shell, su,
// sudo, a terminal or the desktop shell starts a program once and is never
// named.

// The parent's program name in lower case, without folder or ".exe", must
// match one of these. A watcher written in a script language arrives under
// its own name (nodemon, not node).
const RESTARTERS = [
  // File watchers: they start the program again when a file changes.
  /^nodemon$/, /^node-dev$/, /^ts-node-dev$/, /^cargo-watch$/, /^watchexec$/, /^dotnet-watch$/, /^air$/,
  // Process managers: they start the program again when it ends.
  /^pm2\b/, /^forever$/, /^supervisord$/, /^runsv$/, /^s6-supervise$/, /^nssm$/, /^gunicorn\b/, /^uwsgi\b/,
  // Service managers.
  /^systemd$/, /^services$/, /^launchd$/,
];

// Servers that restart their worker only when started with reloading,
// which the page sees only in a command line: the worker's own (flask
// starts itself again with the same arguments) or the parent's name.
const RELOADERS = /^(uvicorn|flask)$/;
const SAYS_RELOAD = /(^|\s)--reload(=|\s|$)/;

function baseName(name) {
  return String(name || "").trim().toLowerCase().replace(/^.*[\\/]/, "").replace(/\.exe$/, "");
}

// Whether a parent of this name starts again the program whose command line
// is cmdline.
export function restartsWhatItStarts(parentName, cmdline) {
  const name = baseName(parentName);
  if (!name) return false;
  if (RESTARTERS.some((re) => re.test(name))) return true;
  if (RELOADERS.test(name.split(/\s/)[0])) return SAYS_RELOAD.test(String(cmdline || "")) || name.includes("reload");
  return false;
}

// The parent a row's End dialog names ("nodemon (PID 4100)"), or "" when
// it has none, it is the same program (a worker of its own kind), or it
// does not start programs again.
export function restartingParent(r) {
  if (!(Number(r.parentPid) > 0) || !r.parentName) return "";
  if (baseName(r.parentName) === baseName(r.process)) return "";
  if (!restartsWhatItStarts(r.parentName, r.cmdline)) return "";
  return r.parentName + " (PID " + r.parentPid + ")";
}
