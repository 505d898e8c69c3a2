// Kelvorn page: creates the state's owner (store) and the views, and wires
// them to each other, to the server (net) and to the live updates (live).
// Views read the store and ask it to change; what one part adds to another
// (a row's actions, badges and filters) is handed over here.
import { api, bindRefused, isRefused, NO_KEY } from "./net.js";
import { toast } from "./dom.js";
import { createStore } from "./store.js";
import { createLive } from "./live.js";
import { createAnnouncer } from "./announce.js";
import { bindCellClicks } from "./cells.js";
import { createToolbar } from "./toolbar.js";
import { createEndDialog } from "./end_dialog.js";
import { createPause } from "./pause.js";
import { createTable } from "./table.js";
import { createColumns } from "./columns.js";
import { createDetails } from "./details.js";
import { createRowMenu } from "./row_menu.js";
import * as shell from "./shell.js";
import * as alerts from "./alerts.js";
import * as remote from "./remote.js";
import * as why from "./why.js";
import * as rules from "./rules.js";
import * as baseline from "./baseline.js";
import * as notify from "./notify.js";

const failed = (e) => { toast(e.message, true); };
// Always settles normally, so whatever is chained after it runs either way.
const act = (body, okMsg) => api("/api/action", body).then(() => { if (okMsg) toast(okMsg); }, failed);

function openTab(name) {
  const tab = document.querySelector('.tab[data-tab="' + name + '"]');
  if (tab) tab.click();
}

const store = createStore({ load: () => api("/api/settings"), save: (s) => api("/api/settings", s), failed });
const settings = store.settings;
const live = createLive({
  refreshSec: () => settings().refreshSec,
  onSnapshot: (s) => { store.setSnapshot(s); announcer.scan(store.snapshot()); },
});
const announcer = createAnnouncer({ settings, holdsLock: live.holdsLock, openAlerts: () => openTab("alerts") });

// The record, once read, shows in the controls; a snapshot in the alerts
// and the banner.
store.subscribe((changed) => {
  const s = settings();
  if (changed.has("record")) {
    alerts.showSettings(s, notify.granted());
    remote.showSettings(s);
  }
  if (changed.has("record") || changed.has("theme")) shell.showTheme(s.theme);
  if (changed.has("record") || changed.has("rules")) rules.showRules(s.rules);
  if (changed.has("record") || changed.has("baseline")) baseline.showBaseline(s.baseline);
  if (changed.has("refreshSec")) live.schedule();
  if (changed.has("snapshot")) {
    const snap = store.snapshot();
    alerts.render(snap);
    shell.showBanner(isRefused() ? NO_KEY : snap.error ? "Could not read the port list: " + snap.error : "");
  }
});
// A refused key will not start working: everything live stops, and the
// banner says what to do.
bindRefused(() => { live.stop(); shell.showBanner(NO_KEY); });
shell.bindTheme((shown) => { store.setSettings({ theme: shown === "dark" ? "light" : "dark" }); });

// What the port rules and the baseline add to each row of the ports table.
export const rowExtras = {
  actions: [(row) => rules.actionsFor(row, (rule) => store.setSettings({ rules: rules.withRule(settings().rules, rule) }))],
  badges: [(row) => rules.badge(settings().rules, row) + baseline.badge(settings().baseline, row)],
  filters: [baseline.filter(() => settings().baseline)],
};

const columns = createColumns();
const toolbar = createToolbar({
  store, columns,
  onScan: () => api("/api/scan", {}).then(store.setSnapshot, failed),
  onExport: () => api("/api/export").then((r) => { toast("Saved " + r.file); return act({ "do": "exports" }); }, failed),
});
// The server rescans shortly after ending a process; poll once that scan
// has had time to finish.
const endDialog = createEndDialog({
  store, scan: toolbar.scan,
  onEnd: (pid) => act({ "do": "kill", "pid": pid }, "Process ended").then(() => { setTimeout(() => { live.poll(); }, 1500); }),
});
createPause(store);
const table = createTable({
  store, ...rowExtras, columns, details: createDetails(), menu: createRowMenu(), endDialog, act, scan: toolbar.scan,
});
bindCellClicks({ act, askEnd: endDialog.ask });

const reveal = (proto, port, pid) => {
  if (!table.reveal(proto, port, pid)) toast("PID " + pid + " no longer listens on " + proto + " port " + port + ".", true);
};
why.bindCheck((port, proto) =>
  api("/api/why?port=" + encodeURIComponent(port) + "&proto=" + encodeURIComponent(proto)));
why.bindJump(reveal);

alerts.bindMarkRead(() => alerts.markRead(store.snapshot()));
alerts.bindSound((on) => { store.setSettings({ alertSound: on }); });
alerts.bindNotify((on) => (on ? notify.ask() : Promise.resolve(false)).then((ok) => {
  if (on && !ok) toast(notify.REFUSED, true);
  store.setSettings({ notify: on && ok });
  return settings().notify;
}));
alerts.bindReveal((proto, port, pid) => { openTab("local"); reveal(proto, port, pid); });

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
