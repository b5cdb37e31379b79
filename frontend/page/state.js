// What the page shows, held in one place: every view reads and changes
// `view`, none keeps a copy of its own. Beside it, the few things every view
// uses: the message line, the tip over a tile, the address, and the shell's
// own doings a view may ask for.
import { visibleText } from "./formatting.js";

export const IDS_PER_CALL = 500;  // ids travel in the address
export const $ = (id) => document.getElementById(id);

// What the page shows now; the tests and the benchmark read `timing`.
export const view = {
  state: null,
  serial: null,        // the scan the page shows
  shownSerial: null,   // the finished scan whose tree is drawn
  answer: null,        // the server's answer for the place shown
  list: null,          // the items of the folder shown: { folder, count, items, page }
  place: null,         // { node, offset, files, mark }
  measure: "disk",     // the size counted everywhere: "disk" or "apparent"
  sort: "size",        // the order of the lists: "size", "name", "count", "time"
  found: null,         // Find's last answer, and its text
  largest: null,       // the largest files of the scan
  kind: null,          // the kind whose files are outlined, or null
  outline: null,       // { ids, holding, legend, note }: what is outlined in the treemap
  mapSize: null,       // the treemap's box as last observed: { width, height }
  fetchMs: 0,          // how long the server took to answer for the place shown
  treemapShownAt: 0,   // when the treemap last drawn was on the screen
  listShownAt: 0,      // and when the folder's list after it
  dupesKey: null,
  kinds: null,
  hues: null,
  colourByKind: false,
  treemapKinds: new Set(),
  selection: new Map(),  // id -> { id, name, kind, size, path }: chosen to act on
  note: null,            // { text, undo }: what the last batch did
  dupes: null,           // the last search's report, and what is chosen in it
  rescan: null,          // { from, node }: a folder being scanned again from the scan `from`
  keepPlace: null,       // the place to show when the next scan is drawn, instead of the address's
  rescanKey: null,
  busy: false,           // a batch is being carried out
  history: null,         // the saved scans of the folder, as the server listed them
  historyChoice: { older: null, newer: null },  // the two scans chosen to compare
  grew: null,            // What grew shown: { place, answer, changes }
  grewAsked: 0,          // counts the requests, so only the latest answer is drawn
  savedKey: null,        // the last scan saved, as the list of saved scans knew it
};
window.hoardscanner = { timing: {} };

// What the shell lends the views once the page is wired: a look at the
// server's state now, and choosing a tab of the window.
export const shell = { poll: () => {}, selectMainTab: () => {} };

export function showMessage(text) {
  // Messages may quote a folder's name: shown as any name is.
  $("message-text").textContent = visibleText(text || "");
  $("message").hidden = !text;
}

export function setAddress(address, push) {
  if (push && address !== location.hash) history.pushState(null, "", address);
  else if (!push) history.replaceState(null, "", address);
}

export function tip(info) {
  const box = $("tip");
  if (!info) {
    box.hidden = true;
    return;
  }
  const name = document.createElement("strong");
  name.dir = "auto";
  name.textContent = info.label;
  box.replaceChildren(name, `${info.size} · ${info.share}`);
  box.hidden = false;
  const x = Math.max(4, Math.min(info.x + 14, window.innerWidth - box.offsetWidth - 8));
  const y = info.y + 18 + box.offsetHeight > window.innerHeight ? info.y - box.offsetHeight - 10 : info.y + 18;
  box.style.left = `${x}px`;
  box.style.top = `${Math.max(4, y)}px`;
}

export function separatorOf(folder) {
  return /^[A-Za-z]:\\|^\\\\/.test(folder) ? "\\" : "/";
}
