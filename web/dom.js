// What every view of the page builds with: element lookup, the escape rule,
// the keyed list, small writers that touch an element only on a change, the
// toast and copying to the clipboard.

export function byId(id) { return document.getElementById(id); }

// Server text reaches the page by one of two paths, never both:
// - as markup: the table cells, the alert list and the remote results are
//   built as text by the *Cells functions and KeyedList, and every server
//   value in them passes through esc() once (attribute values included);
// - as text: counters, banner, toast, dialog, status line and the remote
//   heading are set through textContent with the raw value, unescaped.
const ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
export function esc(s) {
  if (s === undefined || s === null) return "";
  return String(s).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// A path, an address or a link as markup: escaped as esc() does, with a
// line-break opportunity after each backslash, slash, dot and colon, the
// only places where such text wraps (esc() writes none of them inside an
// entity).
export function escPath(s) {
  return esc(s).replace(/[\\/.:]/g, "$&<wbr>");
}

export function setText(el, t) {
  t = String(t);
  if (el.textContent !== t) el.textContent = t;
}

export function setClass(el, cls, on) {
  if (el.classList.contains(cls) !== on) el.classList.toggle(cls, on);
}

let toastTimer = null;
export function toast(msg, err) {
  const t = byId("toast");
  t.textContent = msg;
  t.className = "toast" + (err ? " err" : "");
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { t.className = "toast hidden"; }, 4500);
}

// Puts text on the clipboard and says "Copied <what>"; without a clipboard
// nothing is said.
export function copyText(text, what) {
  try {
    navigator.clipboard.writeText(text).then(() => { toast("Copied " + what); }, () => {});
  } catch (e) {
    // No clipboard: nothing to tell.
  }
}

// ---- keyed lists --------------------------------------------------------
// The tables and the alert list keep one element per key and change only
// what differs: a poll never replaces what the user is selecting, pointing
// at or has focused, and identical data touches no element at all.
//
// items: [{ key, cls (raw text), cells: [markup, ...] }] in display order.
// The list keeps, per key, the element and the markup it last set.
export class KeyedList {
  constructor(box, tag, cellTag, cellCls) {
    this.box = box;
    this.tag = tag;
    this.cellTag = cellTag;
    this.cellCls = cellCls;
    this.byKey = new Map();
  }

  // Classes are kept raw and escaped here, where they become markup.
  openTag(tag, cls) {
    return "<" + tag + (cls ? ' class="' + esc(cls) + '"' : "") + ">";
  }

  // The element shown for a key.
  element(key) { return this.byKey.get(key).el; }

  sync(items) {
    const seen = new Set();
    const fresh = [];
    for (const it of items) {
      seen.add(it.key);
      const e = this.byKey.get(it.key);
      if (!e) {
        const made = { key: it.key, el: null, cls: it.cls, cells: it.cells };
        this.byKey.set(it.key, made);
        fresh.push(made);
        continue;
      }
      if (e.cls !== it.cls) {
        e.el.className = it.cls;
        e.cls = it.cls;
      }
      for (let i = 0; i < it.cells.length; i++) {
        if (e.cells[i] !== it.cells[i]) e.el.children[i].innerHTML = it.cells[i];
      }
      e.cells = it.cells;
    }
    this.byKey.forEach((e, k) => {
      if (!seen.has(k)) {
        if (e.el) e.el.remove();
        this.byKey.delete(k);
      }
    });
    if (fresh.length) {
      // New elements come from one parse of their markup.
      const html = fresh.map((e) =>
        this.openTag(this.tag, e.cls) + e.cells.map((c, i) =>
          this.openTag(this.cellTag, this.cellCls[i]) + c + "</" + this.cellTag + ">").join("") +
        "</" + this.tag + ">").join("");
      // Parsed in an element of this document, of the list's own kind, so
      // the new elements need no adoption when they move in.
      const made = document.createElement(this.box.tagName);
      made.innerHTML = html;
      const els = Array.prototype.slice.call(made.children);
      for (let j = 0; j < fresh.length; j++) {
        fresh[j].el = els[j];
        els[j].kvKey = fresh[j].key;
      }
    }
    this.order(items);
  }

  // The key of an element the list made (undefined for any other).
  keyOf(el) { return el ? el.kvKey : undefined; }

  // Moves elements only where the order differs from the wanted one. A
  // moved element leaves the document for a moment, which would drop the
  // keyboard focus and the text selection inside it to the page; both are
  // put back where they were.
  order(items) {
    const box = this.box;
    let at = box.firstElementChild;
    let kept = null;
    for (const it of items) {
      const el = this.byKey.get(it.key).el;
      if (el === at) {
        at = at.nextElementSibling;
        continue;
      }
      if (!kept) kept = keepFocus(box);
      box.insertBefore(el, at);
    }
    if (kept) kept();
  }
}

// Notes the focus and the text selection inside box; the function returned
// puts them back if moving elements dropped them.
function keepFocus(box) {
  const active = document.activeElement;
  const inside = active && active !== box && box.contains(active) ? active : null;
  const sel = document.getSelection();
  const range = sel && sel.rangeCount && box.contains(sel.anchorNode) ?
    [sel.anchorNode, sel.anchorOffset, sel.focusNode, sel.focusOffset] : null;
  return () => {
    if (inside && document.activeElement !== inside && document.contains(inside)) inside.focus({ preventScroll: true });
    if (range && document.contains(range[0]) && document.contains(range[2])) {
      const now = document.getSelection();
      if (now.anchorNode !== range[0] || now.anchorOffset !== range[1]) now.setBaseAndExtent(...range);
    }
  };
}
