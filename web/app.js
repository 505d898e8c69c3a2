// Kelvorn page: creates the state's owner (store) and wires the views
// (shell, ports, alerts, remote) to it, to the server (net) and to the live
// updates (live). The views report what the user does through their bind*
// functions; only the store changes the state.
import { api, bindRefused, isRefused, NO_KEY } from "./net.js";
import { toast } from "./dom.js";
import { createStore } from "./store.js";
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
import { createEndDialog } from "./end_dialog.js";
import { createToolbar } from "./toolbar.js";
import { createPause } from "./pause.js";
import * as columns from "./columns.js";
import { rowActions, rowBadges, rowFilters } from "./row_extras.js";

const failed = (e) => { toast(e.message, true); };
const store = createStore({ load: () => api("/api/settings"), save: (s) => api("/api/settings", s), failed });
const settings = store.settings;

function render() {
  const snap = store.snapshot();
  ports.render(store.shown(), settings(), store.sort());
  alerts.render(snap);
  rules.showRules(settings().rules);
  baseline.showBaseline(settings().baseline);
  shell.showBanner(isRefused() ? NO_KEY : snap.error ? "Could not read the port list: " + snap.error : "");
}

// Always settles normally, so whatever is chained after it runs either way.
function act(body, okMsg) {
  return api("/api/action", body).then(() => { if (okMsg) toast(okMsg); }, failed);
}

function openTab(name) {
  const tab = document.querySelector('.tab[data-tab="' + name + '"]');
  if (tab) tab.click();
}

const live = createLive({
  refreshSec: () => settings().refreshSec,
  onSnapshot: (s) => {
    store.setSnapshot(s);
    announcer.scan(store.snapshot());
  },
});
const announcer = createAnnouncer({ settings, holdsLock: live.holdsLock, openAlerts: () => openTab("alerts") });

// The record, once read, shows in the controls; the snapshots, the sort and
// the settings that filter or mark the rows render the views again.
const RENDER_ON = ["snapshot", "shown", "sort", "hideSystem", "webOnly", "showUdp", "rules", "baseline"];
store.subscribe((changed) => {
  if (changed.has("record")) {
    const s = settings();
    shell.showTheme(s.theme);
    ports.showSettings(s);
    alerts.showSettings(s, notify.granted());
    remote.showSettings(s);
  } else if (changed.has("theme")) {
    shell.showTheme(settings().theme);
  }
  if (changed.has("refreshSec")) live.schedule();
  if (RENDER_ON.some((name) => changed.has(name))) render();
});

// A refused key will not start working: everything live stops, and the
// banner says what to do.
bindRefused(() => {
  live.stop();
  shell.showBanner(NO_KEY);
});

shell.bindTheme((shown) => { store.setSettings({ theme: shown === "dark" ? "light" : "dark" }); });

ports.bindSort(store.sortBy);
ports.bindFilter((name, on) => { store.setSettings({ [name]: on }); });
ports.bindView(render);
createPause(store);
const toolbar = createToolbar({
  store, columns,
  onScan: () => api("/api/scan", {}).then(store.setSnapshot, failed),
  onExport: () => api("/api/export").then((r) => { toast("Saved " + r.file); return act({ "do": "exports" }); }, failed),
});
ports.bindActions((body) => { act(body); });
// The server rescans shortly after ending a process; poll once that scan
// has had time to finish.
ports.bindEndDialog(createEndDialog({
  store, scan: toolbar.scan,
  onEnd: (pid) => act({ "do": "kill", "pid": pid }, "Process ended").then(() => { setTimeout(() => { live.poll(); }, 1500); }),
}));

why.bindCheck((port, proto) =>
  api("/api/why?port=" + encodeURIComponent(port) + "&proto=" + encodeURIComponent(proto)));
why.bindJump((proto, port, pid) => {
  if (!ports.revealRow(proto, port, pid)) toast("PID " + pid + " no longer listens on " + proto + " port " + port + ".", true);
});

alerts.bindMarkRead(() => alerts.markRead(store.snapshot()));
alerts.bindSound((on) => { store.setSettings({ alertSound: on }); });
alerts.bindNotify((on) => (on ? notify.ask() : Promise.resolve(false)).then((ok) => {
  if (on && !ok) toast(notify.REFUSED, true);
  store.setSettings({ notify: on && ok });
  return settings().notify;
}));
alerts.bindReveal((proto, port, pid) => {
  openTab("local");
  if (!ports.revealRow(proto, port, pid)) toast("PID " + pid + " no longer listens on " + proto + " port " + port + ".", true);
});

// Rules and the baseline change the settings, and with them the marks on
// the rows.
rowActions.push((row) => rules.actionsFor(row, (rule) => { store.setSettings({ rules: rules.withRule(settings().rules, rule) }); }));
rowBadges.push((row) => rules.badge(settings().rules, row) + baseline.badge(settings().baseline, row));
rowFilters.push(baseline.filter(() => settings().baseline));
rules.bindRemove((rule) => { store.setSettings({ rules: rules.withoutRule(settings().rules, rule) }); });
baseline.bindMarkKnown(() => {
  const listeners = baseline.baselineOf(store.snapshot().rows);
  store.setSettings({ baseline: listeners });
  toast("Marked " + listeners.length + " listeners as known");
});
baseline.bindForget(() => { store.setSettings({ baseline: [] }); });

remote.bindScan((host, list) => api("/api/lan", { host, ports: list }).then((res) => {
  // The server has just recorded this host as the last one scanned; keep
  // the page's copy in step so the next settings save does not undo it.
  if (typeof res.host === "string" && res.host) store.setSettings({ lastLanHost: res.host }, { save: false });
  return res;
}));

api("/api/info").then(shell.showVersion).catch(() => {});
store.readSettings().then(() => live.start(), () => {});
