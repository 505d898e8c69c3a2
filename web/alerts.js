// The alerts tab: the event list with its unread badge, the read mark this
// browser profile keeps, and the beep for a new alert.
import { $, esc, KeyedList, setText, setClass, toast } from "./dom.js";

function eventsOf(s) { return (s && s.events) || []; }

const READ_KEY = "kv.readEvents";
let readEvents = loadReadMark();  // events up to this time have been read
let lastAlertTime = 0;           // the newest alert seen, 0 before the first snapshot

function loadReadMark() {
  try {
    const t = localStorage.getItem(READ_KEY);
    const n = (t === null || t === "") ? 0 : Number(t);
    return isFinite(n) ? n : 0;
  } catch (e) {
    return 0;
  }
}

const eventList = new KeyedList($("events"), "li", "span", ["t", "x"]);
const timeText = new Map();  // event time -> its local date and time, made once

function eventTime(t) {
  let s = timeText.get(t);
  if (s === undefined) {
    if (timeText.size > 2000) timeText.clear();
    s = esc(new Date(t * 1000).toLocaleString());
    timeText.set(t, s);
  }
  return s;
}

export function render(snap) {
  const ev = eventsOf(snap);
  const unread = ev.filter((e) => e.time > readEvents && e.level !== "info").length;
  const badge = $("alertCount");
  setText(badge, unread);
  setClass(badge, "hidden", unread === 0);

  // Events carry no id: an event is its time, level and text, and the
  // same three again count on.
  const items = [];
  const count = {};
  for (let i = ev.length - 1; i >= 0; i--) {
    const e = ev[i];
    const k = e.time + " " + e.level + " " + e.text;
    count[k] = (count[k] || 0) + 1;
    items.push({
      key: k + " " + count[k],
      cls: e.level + (e.time > readEvents ? " unread" : ""),
      cells: [eventTime(e.time), esc(e.text)],
    });
  }
  if (!items.length) items.push({ key: "", cls: "", cells: ["", "No events yet."] });
  eventList.sync(items);
}

// Everything in the snapshot counts as read, here and after a reload.
export function markRead(snap) {
  const ev = eventsOf(snap);
  readEvents = ev.length ? ev[ev.length - 1].time : Math.floor(Date.now() / 1000);
  try {
    localStorage.setItem(READ_KEY, String(readEvents));
  } catch (e) {
    // The mark then lasts for this page only.
  }
  render(snap);
}

export function showSettings(s) {
  $("fSound").checked = !!s.alertSound;
}

// handler(): "Mark all read" was pressed.
export function bindMarkRead(handler) {
  $("clearAlerts").addEventListener("click", handler);
}

// handler(on): the beep was turned on or off.
export function bindSound(handler) {
  $("fSound").addEventListener("change", () => handler($("fSound").checked));
}

// ---- the beep -----------------------------------------------------------
// One audio context for the page's life. Chrome starts it suspended until
// the user has clicked or typed in the page, so the first such gesture
// resumes it; until then an alert says how to turn sounds on.

let audio = null;
let soundHintShown = false;
const SOUND_HINT = "Click anywhere in Kelvorn to turn on alert sounds";

function audioContext() {
  if (!audio) {
    try {
      const Ctx = window.AudioContext || window.webkitAudioContext;
      audio = new Ctx();
    } catch (e) {
      audio = false;  // no audio support: never try again
    }
  }
  return audio || null;
}

function wakeAudio() {
  const ac = audioContext();
  if (ac && ac.state === "suspended" && ac.resume) {
    try { ac.resume().catch(() => {}); } catch (e) { /* stays suspended */ }
  }
}
document.addEventListener("pointerdown", wakeAudio, true);
document.addEventListener("keydown", wakeAudio, true);

// Plays the tone; false when the context cannot sound yet.
function tone() {
  const ac = audioContext();
  if (!ac) return true;
  if (ac.state === "suspended") return false;
  try {
    const osc = ac.createOscillator();
    const gain = ac.createGain();
    osc.frequency.value = 880;
    gain.gain.value = 0.08;
    osc.connect(gain);
    gain.connect(ac.destination);
    osc.start();
    osc.stop(ac.currentTime + 0.25);
  } catch (e) {
    // No audio device: the toast still tells.
  }
  return true;
}

// Called with every new snapshot: an alert newer than any seen before
// beeps and shows, when the settings ask for it.
export function beepIfNew(snap, settings) {
  const alerts = eventsOf(snap).filter((e) => e.level === "alert");
  const latest = alerts.length ? alerts[alerts.length - 1] : null;
  const newest = latest ? Number(latest.time) || 0 : 0;
  if (lastAlertTime !== 0 && newest > lastAlertTime && settings.alertSound) {
    let msg = String(latest.text);
    if (!tone() && !soundHintShown) {
      soundHintShown = true;
      msg += "\n" + SOUND_HINT;
    }
    toast(msg, true);
  }
  lastAlertTime = Math.max(lastAlertTime, newest) || 1;
}
