// The dialog that ends a process, and what follows "Process ended": every
// snapshot, paused or not, is asked until one tells whether the port stayed
// free or a watcher started the program again (see end_check.js); its
// toast replaces "Process ended". A snapshot that still sees the ended
// process waits for the next; after a few, the question is dropped.
import { byId, toast } from "./dom.js";
import { endVerdict, parentSentence } from "./end_check.js";

// A scan of this page's own asks again this long after an end, should the
// server's rescan have started too early to tell.
const RESCAN_MS = 6000;

// onEnd(pid): the user confirmed ending the process; scan(): scans as the
// toolbar's button does.
export function createEndDialog({ store, onEnd, scan }) {
  const dialog = byId("confirm");
  let asked = null;        // { proto, port, pid } of the open dialog
  let ending = null;       // { proto, port, pid, at, tries } after a confirm
  let endTimer = null;
  let focusBefore = null;  // where the focus goes back to

  function watch(snap) {
    if (!ending) return;
    const text = endVerdict(snap, ending);
    if (text) {
      ending = null;
      clearTimeout(endTimer);
      toast(text);
    } else if (snap && Number(snap.lastScan) - (Number(snap.scanMs) || 0) / 1000 >= ending.at && ++ending.tries >= 4) {
      ending = null;
      clearTimeout(endTimer);
    }
  }

  const isOpen = () => !dialog.classList.contains("hidden");

  // The dialog takes the focus and keeps Tab on its two buttons; focus goes
  // back to where it was when it closes.
  function open() {
    focusBefore = document.activeElement;
    dialog.classList.remove("hidden");
    byId("cfNo").focus();
  }
  function close() {
    dialog.classList.add("hidden");
    if (focusBefore && focusBefore.focus && document.contains(focusBefore)) focusBefore.focus();
    focusBefore = null;
  }

  dialog.addEventListener("keydown", (ev) => {
    if (ev.key !== "Tab") return;
    ev.preventDefault();
    (byId(document.activeElement === byId("cfNo") ? "cfYes" : "cfNo")).focus();
  });
  byId("cfNo").addEventListener("click", () => {
    close();
    asked = null;
  });
  byId("cfYes").addEventListener("click", () => {
    close();
    if (asked !== null) {
      ending = { ...asked, at: Date.now() / 1000, tries: 0 };
      clearTimeout(endTimer);
      endTimer = setTimeout(() => { if (ending) scan(); }, RESCAN_MS);
      onEnd(asked.pid);
    }
    asked = null;
  });

  store.subscribe((changed) => { if (changed.has("snapshot")) watch(store.snapshot()); });

  return {
    // button: a row's End button, whose data-* attributes name the process.
    ask(button) {
      const pid = button.getAttribute("data-kill");
      const name = button.getAttribute("data-name") || "";
      const port = button.getAttribute("data-port") || "";
      asked = { proto: button.getAttribute("data-proto") || "TCP", port: Number(port), pid: Number(pid) };
      byId("cfTitle").textContent = "End " + name + "?";
      const clients = Number(button.getAttribute("data-clients")) || 0;
      byId("cfText").textContent = "This force-closes " + name + " (PID " + pid + "), which is listening on port " +
        port + ". Any unsaved work in that program is lost, and other programs that rely on it may stop working." +
        parentSentence(button.getAttribute("data-parent")) +
        (clients === 1 ? " 1 client is connected to port " + port + "."
          : clients > 1 ? " " + clients + " clients are connected to port " + port + "." : "") +
        (button.getAttribute("data-own") ? " This is Kelvorn's own window: ending it closes this page." : "");
      open();
    },
    isOpen,
    // True when the dialog was open and is cancelled now.
    cancel() {
      if (!isOpen()) return false;
      byId("cfNo").click();
      return true;
    },
  };
}
