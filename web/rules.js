// Rules per port: Notify, Quiet or Ignore for a protocol and port, perhaps
// narrowed to one program. The server applies them as it writes events;
// the page offers them on each row, marks the rows they cover and lists
// them in the Alerts tab.
import { byId, esc, KeyedList, setText } from "./dom.js";

export const MODES = ["notify", "quiet", "ignore"];
const LABEL = { notify: "Notify", quiet: "Quiet", ignore: "Ignore" };
const MEANING = {
  notify: "tone, notification and unread count",
  quiet: "logged only: no tone, notification or unread count",
  ignore: "no events at all",
};

const lower = (s) => String(s || "").toLowerCase();

// The rule for a protocol, port and program: one that names the program
// wins over one that does not; null when none applies.
export function ruleFor(rules, proto, port, process) {
  let any = null;
  for (const r of rules || []) {
    if (r.proto !== proto || r.port !== port) continue;
    if (!r.process) any = any || r;
    else if (lower(r.process) === lower(process)) return r;
  }
  return any;
}

export function modeFor(rules, row) {
  const r = ruleFor(rules, row.proto, row.port, row.process);
  return r ? r.mode : "notify";
}

const sameTarget = (a, b) => a.proto === b.proto && a.port === b.port && lower(a.process) === lower(b.process);

// The rules with this one in place of any for the same protocol, port and
// program.
export function withRule(rules, rule) {
  return [...(rules || []).filter((r) => !sameTarget(r, rule)), rule];
}

export function withoutRule(rules, rule) {
  return (rules || []).filter((r) => !sameTarget(r, rule));
}

// A row's actions: the three modes for its port, and again for its program
// alone when the row names one; the one in force is checked (Notify for the
// port when no rule applies, as a Notify rule looks like no rule). add(rule)
// stores the rule; rules: the rules saved now.
export function actionsFor(row, add, rules) {
  const base = { proto: row.proto, port: row.port };
  const inForce = ruleFor(rules, row.proto, row.port, row.process) || { mode: "notify" };
  const checked = (mode, only) => inForce.mode === mode && !!inForce.process === only;
  const out = MODES.map((mode) => ({
    label: LABEL[mode],
    title: LABEL[mode] + " for " + row.proto + " port " + row.port + ": " + MEANING[mode],
    checked: checked(mode, false),
    run: () => add({ ...base, mode }),
  }));
  if (row.process) {
    for (const mode of MODES) {
      out.push({
        label: LABEL[mode] + " (" + row.process + " only)",
        title: LABEL[mode] + " for " + row.process + " on " + row.proto + " port " + row.port + ": " + MEANING[mode],
        checked: checked(mode, true),
        run: () => add({ ...base, mode, process: row.process }),
      });
    }
  }
  return out;
}

// Ignored and quiet rows are marked; a Notify rule looks like no rule.
export function badge(rules, row) {
  const mode = modeFor(rules, row);
  if (mode === "notify") return "";
  return '<span class="tag rule ' + mode + '" title="' + esc(MEANING[mode]) + '">' +
    (mode === "ignore" ? "ignored" : "quiet") + "</span>";
}

// ---- the list in the Alerts tab ------------------------------------------

// Shows the rules of the settings, above the events so no list of events
// stands between the user and them, and removes one on its button.
export function createRuleList(store) {
  const ruleList = new KeyedList(byId("rules"), "li", "span", ["r", "b"]);
  let shown = [];

  function show(rules) {
    shown = rules || [];
    const items = shown.map((r, i) => ({
      key: r.proto + " " + r.port + " " + lower(r.process) + " " + r.mode,
      cls: r.mode,
      cells: [
        esc(LABEL[r.mode] || r.mode) + ": " + esc(r.proto) + " port " + esc(r.port) +
          (r.process ? ", " + esc(r.process) + " only" : ", any program"),
        '<button class="ghost" data-rule="' + i + '" title="Remove this rule">Remove</button>',
      ],
    }));
    if (!items.length) items.push({ key: "", cls: "", cells: ["No rules: every port notifies. Add one from a row's actions.", ""] });
    ruleList.sync(items);
    setText(byId("ruleCount"), shown.length ? "(" + shown.length + ")" : "(none)");
  }

  store.subscribe((changed) => {
    if (changed.has("record") || changed.has("rules")) show(store.settings().rules);
  });
  byId("rules").addEventListener("click", (ev) => {
    const b = ev.target && ev.target.closest ? ev.target.closest("button[data-rule]") : null;
    if (!b) return;
    const r = shown[Number(b.getAttribute("data-rule"))];
    if (r) store.setSettings({ rules: withoutRule(store.settings().rules, r) });
  });
}
