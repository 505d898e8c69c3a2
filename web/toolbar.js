// The toolbar's commands: the refresh pace, "Scan now", the CSV export,
// printing, and compact rows (a choice of this browser profile).
import { byId } from "./dom.js";

// Compact rows are kept beside the read mark rather than in the server's
// settings.
const COMPACT_KEY = "kv.compact";

function applyCompact(on) { document.body.classList.toggle("compact", on); }

// onScan() returns the scan's promise, and the button waits for it;
// onExport(): the CSV export was asked for; columns: the column layout,
// which fits the addresses again when the density changes.
export function createToolbar({ store, columns, onScan, onExport }) {
  const refresh = byId("refresh");
  const scanBtn = byId("scanBtn");

  store.subscribe((changed) => {
    if (changed.has("record")) refresh.value = String(store.settings().refreshSec);
  });
  refresh.addEventListener("change", () => { store.setSettings({ refreshSec: Number(refresh.value) }); });

  scanBtn.addEventListener("click", () => {
    scanBtn.disabled = true;
    scanBtn.textContent = "Scanning...";
    onScan().then(() => {
      scanBtn.disabled = false;
      scanBtn.textContent = "Scan now";
    });
  });

  byId("csvBtn").addEventListener("click", () => { onExport(); });
  byId("printBtn").addEventListener("click", () => { window.print(); });

  let compact = false;
  try { compact = localStorage.getItem(COMPACT_KEY) === "1"; } catch (e) { compact = false; }
  byId("fCompact").checked = compact;
  applyCompact(compact);
  byId("fCompact").addEventListener("change", () => {
    const on = byId("fCompact").checked;
    applyCompact(on);
    columns.refitAddresses();
    try { localStorage.setItem(COMPACT_KEY, on ? "1" : "0"); } catch (e) { /* this page only */ }
  });

  return {
    // Scans as the button does, unless a scan is under way.
    scan() { if (!scanBtn.disabled) scanBtn.click(); },
  };
}
