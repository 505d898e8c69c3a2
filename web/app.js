// Kelvorn page: creates the state's owner (store) and the views, and wires
// them to each other, to the server (net) and to the live updates (live).
// Views read the store and ask it to change; what one part adds to another
// (a row's actions, badges and filters) is handed over here.
import { api, bindRefused } from "./net.js";
import { toast } from "./dom.js";
import { createStore } from "./store.js";
import { createLive } from "./live.js";
import { createAnnouncer } from "./announce.js";
import { createShell } from "./shell.js";
import { bindCellClicks } from "./cells.js";
import { createColumns } from "./columns.js";
import { createToolbar } from "./toolbar.js";
import { createEndDialog } from "./end_dialog.js";
import { createPause } from "./pause.js";
import { createDetails } from "./details.js";
import { createRowMenu } from "./row_menu.js";
import { createTable } from "./table.js";
import { createAlerts } from "./alerts.js";
import { createRemote } from "./remote.js";
import { createCheck } from "./why.js";
import * as rules from "./rules.js";
import * as baseline from "./baseline.js";

const failed = (e) => { toast(e.message, true); };
// Always settles normally, so whatever is chained after it runs either way.
const act = (body, okMsg) => api("/api/action", body).then(() => { if (okMsg) toast(okMsg); }, failed);

const store = createStore({ load: () => api("/api/settings"), save: (s) => api("/api/settings", s), failed });
const shell = createShell(store);
const live = createLive({
  refreshSec: () => store.settings().refreshSec,
  onSnapshot: (s) => { store.setSnapshot(s); announcer.scan(store.snapshot()); },
});
const announcer = createAnnouncer({ settings: store.settings, holdsLock: live.holdsLock, openAlerts: () => shell.openTab("alerts") });
store.subscribe((changed) => { if (changed.has("refreshSec")) live.schedule(); });
// A refused key will not start working: everything live stops, and the
// banner says what to do.
bindRefused(() => { live.stop(); shell.refused(); });

// What the port rules and the baseline add to each row of the ports table.
const settings = store.settings;
export const rowExtras = {
  actions: [(row) => rules.actionsFor(row, (rule) => store.setSettings({ rules: rules.withRule(settings().rules, rule) }),
                                      settings().rules)],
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
  closeOther: () => check.close(),
});
bindCellClicks({ act, askEnd: endDialog.ask });

const reveal = (proto, port, pid) => {
  if (!table.reveal(proto, port, pid)) toast("PID " + pid + " no longer listens on " + proto + " port " + port + ".", true);
};
const check = createCheck({
  ask: (port, proto) => api("/api/why?port=" + encodeURIComponent(port) + "&proto=" + encodeURIComponent(proto)),
  reveal,
  canEnd: table.canEnd,
  end: (proto, port, pid) => {
    if (!table.end(proto, port, pid)) toast("PID " + pid + " no longer listens on " + proto + " port " + port + ".", true);
  },
});
createAlerts({ store, onReveal: (proto, port, pid) => { shell.openTab("local"); reveal(proto, port, pid); } });
rules.createRuleList(store);
baseline.createBaselineControls(store);
createRemote({ store, scan: (host, ports) => api("/api/lan", { host, ports }) });

api("/api/info").then(store.setInfo).catch(() => {});
store.readSettings().then(() => live.start(), () => {});
