// Calls to the window's server. Every address is relative to the page's own,
// which holds the secret, so nothing here needs to know it. A call that
// changes anything is a POST carrying the token the server wrote into this
// page, which no other site can read.

const TOKEN = document.querySelector('meta[name="hsc-token"]')?.content || "";

async function call(method, path) {
  const init = { method, cache: "no-store" };
  if (method === "POST") init.headers = { "X-Hsc-Token": TOKEN };
  const response = await fetch(path, init);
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

// The page is going away: the server may end soon unless it comes back. A
// keepalive request outlives the page, as a beacon would, and can carry the
// token.
export function sayGoodbye() {
  fetch("api/bye", { method: "POST", headers: { "X-Hsc-Token": TOKEN }, keepalive: true }).catch(() => {});
}
