// What the notification tests put in place of the browser's own: a
// Notification that records what it would show (permission granted unless
// a test sets window.__permission and window.__answer), an audio context
// that counts tones, and a page that is hidden and unfocused while
// window.__hidden is true. Passed to the page as an init script.
export const STUBS = () => {
  window.__notes = [];
  window.__answer = "granted";
  window.__permission = "granted";
  window.Notification = class {
    static get permission() { return window.__permission; }
    static requestPermission() { window.__permission = window.__answer; return Promise.resolve(window.__answer); }
    constructor(title, opts) {
      this.closed = false;
      window.__notes.push({ title, body: opts.body, tag: opts.tag, n: this });
    }
    close() { this.closed = true; }
  };
  window.__hidden = false;
  Object.defineProperty(document, "visibilityState", { get: () => (window.__hidden ? "hidden" : "visible") });
  document.hasFocus = () => !window.__hidden;
  window.__tones = 0;
  window.AudioContext = class {
    constructor() { this.currentTime = 0; this.destination = {}; this.state = "running"; }
    createOscillator() {
      return { frequency: {}, connect() {}, start() { window.__tones++; }, stop() {} };
    }
    createGain() { return { gain: {}, connect() {} }; }
  };
};
