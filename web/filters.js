// Which rows of the ports table show: the filters saved with the settings
// (system ports, web apps, UDP), this page's own (the search box, "Open to
// the network"), the filters other parts of the page add, shown as check
// boxes beside the table's own, and the row a jump has pinned.
import { byId, esc } from "./dom.js";

// Check box and setting of each saved filter.
const SAVED_FILTERS = [["fSys", "hideSystem"], ["fWeb", "webOnly"], ["fUdp", "showUdp"]];

// Typing settles this long before the table filters.
const SEARCH_SETTLE_MS = 120;

// extra: [{ id, label, passes(row) }], read at every render, switched on
// for this page only; onChange(): the rows shown should be looked at again
// for a filter of this page (a saved one changes the store instead).
export function createFilters({ store, extra, onChange }) {
  // The row a "Check a port" card jumped to stays shown whatever the
  // filters say, until the user changes them.
  let pinned = null;
  let extraOn = [];
  let searchTimer = null;

  store.subscribe((changed) => {
    if (!changed.has("record")) return;
    const settings = store.settings();
    for (const [id, name] of SAVED_FILTERS) byId(id).checked = !!settings[name];
  });
  for (const [id, name] of SAVED_FILTERS) {
    byId(id).addEventListener("change", () => {
      pinned = null;
      store.setSettings({ [name]: byId(id).checked });
    });
  }

  const viewChanged = () => {
    pinned = null;
    onChange();
  };
  byId("fNet").addEventListener("change", viewChanged);
  // The other parts' filters apply as soon as they are switched.
  byId("rowFilters").addEventListener("change", viewChanged);
  byId("q").addEventListener("input", () => {
    pinned = null;
    clearTimeout(searchTimer);
    searchTimer = setTimeout(() => { searchTimer = null; onChange(); }, SEARCH_SETTLE_MS);
  });
  // Leaving the box for the rows applies what was typed at once, so the
  // arrow lands on a row the search shows.
  byId("q").addEventListener("keydown", (ev) => {
    if ((ev.key === "ArrowDown" || ev.key === "Escape") && searchTimer !== null) {
      clearTimeout(searchTimer);
      searchTimer = null;
      onChange();
    }
  });

  return {
    pin(key) { pinned = key; },

    // The other parts' check boxes, made again only when their list changed.
    showExtra() {
      const box = byId("rowFilters");
      const ids = extra.map((f) => f.id).join("\n");
      if (box.getAttribute("data-ids") !== ids) {
        box.setAttribute("data-ids", ids);
        const was = new Set(extraOn.map((f) => f.id));
        box.innerHTML = extra.map((f) => '<label class="chk"><input type="checkbox" data-rowfilter="' + esc(f.id) + '"' +
          (was.has(f.id) ? " checked" : "") + "> " + esc(f.label) + "</label>").join("");
      }
      extraOn = extra.filter((f) => {
        const el = box.querySelector('input[data-rowfilter="' + CSS.escape(f.id) + '"]');
        return el && el.checked;
      });
    },

    // The test of one pass over the table: (row, key) => shown, where row
    // is { r, hay } of the row set.
    test() {
      const query = byId("q").value.trim().toLowerCase();
      const settings = store.settings();
      const networkOnly = byId("fNet").checked;
      return (row, key) => {
        if (key === pinned) return true;
        const r = row.r;
        if (settings.hideSystem && r.system) return false;
        if (!settings.showUdp && r.proto === "UDP") return false;
        if (settings.webOnly && !r.url) return false;
        if (networkOnly && r.exposure !== "all" && r.exposure !== "network") return false;
        for (const f of extraOn) if (!f.passes(r)) return false;
        return !query || row.hay.indexOf(query) >= 0;
      };
    },
  };
}
