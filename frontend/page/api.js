// Calls to the window's server. Every address is relative to the page's own,
// which holds the secret, so nothing here needs to know it.

async function call(method, path) {
  const response = await fetch(path, { method, cache: "no-store" });
  const body = await response.json().catch(() => ({}));
  if (!response.ok) throw new Error(body.error || `the server answered ${response.status}`);
  return body;
}

export const getState = () => call("GET", "api/state");
export const startScan = (folder) => call("POST", `api/scan?folder=${encodeURIComponent(folder)}`);
export const stop = () => call("POST", "api/stop");
export const getNode = (id, depth) => call("GET", `api/node?id=${id}&depth=${depth}`);
export const startDupes = () => call("POST", "api/dupes/start");
export const getDupes = () => call("GET", "api/dupes");

// The page is going away: the server may end soon unless it comes back.
export function sayGoodbye() {
  navigator.sendBeacon("api/bye");
}
