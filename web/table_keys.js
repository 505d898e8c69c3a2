// The ports table from the keyboard and the pointer: one selected row, its
// key kept in the store across rescans, sorting and filtering; the arrow keys,
// Home/End and Page Up/Down move it, Enter opens its details, Delete ends
// its process, the Menu key or Shift+F10 opens its menu, Ctrl+C copies it.
// Page-wide keys: F5 scans, "/" goes to the search box, Space pauses,
// Escape closes what is open, innermost first.
import { byId, copyText } from "./dom.js";

const MOVES = { ArrowDown: "down", ArrowUp: "up", Home: "home", End: "end", PageDown: "pgdn", PageUp: "pgup" };

function isField(el) {
  return !!el && (el.tagName === "INPUT" || el.tagName === "SELECT" || el.tagName === "TEXTAREA" || el.isContentEditable);
}

function tbody() { return document.querySelector("#tbl tbody"); }

// store: holds the selected row's key; list: the table's KeyedList;
// selectable(key); onOpen(key), onEnd(key), onMenu(key, x, y): the row's
// details, End and menu; rowText(key); onScan(), onPause(); onEscape()
// (true when it closed something); dialogOpen().
export function createTableKeys({ store, list, selectable, onOpen, onEnd, onMenu, rowText, onScan, onPause,
                                  onEscape, dialogOpen }) {
  let selEl = null;    // element carrying aria-selected
  let tabEl = null;    // the one row Tab reaches

  function rowOf(node) {
    const tr = node && node.closest ? node.closest("#tbl tbody tr") : null;
    return tr && list.keyOf(tr) !== undefined ? tr : null;
  }

  // Selects a row; with focus, the row takes the keyboard focus too.
  function select(key, focus) {
    if (key !== null && !selectable(key)) return;
    store.select(key);
    sync();
    if (focus && selEl) {
      selEl.focus({ preventScroll: true });
      selEl.scrollIntoView({ block: "nearest" });
    }
  }

  // After each render: the selected row carries the mark and is the row Tab
  // reaches (the first shown row when none is). Touches nothing when all is
  // in place already.
  function sync() {
    if (store.selected() !== null && !selectable(store.selected())) store.select(null);
    const selKey = store.selected();
    const el = selKey !== null ? list.element(selKey) : null;
    if (el !== selEl) {
      if (selEl) selEl.removeAttribute("aria-selected");
      if (el) el.setAttribute("aria-selected", "true");
      selEl = el;
    }
    let tab = el && !el.hidden ? el : null;
    if (!tab) {
      for (let tr = tbody().firstElementChild; tr; tr = tr.nextElementSibling) {
        if (!tr.hidden && selectable(list.keyOf(tr))) { tab = tr; break; }
      }
    }
    if (tab !== tabEl) {
      if (tabEl && document.contains(tabEl)) tabEl.removeAttribute("tabindex");
      if (tab) tab.tabIndex = 0;
      tabEl = tab;
    }
  }

  // The selected row leaves: the selection, and the focus if it was there,
  // go to the row that takes its place.
  function leaving(key, nextKey) {
    if (key !== store.selected()) return;
    const had = selEl && selEl.contains(document.activeElement);
    store.select(nextKey);
    sync();
    if (had && selEl) selEl.focus({ preventScroll: true });
  }

  function shownRows() {
    const out = [];
    for (let tr = tbody().firstElementChild; tr; tr = tr.nextElementSibling) {
      if (!tr.hidden && selectable(list.keyOf(tr))) out.push(tr);
    }
    return out;
  }

  function move(tr, how) {
    const rows = shownRows();
    if (!rows.length) return;
    let at = rows.indexOf(tr);
    const page = Math.max(1, Math.floor(byId("tbl").parentElement.clientHeight / Math.max(1, (tr || rows[0]).offsetHeight)) - 1);
    if (how === "down") at = at < 0 ? 0 : Math.min(rows.length - 1, at + 1);
    else if (how === "up") at = at < 0 ? 0 : Math.max(0, at - 1);
    else if (how === "home") at = 0;
    else if (how === "end") at = rows.length - 1;
    else if (how === "pgdn") at = Math.min(rows.length - 1, Math.max(0, at) + page);
    else if (how === "pgup") at = Math.max(0, at - page);
    select(list.keyOf(rows[at]), true);
  }

  function menuAt(tr) {
    const r = tr.getBoundingClientRect();
    onMenu(list.keyOf(tr), r.left + 60, r.top + Math.min(r.height, 28));
  }

  function onRowKey(ev) {
    const tr = rowOf(ev.target);
    if (!tr || ev.target !== tr || ev.altKey || ev.ctrlKey || ev.metaKey) return;
    const key = list.keyOf(tr);
    if (MOVES[ev.key] && !ev.shiftKey) {
      ev.preventDefault();
      move(tr, MOVES[ev.key]);
    } else if (ev.key === "Enter") {
      ev.preventDefault();
      select(key, false);
      onOpen(key);
    } else if (ev.key === "Delete") {
      ev.preventDefault();
      select(key, false);
      onEnd(key);
    } else if (ev.key === "ContextMenu" || (ev.key === "F10" && ev.shiftKey)) {
      ev.preventDefault();
      select(key, false);
      menuAt(tr);
    }
  }

  function onPageKey(ev) {
    const active = document.activeElement;
    if (ev.key === "F5" && !ev.ctrlKey && !ev.metaKey && !ev.altKey) {
      // F5 scans; Ctrl+F5 still reloads the page.
      ev.preventDefault();
      onScan();
    } else if (ev.key === "Escape") {
      if (onEscape()) ev.preventDefault();
      else if (active === byId("q")) toTable();
    } else if (ev.key === "ArrowDown" && active === byId("q") && !ev.altKey && !ev.ctrlKey) {
      // From the search box the arrow goes on to the rows it found.
      ev.preventDefault();
      toTable();
    } else if (ev.ctrlKey || ev.metaKey || ev.altKey || isField(active) || dialogOpen()) {
      if ((ev.ctrlKey || ev.metaKey) && !ev.altKey && !ev.shiftKey && (ev.key === "c" || ev.key === "C") &&
          !isField(active) && !dialogOpen()) copySelected(ev);
    } else if (ev.key === "/") {
      ev.preventDefault();
      byId("q").focus();
      byId("q").select();
    } else if (ev.key === " " && (active === document.body || active === null || rowOf(active) === active)) {
      // Space keeps its own meaning on buttons, links and fields.
      ev.preventDefault();
      onPause();
    }
  }

  // The selected row takes the focus, or the first row shown when the
  // selected one is filtered out.
  function toTable() {
    const selKey = store.selected();
    const el = selKey !== null ? list.element(selKey) : null;
    if (el && !el.hidden) {
      select(selKey, true);
      return;
    }
    const rows = shownRows();
    if (rows.length) select(list.keyOf(rows[0]), true);
  }

  // Ctrl+C with no text selected copies the selected row as tab-separated
  // text; selected text copies as usual.
  function copySelected(ev) {
    const sel = document.getSelection();
    if (sel && sel.toString() !== "") return;
    if (store.selected() === null) return;
    ev.preventDefault();
    copyText(rowText(store.selected()), "row");
  }

  const body = tbody();
  body.addEventListener("keydown", onRowKey);
  document.addEventListener("keydown", onPageKey);
  body.addEventListener("click", (ev) => {
    const tr = rowOf(ev.target);
    if (!tr) return;
    const key = list.keyOf(tr);
    if (!selectable(key)) return;
    // A click on a button or link acts and selects; on the row it also
    // takes the focus, unless the user is selecting text.
    const onControl = ev.target.closest("button, a, input, select");
    const sel = document.getSelection();
    select(key, !onControl && !(sel && sel.toString() !== ""));
  });
  body.addEventListener("dblclick", (ev) => {
    const tr = rowOf(ev.target);
    if (!tr || ev.target.closest("button, a")) return;
    const key = list.keyOf(tr);
    if (!selectable(key)) return;
    select(key, false);
    onOpen(key);
  });
  body.addEventListener("contextmenu", (ev) => {
    const tr = rowOf(ev.target);
    if (!tr) return;
    const key = list.keyOf(tr);
    if (!selectable(key)) return;
    // Over a link or selected text the browser's own menu stays.
    const sel = document.getSelection();
    if (ev.target.closest("a") || (sel && sel.toString() !== "")) return;
    ev.preventDefault();
    select(key, true);
    if (ev.clientX === 0 && ev.clientY === 0) menuAt(tr);
    else onMenu(key, ev.clientX, ev.clientY);
  });

  return { select, sync, leaving, toTable };
}
