// Pause: while paused the table and the counters keep the snapshot they
// showed (the store holds it back); scans, alerts and notifications go on,
// and the button counts the rows that came, went or changed health since.
import { byId, setText, setClass } from "./dom.js";
import { rowKey } from "./row_cells.js";

function rowsOf(s) { return (s && s.rows) || []; }

function changesSince(a, b) {
  const before = new Map();
  for (const r of rowsOf(a)) before.set(rowKey(r), r);
  let n = 0;
  const seen = new Set();
  for (const r of rowsOf(b)) {
    const k = rowKey(r);
    seen.add(k);
    const o = before.get(k);
    if (!o || o.health !== r.health) n++;
  }
  before.forEach((r, k) => { if (!seen.has(k)) n++; });
  return n;
}

export function createPause(store) {
  const btn = byId("pauseBtn");

  function show() {
    const paused = store.paused();
    let text = "Pause";
    if (paused) {
      const shown = store.shown();
      const newest = store.snapshot();
      const n = newest !== shown ? changesSince(shown, newest) : 0;
      text = "Paused \u00b7 " + (n === 1 ? "1 change" : n + " changes");
    }
    setText(btn, text);
    btn.setAttribute("aria-pressed", paused ? "true" : "false");
    setClass(btn, "paused", paused);
  }

  btn.addEventListener("click", () => { store.togglePause(); });
  store.subscribe((changed) => {
    if (changed.has("paused") || (changed.has("snapshot") && store.paused())) show();
  });
}
