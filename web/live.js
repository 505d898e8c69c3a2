// Keeps the page current and the program alive while the window is open.
//
// One page per browser profile holds the lock and listens to the server's
// event stream: Chrome allows only six connections per host, so a second
// window polls instead and takes over the stream when the lock frees. The
// stream names the server's generation; /api/ports is fetched only when it
// moves, and a reply for the generation already shown comes back as 304.
//
// The ping still counts as presence for servers and moments without an
// open event stream; Chrome slows its timer down in hidden pages, which is
// why the stream, not the ping, carries presence when it can.
import { api, send, readJson, key, isRefused } from "./net.js";

const LOCK = "kelvorn-events";

function genOf(tag) { return String(tag || "").replace(/^W\//, "").replace(/"/g, ""); }

// refreshSec(): the refresh pace chosen in the settings, in seconds (0 for
// Manual). onSnapshot(s): a new snapshot has come in.
export function createLive({ refreshSec, onSnapshot }) {
  let timer = null;
  let etag = "";        // ETag of the snapshot on screen
  let shownGen = null;  // the generation that ETag names
  let holdsLock = false;
  let stream = null;    // this page's EventSource while it holds the lock
  let reopenTimer = null;
  let releaseLock = null;
  let started = false;  // settings are in; polls may run
  let inFlight = null;  // the poll under way, if any
  let pollAgain = false;
  let wantGen = null;

  function ping() { return api("/api/ping").catch(() => {}); }
  const heartbeat = setInterval(ping, 15000);

  // Polls run one at a time. A request for another while one is under way
  // runs once more after it, so a burst of changes costs two fetches; one
  // that names a generation runs only if the fetch under way did not bring
  // that generation already.
  function poll(gen) {
    if (inFlight) {
      if (typeof gen === "string") wantGen = gen;
      else pollAgain = true;
      return inFlight;
    }
    const hdr = etag ? { "If-None-Match": etag } : null;
    inFlight = send("/api/ports", undefined, hdr).then((r) => {
      if (r.status === 304) return undefined;
      return readJson(r).then((s) => {
        etag = r.headers.get("ETag") || "";
        shownGen = etag ? genOf(etag) : null;
        onSnapshot(s);
      });
    }).catch(() => {}).then(() => {
      inFlight = null;
      const again = pollAgain || (wantGen !== null && wantGen !== shownGen);
      pollAgain = false;
      wantGen = null;
      if (again) poll();
    });
    return inFlight;
  }

  // The safety poll: a stream can stall without closing, so the holder still
  // looks every max(10, refresh) seconds, or every 30 s with Manual refresh.
  // A page without the stream polls at the refresh pace, 2 to 10 seconds.
  function schedule() {
    clearInterval(timer);
    if (isRefused()) return;
    const r = Number(refreshSec()) || 0;
    const sec = holdsLock ? (r > 0 ? Math.max(10, r) : 30) : Math.max(2, Math.min(r || 5, 10));
    timer = setInterval(() => { poll(); }, sec * 1000);
  }

  function onSnapshotEvent(e) {
    let g = null;
    try { g = JSON.parse(e.data).gen; } catch (x) { g = null; }
    if (g === null || g === undefined) poll();
    else if (String(g) !== shownGen) poll(String(g));
  }

  function openStream() {
    if (!holdsLock || isRefused()) return;
    if (stream && stream.readyState !== EventSource.CLOSED) return;
    // EventSource cannot send headers: the key travels in the query.
    const es = new EventSource("/api/events?k=" + encodeURIComponent(key));
    stream = es;
    es.addEventListener("snapshot", onSnapshotEvent);
    es.onerror = () => {
      // While CONNECTING the browser retries by itself; CLOSED means it gave
      // up (the server refused or went away), so try again in 1 to 5 s.
      if (es.readyState !== EventSource.CLOSED || stream !== es) return;
      stream = null;
      clearTimeout(reopenTimer);
      reopenTimer = setTimeout(() => { ping().then(openStream); }, 1000 + Math.random() * 4000);
    };
  }

  function takeStreamLock() {
    if (!navigator.locks || !navigator.locks.request) {
      holdsLock = true;
      openStream();
      schedule();
      return;
    }
    navigator.locks.request(LOCK, () => {
      if (isRefused()) return undefined;
      holdsLock = true;
      openStream();
      schedule();
      // Held for the page's life, or until the key is refused; the browser
      // frees it when the page goes.
      return new Promise((done) => { releaseLock = done; });
    });
  }

  // A page that was hidden, frozen or restored from the back-forward cache
  // may have missed pings, events and its stream.
  function wake() {
    if (!started || isRefused()) return;
    ping();
    openStream();
    poll();
  }
  document.addEventListener("visibilitychange", wake);
  document.addEventListener("resume", wake);
  window.addEventListener("pageshow", (e) => { if (e.persisted) wake(); });

  return {
    poll,
    schedule,
    // Only the page that holds the lock notifies, so two open pages never
    // notify twice.
    holdsLock: () => holdsLock,
    // The settings are in: the first poll, the safety poll and the stream.
    start() {
      started = true;
      poll();
      schedule();
      takeStreamLock();
    },
    // The key was refused: every timer and the stream stop, and the stream
    // lock goes to another window.
    stop() {
      clearInterval(timer);
      clearInterval(heartbeat);
      clearTimeout(reopenTimer);
      if (stream) stream.close();
      stream = null;
      holdsLock = false;
      if (releaseLock) releaseLock();
    },
  };
}
