// What the user can do with one row of the ports table: open its details,
// open its menu (copy, open, show in folder, the other parts' actions, End),
// copy it as a line of text, end its process.
import { copyText, toast } from "./dom.js";
import { isWebUrl } from "./cells.js";
import { fieldsOf, headingOf, rowText, maskKey, SELF_TIP } from "./row_cells.js";

// rows: the table's row set; element(key): the row's element; actions: the
// other parts' functions (row) => [{ label, title, run() }], read at every
// opening; details, menu: the details pane and the row menu; act(body):
// asks the server to act; askEnd(button): opens the End dialog.
export function createRowActions({ rows, element, actions, details, menu, act, askEnd }) {
  function showDetails(k) {
    const row = rows.get(k);
    if (!row || row.gone) return;
    details.open(k, row.r, headingOf(row.r), fieldsOf(row.r));
  }

  function endButton(k) {
    const el = element(k);
    return el ? el.querySelector("button[data-kill]") : null;
  }

  // Kelvorn's own row answers Delete with the reason it offers no End.
  function end(k) {
    const b = endButton(k);
    if (b) askEnd(b);
    else if (rows.get(k) && rows.get(k).self) toast(SELF_TIP, true);
  }

  function text(k) { return rowText(rows.get(k).r); }

  function menuItems(k) {
    const r = rows.get(k).r;
    const items = [{ label: "Details", run: () => { showDetails(k); } }, "-",
                   { label: "Copy row", run: () => { copyText(text(k), "row"); } },
                   { label: "Copy PID", run: () => { copyText(String(r.pid), "PID " + r.pid); } }];
    if (r.cmdline) items.push({ label: "Copy command line", run: () => { copyText(maskKey(r.cmdline), "command line"); } });
    if (r.path) items.push({ label: "Copy path", run: () => { copyText(r.path, r.path); } });
    if (r.url) items.push({ label: "Copy link", run: () => { copyText(r.url, r.url); } });
    const own = [];
    if (isWebUrl(r.url)) own.push({ label: "Open", title: "Open in Chrome", run: () => { act({ "do": "open", "url": r.url }); } });
    if (r.path) own.push({ label: "Show in folder", run: () => { act({ "do": "folder", "path": r.path }); } });
    if (own.length) items.push("-", ...own);
    const others = [];
    for (const f of actions) {
      for (const a of (f(r) || [])) others.push({ label: a.label, title: a.title, checked: a.checked, run: () => a.run() });
    }
    if (others.length) items.push("-", ...others);
    if (endButton(k)) items.push("-", { label: "End process", danger: true, run: () => { end(k); } });
    else if (rows.get(k).self) items.push("-", { label: "End process", disabled: true, title: SELF_TIP, run: () => {} });
    return items;
  }

  return {
    showDetails,
    end,
    text,
    openMenu(k, x, y) { menu.open(menuItems(k), x, y); },
    // The open pane follows its row into each render; a row that has gone
    // leaves the pane saying so.
    refreshDetails() {
      const k = details.key();
      if (k === null) return;
      const row = rows.get(k);
      if (!row || row.gone) details.update(null);
      else details.update(row.r, headingOf(row.r), fieldsOf(row.r));
    },
  };
}
