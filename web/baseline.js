// The baseline: the listeners the user has marked as known, by protocol,
// port and program name (a process ID changes at every restart). Rows
// outside it get a "new" badge; the server writes the new-listener event of
// one inside it as quiet.
import { byId, setText, setClass, toast } from "./dom.js";

const lower = (s) => String(s || "").toLowerCase();

// Whether a row is in the baseline; an entry without a program covers any.
export function known(baseline, row) {
  return (baseline || []).some((b) => b.proto === row.proto && b.port === row.port &&
    (!b.process || lower(b.process) === lower(row.process)));
}

// Every listener of the snapshot, once each.
export function baselineOf(rows) {
  const seen = new Set();
  const out = [];
  for (const r of rows || []) {
    const k = r.proto + " " + r.port + " " + lower(r.process);
    if (seen.has(k)) continue;
    seen.add(k);
    out.push({ proto: r.proto, port: r.port, process: r.process || "" });
  }
  return out;
}

// With no baseline every row would be new: nothing is marked then.
export function badge(baseline, row) {
  if (!baseline || !baseline.length || known(baseline, row)) return "";
  return '<span class="tag new" title="Not in the baseline of known listeners">new</span>';
}

export function filter(getBaseline) {
  return {
    id: "notBaseline",
    label: "Not in baseline",
    passes: (row) => { const b = getBaseline(); return !b || !b.length || !known(b, row); },
  };
}

function showBaseline(baseline) {
  const n = (baseline || []).length;
  setText(byId("baselineInfo"), n ? "Baseline: " + n + " known listener" + (n === 1 ? "" : "s") : "No baseline");
  setClass(byId("forgetBaseline"), "hidden", n === 0);
}

// The line about the baseline in the Alerts tab, "Mark all as known" (every
// listener of the newest snapshot) and "Forget baseline".
export function createBaselineControls(store) {
  store.subscribe((changed) => {
    if (changed.has("record") || changed.has("baseline")) showBaseline(store.settings().baseline);
  });
  byId("markKnown").addEventListener("click", () => {
    const listeners = baselineOf(store.snapshot().rows);
    store.setSettings({ baseline: listeners });
    toast("Marked " + listeners.length + " listeners as known");
  });
  byId("forgetBaseline").addEventListener("click", () => { store.setSettings({ baseline: [] }); });
}
