// The ports table's columns: their widths, the ones the user hid, the drag
// that resizes one and the menu that hides or shows them. Rows are grids of
// one shared template, so the template is the only thing that sizes them.
// The user's choice is kept in this browser profile and can be reset.
import { byId } from "./dom.js";

const STORAGE_KEY = "kv.columns";

// Track of each column as the page ships it. The protocol column is sized
// to the widest address shown (see fitAddresses); the program column takes
// what is left, so the command line and path use a wide window.
const COLUMNS = [
  { name: "Health", track: "84px" },
  { name: "Port", track: "72px", fixed: true },
  { name: "Proto", track: "", fixed: true },
  { name: "App / process", track: "minmax(116px, 1.6fr)", fixed: true },
  { name: "Service", track: "minmax(80px, .55fr)" },
  { name: "Page title / details", track: "minmax(80px, 1fr)" },
  { name: "Response", track: "100px" },
  { name: "Link", track: "minmax(60px, .6fr)" },
  { name: "Actions", track: "224px" },
];
const MIN_WIDTH = 48;

export function createColumns() {
  let widths = {};      // column index -> px the user dragged it to
  let hidden = new Set();
  let addrWidth = 124;  // px the widest address of the rows shown needs
  let hideStyle = null;
  let measured = "";
  let measureBox = null;
  let lastCells = [];

  function load() {
    try {
      const v = JSON.parse(localStorage.getItem(STORAGE_KEY) || "{}");
      widths = v && typeof v.widths === "object" && v.widths ? v.widths : {};
      hidden = new Set(Array.isArray(v.hidden) ? v.hidden.filter((i) => COLUMNS[i] && !COLUMNS[i].fixed) : []);
    } catch (e) {
      widths = {};
      hidden = new Set();
    }
  }

  function save() {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify({ widths, hidden: Array.from(hidden) }));
    } catch (e) { /* this page only */ }
  }

  function trackOf(i) {
    if (widths[i] > 0) return Math.round(widths[i]) + "px";
    if (i === 2) return addrWidth + "px";
    return COLUMNS[i].track;
  }

  function apply() {
    const tbl = byId("tbl");
    const tracks = [];
    const rules = [];
    COLUMNS.forEach((c, i) => {
      if (hidden.has(i)) rules.push("#tbl tr > :nth-child(" + (i + 1) + ")");
      else tracks.push(trackOf(i));
    });
    const cols = tracks.join(" ");
    if (tbl.style.getPropertyValue("--cols") !== cols) tbl.style.setProperty("--cols", cols);
    if (!hideStyle) {
      hideStyle = document.createElement("style");
      document.head.appendChild(hideStyle);
    }
    const css = rules.length ? rules.join(", ") + " { display: none; }" : "";
    if (hideStyle.textContent !== css) hideStyle.textContent = css;
    document.querySelectorAll("#colMenu input[data-col]").forEach((box) => {
      box.checked = !hidden.has(Number(box.getAttribute("data-col")));
    });
  }

  // ---- the address column fits its widest address ------------------------

  // cells: the markup of the protocol cells shown. Each distinct one is laid
  // out once, off screen, with the cell's own rules, and the column takes
  // the widest, so an address and its badge are never cut. Past 240 px (a
  // long IPv6 address) the cell wraps between address and badge instead.
  function fitAddresses(cells) {
    lastCells = cells;
    const distinct = Array.from(new Set(cells)).sort();
    const compact = document.body.classList.contains("compact");
    const id = compact + "\n" + distinct.join("\n");
    if (id === measured) return;
    measured = id;
    if (!measureBox) {
      measureBox = document.createElement("div");
      measureBox.className = "measurebox";
      measureBox.setAttribute("aria-hidden", "true");
      document.body.appendChild(measureBox);
    }
    measureBox.innerHTML = distinct.map((c) => '<div class="cellmeasure">' + c + "</div>").join("");
    let w = 0;
    for (const el of measureBox.children) w = Math.max(w, el.getBoundingClientRect().width);
    measureBox.textContent = "";
    addrWidth = Math.min(240, Math.max(96, Math.ceil(w) + 2));
    apply();
  }

  // ---- the drag on a header's right edge ----------------------------------

  function bindResize() {
    document.querySelectorAll("#tbl thead th").forEach((th, i) => {
      if (i === COLUMNS.length - 1) return;
      const grip = document.createElement("span");
      grip.className = "grip";
      grip.setAttribute("aria-hidden", "true");
      grip.title = "Drag to resize; double-click for the default width";
      th.appendChild(grip);
      grip.addEventListener("click", (ev) => { ev.stopPropagation(); });
      grip.addEventListener("dblclick", (ev) => {
        ev.stopPropagation();
        delete widths[i];
        save();
        apply();
      });
      grip.addEventListener("pointerdown", (ev) => {
        ev.preventDefault();
        ev.stopPropagation();
        grip.setPointerCapture(ev.pointerId);
        const start = ev.clientX;
        const from = th.getBoundingClientRect().width;
        const move = (e) => {
          widths[i] = Math.max(MIN_WIDTH, from + e.clientX - start);
          apply();
        };
        const up = () => {
          grip.removeEventListener("pointermove", move);
          grip.removeEventListener("pointerup", up);
          grip.removeEventListener("pointercancel", up);
          save();
        };
        grip.addEventListener("pointermove", move);
        grip.addEventListener("pointerup", up);
        grip.addEventListener("pointercancel", up);
      });
    });
  }

  // ---- the column menu ----------------------------------------------------

  function bindMenu() {
    const btn = byId("colBtn");
    const menu = byId("colMenu");
    menu.innerHTML = COLUMNS.map((c, i) => c.fixed ? "" :
      '<label class="chk"><input type="checkbox" data-col="' + i + '"> ' + c.name + "</label>").join("") +
      '<button id="colReset" class="mini">Reset columns</button>';
    const show = (on) => {
      menu.classList.toggle("hidden", !on);
      btn.setAttribute("aria-expanded", on ? "true" : "false");
    };
    btn.addEventListener("click", (ev) => {
      ev.stopPropagation();
      show(menu.classList.contains("hidden"));
      if (!menu.classList.contains("hidden")) menu.querySelector("input").focus();
    });
    menu.addEventListener("change", (ev) => {
      const i = Number(ev.target.getAttribute("data-col"));
      if (ev.target.checked) hidden.delete(i);
      else hidden.add(i);
      save();
      apply();
    });
    byId("colReset").addEventListener("click", () => {
      widths = {};
      hidden = new Set();
      try { localStorage.removeItem(STORAGE_KEY); } catch (e) { /* this page only */ }
      apply();
    });
    menu.addEventListener("keydown", (ev) => {
      if (ev.key === "Escape") {
        ev.stopPropagation();
        show(false);
        btn.focus();
      }
    });
    document.addEventListener("click", (ev) => {
      if (!menu.classList.contains("hidden") && !menu.contains(ev.target)) show(false);
    });
  }

  load();
  bindResize();
  bindMenu();
  apply();

  return {
    fitAddresses,
    // The density changed: the same cells need another width.
    refitAddresses() { fitAddresses(lastCells); },
    // True when the column menu was open and is closed now.
    closeMenu() {
      const menu = byId("colMenu");
      if (menu.classList.contains("hidden")) return false;
      menu.classList.add("hidden");
      byId("colBtn").setAttribute("aria-expanded", "false");
      return true;
    },
  };
}
