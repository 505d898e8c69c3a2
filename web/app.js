// Kelvorn page: holds the settings and the snapshot on screen, and wires the
// views (shell, ports, alerts, remote) to the server (net) and to the live
// updates (live). The views report what the user does through their bind*
// functions; only this module changes the state.
import { api, bindRefused, isRefused, NO_KEY } from "./net.js";
import { toast } from "./dom.js";
import { createLive } from "./live.js";
import * as shell from "./shell.js";
import * as ports from "./ports.js";
import * as alerts from "./alerts.js";
import * as remote from "./remote.js";
import * as why from "./why.js";

let settings = {
  theme: "dark", refreshSec: 10, hideSystem: true, webOnly: false,
  showUdp: false, alertSound: true, lastLanHost: "",
};
let snap = { rows: [], events: [] };
const sort = { key: "port", asc: true };

function render() {
  ports.render(snap, settings, sort);
  alerts.render(snap);
  shell.showBanner(isRefused() ? NO_KEY : snap.error ? "Could not read the port list: " + snap.error : "");
}

function saveSettings() {
  api("/api/settings", settings).catch((e) => { toast(e.message, true); });
}

// Always settles normally, so whatever is chained after it runs either way.
function act(body, okMsg) {
  return api("/api/action", body).then(
    () => { if (okMsg) toast(okMsg); },
    (e) => { toast(e.message, true); });
}

const live = createLive({
  refreshSec: () => settings.refreshSec,
  onSnapshot: (s) => {
    snap = s || {};
    render();
    alerts.beepIfNew(snap, settings);
  },
});

// A refused key will not start working: everything live stops, and the
// banner says what to do.
bindRefused(() => {
  live.stop();
  shell.showBanner(NO_KEY);
});

shell.bindTheme(() => {
  settings.theme = settings.theme === "dark" ? "light" : "dark";
  shell.showTheme(settings.theme);
  saveSettings();
});

ports.bindSort((key) => {
  if (key === sort.key) {
    sort.asc = !sort.asc;
  } else {
    sort.key = key;
    sort.asc = true;
  }
  render();
});
ports.bindFilter((name, on) => {
  settings[name] = on;
  saveSettings();
  render();
});
ports.bindView(render);
ports.bindRefresh((sec) => {
  settings.refreshSec = sec;
  saveSettings();
  live.schedule();
});
ports.bindScan(() => api("/api/scan", {}).then((s) => {
  snap = s || {};
  render();
}, (e) => { toast(e.message, true); }));
ports.bindExport(() => {
  api("/api/export").then((r) => {
    toast("Saved " + r.file);
    return act({ "do": "exports" });
  }, (e) => { toast(e.message, true); });
});
ports.bindActions((body) => { act(body); });
// The server rescans shortly after ending a process; poll once that scan
// has had time to finish.
ports.bindKill((pid) => {
  act({ "do": "kill", "pid": pid }, "Process ended").then(() => {
    setTimeout(() => { live.poll(); }, 1500);
  });
});

why.bindCheck((port, proto) =>
  api("/api/why?port=" + encodeURIComponent(port) + "&proto=" + encodeURIComponent(proto)));
why.bindJump((proto, port, pid) => {
  if (!ports.revealRow(proto, port, pid)) toast("PID " + pid + " no longer listens on " + proto + " port " + port + ".", true);
});

alerts.bindMarkRead(() => alerts.markRead(snap));
alerts.bindSound((on) => {
  settings.alertSound = on;
  saveSettings();
});

remote.bindScan((host, list) => api("/api/lan", { host, ports: list }).then((res) => {
  // The server has just recorded this host as the last one scanned; keep
  // the page's copy in step so the next settings save does not undo it.
  if (typeof res.host === "string" && res.host) settings.lastLanHost = res.host;
  return res;
}));

api("/api/info").then(shell.showVersion).catch(() => {});

api("/api/settings").then((s) => {
  settings = s;
  shell.showTheme(settings.theme);
  ports.showSettings(settings);
  alerts.showSettings(settings);
  remote.showSettings(settings);
}).then(() => live.start(), () => {});
