// The one way the page talks to the server, and the key every request
// carries.

// The window is opened at /#k=<key>. The key moves into this tab's session
// storage, replacing any older one, and leaves the address bar, so it is
// neither bookmarked nor shown; a reload finds it in the storage.
const KEY_STORE = "kv.key";
export const NO_KEY = "This window has no valid key. Start Kelvorn again to open a new window.";
function takeKey() {
  const m = /^#k=([^&]*)/.exec(location.hash);
  let k = "";
  try {
    if (m) sessionStorage.setItem(KEY_STORE, decodeURIComponent(m[1]));
    k = sessionStorage.getItem(KEY_STORE) || "";
  } catch (e) {
    k = m ? decodeURIComponent(m[1]) : "";
  }
  if (m) history.replaceState(history.state, "", location.pathname + location.search);
  return k;
}
export const key = takeKey();

let refused = false;  // the server refused the key: the page has stopped
let onRefused = () => {};

// Whether the server has refused the key; it will not start working again.
export function isRefused() { return refused; }

// `handler` runs once, on the first refusal.
export function bindRefused(handler) { onRefused = handler; }

function refuse() {
  if (refused) return;
  refused = true;
  onRefused();
}

// `extra` adds request headers (the poll's If-None-Match); the reply is
// handed back unread.
export function send(path, body, extra) {
  if (refused) return Promise.reject(new Error(NO_KEY));
  const headers = { "X-Kelvorn-Key": key };
  const init = { headers };
  if (body !== undefined) {
    init.method = "POST";
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  if (extra) Object.keys(extra).forEach((h) => { headers[h] = extra[h]; });
  return fetch(path, init).then((r) => {
    if (r.status === 403) {
      refuse();
      throw new Error(NO_KEY);
    }
    return r;
  });
}

export function readJson(r) {
  return r.json().then((j) => {
    if (r.status < 200 || r.status > 299) {
      throw new Error((j && j.error) || r.statusText);
    }
    return j;
  });
}

export function api(path, body) {
  return send(path, body).then(readJson);
}
