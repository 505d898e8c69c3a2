// The menu a row opens on right-click, the Menu key or Shift+F10: a list of
// buttons at the pointer (or under the row), walked with the arrow keys.
// Closing it gives the focus back to where it was.
import { byId, esc } from "./dom.js";

export function createRowMenu() {
  const menu = byId("rowMenu");
  let back = null;   // element that had the focus when the menu opened
  let entries = [];

  const isOpen = () => !menu.classList.contains("hidden");

  // True when the menu was open.
  function close() {
    if (!isOpen()) return false;
    menu.classList.add("hidden");
    menu.textContent = "";
    entries = [];
    const b = back;
    back = null;
    if (b && b.focus && document.contains(b)) b.focus({ preventScroll: true });
    return true;
  }

  menu.addEventListener("click", (ev) => {
    const b = ev.target.closest ? ev.target.closest("button[data-i]") : null;
    if (!b) return;
    const it = entries[Number(b.getAttribute("data-i"))];
    if (it && it.disabled) return;
    close();
    if (it) it.run();
  });
  menu.addEventListener("keydown", (ev) => {
    const items = Array.from(menu.querySelectorAll("button"));
    const at = items.indexOf(document.activeElement);
    let to = -1;
    if (ev.key === "ArrowDown") to = (at + 1) % items.length;
    else if (ev.key === "ArrowUp") to = (at - 1 + items.length) % items.length;
    else if (ev.key === "Home") to = 0;
    else if (ev.key === "End") to = items.length - 1;
    else if (ev.key === "Tab") {
      ev.preventDefault();
      close();
      return;
    } else return;
    ev.preventDefault();
    if (items[to]) items[to].focus();
  });
  document.addEventListener("mousedown", (ev) => {
    if (isOpen() && !menu.contains(ev.target)) close();
  }, true);

  return {
    // items: [{ label, title, danger, disabled, checked, run() } or "-" for
    // a rule]; x, y: where, in the window. A disabled item stays in reach of
    // the keys, so its title can say why; checked (true or false) makes the
    // item one of a set, marked when true.
    open(items, x, y) {
      if (!isOpen()) back = document.activeElement;
      entries = items.filter((it) => it !== "-");
      let n = 0;
      menu.innerHTML = items.map((it) => it === "-" ? '<div class="rule" role="separator"></div>'
        : '<button role="' + (it.checked === undefined ? "menuitem" : 'menuitemradio" aria-checked="' + !!it.checked) +
          '" data-i="' + (n++) + '"' + (it.title ? ' title="' + esc(it.title) + '"' : "") +
          (it.disabled ? ' aria-disabled="true"' : "") +
          (it.danger ? ' class="danger-text"' : "") + ">" + esc(it.label) + "</button>").join("");
      menu.classList.remove("hidden");
      // Kept inside the window.
      const width = menu.offsetWidth;
      const height = menu.offsetHeight;
      menu.style.left = Math.max(4, Math.min(x, window.innerWidth - width - 4)) + "px";
      menu.style.top = Math.max(4, Math.min(y, window.innerHeight - height - 4)) + "px";
      const first = menu.querySelector("button");
      if (first) first.focus();
    },
    isOpen,
    close,
  };
}
