// The page's state and its one owner: the settings record as the server
// keeps it, what the server says about itself (/api/info), the newest
// snapshot and the one the ports table shows, the sort, the selected row
// and pause. Views read it here and ask it to change; each change is told
// to every subscriber with the names of what changed (a setting by its own
// name).
//
// The settings come from the server only. Until its record has been read
// the store holds just the changes made so far; a POST replaces the whole
// record, so a change made before then is saved once the record is in,
// merged onto it (asking for it again if the first read failed).

// load() and save(record) return promises; failed(error) tells the user.
export function createStore({ load, save, failed }) {
  const subscribers = [];
  const state = {
    record: null,       // the server's settings, once read
    info: {},           // the server's /api/info answer, once read
    early: {},          // settings changed before the record was read
    earlySaved: false,  // whether one of those changes is to be saved
    reading: null,      // the read under way
    snapshot: { rows: [], events: [] },
    shown: null,        // the snapshot the ports table shows: held while paused
    sort: { key: "port", asc: true },
    selected: null,     // the key of the selected row
    paused: false,
  };

  function tell(names) {
    const changed = new Set(names);
    for (const fn of subscribers) fn(changed);
  }

  // The lists the page edits always go with a save, empty when a program
  // from before them did not name them: a POST replaces the whole record,
  // and one without them would clear them.
  function withLists(record) {
    return { ...record, rules: record.rules ?? [], baseline: record.baseline ?? [] };
  }

  // A save that succeeded is told as "saved".
  function saveRecord(record) {
    save(record).then(() => { tell(["saved"]); }, failed);
  }

  function readSettings() {
    if (!state.reading) {
      state.reading = load().then((record) => {
        state.record = withLists({ ...record, ...state.early });
        state.early = {};
        state.reading = null;
        tell(["record"]);
        if (state.earlySaved) {
          state.earlySaved = false;
          saveRecord(state.record);
        }
        return state.record;
      }, (e) => {
        state.reading = null;
        throw e;
      });
    }
    return state.reading;
  }

  return {
    // fn(changed): a Set of names; "record" when the record came in,
    // "saved" when a save succeeded, "info" when /api/info was read.
    subscribe(fn) { subscribers.push(fn); },

    // The record; before it has been read, only the changes made so far.
    settings: () => state.record || state.early,
    // Whether the record has been read: views that depend on what it says
    // wait for it rather than guess.
    ready: () => state.record !== null,
    // Reads the record from the server; the promise fails when it could not.
    readSettings,
    // Changes settings and saves the record; { save: false } for a value
    // the server has stored already.
    setSettings(changes, { save: saving = true } = {}) {
      if (state.record) {
        state.record = { ...state.record, ...changes };
        if (saving) saveRecord(state.record);
      } else {
        Object.assign(state.early, changes);
        if (saving) {
          state.earlySaved = true;
          readSettings().catch(failed);
        }
      }
      tell(Object.keys(changes));
    },

    // Kelvorn's own answer about itself: version, host, its own process ID
    // (pid), a problem reading the settings file (settingsProblem).
    info: () => state.info,
    setInfo(info) {
      state.info = info && typeof info === "object" ? info : {};
      tell(["info"]);
    },

    snapshot: () => state.snapshot,
    // The ports table's snapshot: the newest, or the one held by pause.
    shown: () => state.shown || state.snapshot,
    setSnapshot(snap) {
      state.snapshot = snap || {};
      const changed = ["snapshot"];
      if (!state.paused || state.shown === null) {
        state.shown = state.snapshot;
        changed.push("shown");
      }
      tell(changed);
    },

    paused: () => state.paused,
    // Resuming shows the newest snapshot.
    togglePause() {
      state.paused = !state.paused;
      const changed = ["paused"];
      if (!state.paused && state.shown !== null && state.shown !== state.snapshot) {
        state.shown = state.snapshot;
        changed.push("shown");
      }
      tell(changed);
    },

    sort: () => state.sort,
    // The same key again turns the order round.
    sortBy(key) {
      state.sort = key === state.sort.key ? { key, asc: !state.sort.asc } : { key, asc: true };
      tell(["sort"]);
    },

    selected: () => state.selected,
    select(key) { state.selected = key; },
  };
}
