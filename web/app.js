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
import * as rules from "./rules.js";
import * as baseline from "./baseline.js";
import * as notify from "./notify.js";
import { createAnnouncer } from "./announce.js";
import { rowActions, rowBadges, rowFilters } from "./row_extras.js";

// A POST replaces the whole record: every key is always sent, the rules
// and the baseline included, even when the server did not name them.
const DEFAULTS = {
  theme: "dark", refreshSec: 10, hideSystem: true, webOnly: false,
  showUdp: false, alertSound: true, lastLanHost: "",
  notify: false, rules: [], baseline: [],
};
let settings = { ...DEFAULTS };
let snap = { rows: [], events: [] };
const sort = { key: "port", asc: true };

function render() {
  ports.render(snap, settings, sort);
  alerts.render(snap);
  rules.showRules(settings.rules);
  baseline.showBaseline(settings.baseline);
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

function openTab(name) {
  const tab = document.querySelector('.tab[data-tab="' + name + '"]');
  if (tab) tab.click();
}

let live = null;
const announcer = createAnnouncer({
  settings: () => settings,
  holdsLock: () => !!live && live.holdsLock(),
  openAlerts: () => openTab("alerts"),
});

live = createLive({
  refreshSec: () => settings.refreshSec,
  onSnapshot: (s) => {
    snap = s || {};
    render();
    announcer.scan(snap);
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
alerts.bindNotify((on) => (on ? notify.ask() : Promise.resolve(false)).then((ok) => {
  if (on && !ok) toast(notify.REFUSED, true);
  settings.notify = on && ok;
  saveSettings();
  return settings.notify;
}));
alerts.bindReveal((proto, port, pid) => {
  openTab("local");
  if (!ports.revealRow(proto, port, pid)) toast("PID " + pid + " no longer listens on " + proto + " port " + port + ".", true);
});

// Rules and the baseline change the settings, and with them the marks on
// the rows.
function setRules(list) {
  settings.rules = list;
  saveSettings();
  render();
}
rowActions.push((row) => rules.actionsFor(row, (rule) => setRules(rules.withRule(settings.rules, rule))));
rowBadges.push((row) => rules.badge(settings.rules, row) + baseline.badge(settings.baseline, row));
rowFilters.push(baseline.filter(() => settings.baseline));
rules.bindRemove((rule) => setRules(rules.withoutRule(settings.rules, rule)));
baseline.bindMarkKnown(() => {
  settings.baseline = baseline.baselineOf(snap.rows);
  saveSettings();
  render();
  toast("Marked " + settings.baseline.length + " listeners as known");
});
baseline.bindForget(() => {
  settings.baseline = [];
  saveSettings();
  render();
});

remote.bindScan((host, list) => api("/api/lan", { host, ports: list }).then((res) => {
  // The server has just recorded this host as the last one scanned; keep
  // the page's copy in step so the next settings save does not undo it.
  if (typeof res.host === "string" && res.host) settings.lastLanHost = res.host;
  return res;
}));

api("/api/info").then(shell.showVersion).catch(() => {});

api("/api/settings").then((s) => {
  settings = { ...DEFAULTS, ...s };
  shell.showTheme(settings.theme);
  ports.showSettings(settings);
  alerts.showSettings(settings, notify.granted());
  remote.showSettings(settings);
}).then(() => live.start(), () => {});
