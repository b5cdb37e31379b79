// Calls to the window's server. Every address is relative to the page's own,
// which holds the secret, so nothing here needs to know it. A call that
// changes anything is a POST carrying the token the server wrote into this
// page, which no other site can read.

const TOKEN = document.querySelector('meta[name="hsc-token"]')?.content || "";

// What the server refuses a call with when the page named its items in a
// scan or search it no longer holds; nothing was done, and the page draws
// again from what the server holds now.
export const STALE = "the scan changed; look again";

async function call(method, path) {
  const init = { method, cache: "no-store" };
  if (method === "POST") init.headers = { "X-Hsc-Token": TOKEN };
  const response = await fetch(path, init);
  const body = await response.json().catch(() => ({}));
  if (!response.ok) {
    if (body.error === STALE) window.dispatchEvent(new Event("hsc-stale"));
    throw new Error(body.error || `the server answered ${response.status}`);
  }
  return body;
}

// The scan and the search the page shows: every call that names items by
// id carries them, so that ids of an earlier scan can never name the items
// of a later one.
const shown = { scan: null, search: null };
export function showing(scan, search) {
  if (scan !== undefined) shown.scan = scan;
  if (search !== undefined) shown.search = search;
}

export const getState = () => call("GET", "api/state");
// `exclude`: the patterns to leave out; `oneFileSystem`: never enter another.
export const startScan = (folder, exclude = [], oneFileSystem = false) => call("POST",
  `api/scan?folder=${encodeURIComponent(folder)}&exclude=${encodeURIComponent(exclude.join("\n"))}` +
  `&one_fs=${oneFileSystem ? 1 : 0}`);
export const stop = () => call("POST", "api/stop");
// `show`: a child to be on the page, whatever `offset` says. `measure`
// ("disk" or "apparent") is the size the map is drawn by, `area` its pixels.
export const getNode = (id, depth, offset = 0, show = null, measure = "disk", area = 0) =>
  call("GET", `api/node?id=${id}&depth=${depth}&offset=${offset}&measure=${measure}&area=${Math.round(area)}` +
    `${show === null ? "" : `&show=${show}`}`);
// A folder's items in the order asked ("size", "name", "count", "time"), a
// page at a time; `show`: the page that holds that item.
export const getList = (id, sort, measure, offset = 0, show = null) =>
  call("GET", `api/list?id=${id}&sort=${sort}&measure=${measure}&offset=${offset}${show === null ? "" : `&show=${show}`}`);
export const startDupes = () => call("POST", "api/dupes/start");
export const getDupes = () => call("GET", "api/dupes");
// The files of the folder that holds the group of smaller files `id`, read
// from disk now.
export const getFolderFiles = (id, offset = 0) =>
  call("GET", `api/files?id=${id}&offset=${offset}&serial=${shown.scan}`);
// Items named like `text` over the whole scan; `within`: the folder shown,
// whose hits come back as ids to outline.
export const find = (text, sort, measure, within) =>
  call("GET", `api/find?q=${encodeURIComponent(text)}&sort=${sort}&measure=${measure}&within=${within}`);
export const getLargestFiles = (measure) => call("GET", `api/largest-files?measure=${measure}`);
export const getKinds = (measure) => call("GET", `api/kinds?measure=${measure}`);
// The files of one kind below the folder shown, as ids to outline.
export const getKindFiles = (extension, within) =>
  call("GET", `api/kind-files?ext=${encodeURIComponent(extension)}&within=${within}`);
export const getDenied = () => call("GET", "api/denied");
export const getExcluded = () => call("GET", "api/excluded");

// The page is going away: the server may end soon unless it comes back. A
// keepalive request outlives the page, as a beacon would, and can carry the
// token.
export function sayGoodbye() {
  fetch("api/bye", { method: "POST", headers: { "X-Hsc-Token": TOKEN }, keepalive: true }).catch(() => {});
}

// Acting on files. The page names items by node id (duplicates by group and
// index in the last search), never by path: the server builds the paths.
export const actOn = (op, ids) => call("POST", `api/act?op=${op}&ids=${ids.join(",")}&serial=${shown.scan}`);
export const undo = () => call("POST", "api/undo");
export const getActions = () => call("GET", "api/actions");
export const actOnDupes = (op, group, keep, copies) =>
  call("POST", `api/dupes/act?op=${op}&group=${group}&keep=${keep}&copies=${copies.join(",")}&search=${shown.search}`);
export const reveal = (id) => call("POST", `api/reveal?id=${id}&serial=${shown.scan}`);
// A folder of the scan read again and put in its place; the scan's serial
// moves on once it is.
export const rescan = (id) => call("POST", `api/rescan?id=${id}&serial=${shown.scan}`);

// Saved scans of the window's folder, and What grew between two of them,
// named by their ids in the list (both null: the folder's two newest).
const pairOf = (older, newer) =>
  (older && newer ? `old=${encodeURIComponent(older)}&new=${encodeURIComponent(newer)}&` : "");
export const getHistory = () => call("GET", "api/history");
export const getWhatGrew = (older, newer, id, depth) =>
  call("GET", `api/whatgrew?${pairOf(older, newer)}id=${id}&depth=${depth}`);
export const getChanges = (older, newer, count) => call("GET", `api/whatgrew/changes?${pairOf(older, newer)}n=${count}`);
