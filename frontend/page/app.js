// The page: asks the server for its state every second, four times a second
// while a job runs (which also tells it the page is still open), and draws
// the scan and the duplicates as they finish. `view` is the one place that
// holds what is shown; the address says where the user is, so Back, Forward
// and reload follow the drill-down, in the Space view and in What grew.
import * as api from "./api.js";
import {
  confirmAction, countText, drawActions, drawSelectionBar, selectable, showRefusals,
} from "./actions.js";
import { carryChoices, choicesFor, drawDuplicates, dupesProgressText, keptByRule } from "./duplicates.js";
import { formatCount, formatPercent, formatSize, visibleText } from "./formatting.js";
import {
  comparisonText, drawChanges, drawGrowthCrumbs, drawGrowthLegend, drawGrowthMap, drawSavedScans,
} from "./history.js";
import { drawFolderList, drawHits, drawKinds, extensionHues, sortHits } from "./lists.js";
import { drawTreemap, KIND_HUES, totalOf, valueOf } from "./treemap.js";

const POLL_MS = 1000;
const POLL_BUSY_MS = 250;  // while a job runs, so its end shows at once
const TREEMAP_DEPTH = 3;
const FIND_DELAY_MS = 120;
const IDS_PER_CALL = 500;  // ids travel in the address
const LIST_PAGE = 500;     // a folder's items come this many at a time
const CRUMBS_SHOWN = 14;   // steps of the path drawn at most
const GROWTH_DEPTH = 3;
const CHANGES_SHOWN = 100;
const $ = (id) => document.getElementById(id);

// What the page shows now; the tests and the benchmark read `timing`.
const view = {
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
  outline: null,       // { ids, count, note }: what is outlined in the treemap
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

function showMessage(text) {
  // Messages may quote a folder's name: shown as any name is.
  $("message-text").textContent = visibleText(text || "");
  $("message").hidden = !text;
}

// The place in the address: "#s=3&n=12&o=300&m=40" or "#s=3&f=17".
function placeFromAddress() {
  const params = new URLSearchParams(location.hash.slice(1));
  const number = (key) => (params.has(key) && /^\d+$/.test(params.get(key)) ? Number(params.get(key)) : null);
  return { serial: number("s"), node: number("n"), offset: number("o") || 0, files: number("f"), mark: number("m") };
}

function addressOf(place) {
  const params = new URLSearchParams();
  params.set("s", view.shownSerial);
  if (place.files !== null) params.set("f", place.files);
  else params.set("n", place.node);
  if (place.offset) params.set("o", place.offset);
  if (place.mark !== null) params.set("m", place.mark);
  return `#${params}`;
}

// The History tab's place: "#v=saved" for the list of saved scans,
// "#v=grew&a=<older>&b=<newer>&n=12&m=40" for What grew between two.
function historyPlaceFromAddress() {
  const params = new URLSearchParams(location.hash.slice(1));
  const number = (key) => (params.has(key) && /^\d+$/.test(params.get(key)) ? Number(params.get(key)) : null);
  if (params.get("v") === "saved") return { saved: true };
  if (params.get("v") !== "grew") return null;
  return { older: params.get("a"), newer: params.get("b"), node: number("n") ?? 0, mark: number("m") };
}

function growthAddressOf(place) {
  const params = new URLSearchParams({ v: "grew", a: place.older, b: place.newer, n: place.node });
  if (place.mark !== null) params.set("m", place.mark);
  return `#${params}`;
}

function setAddress(address, push) {
  if (push && address !== location.hash) history.pushState(null, "", address);
  else if (!push) history.replaceState(null, "", address);
}

function setMeter(fraction) {
  const shown = fraction !== null && fraction !== undefined;
  $("meter").hidden = !shown;
  if (shown) {
    const percent = Math.max(0, Math.min(100, fraction * 100));
    $("meter-fill").style.width = `${percent}%`;
    $("meter").setAttribute("aria-valuenow", Math.round(percent));
  }
}

function formatElapsed(ms) {
  const seconds = Math.floor(ms / 1000);
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} min ${String(seconds % 60).padStart(2, "0")} s`;
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, "0")} min`;
}

// The body while a scan runs.
function drawScanning(scan) {
  $("scanning-title").textContent = `Scanning ${visibleText(scan.folder)}…`;
  $("scan-files").textContent = formatCount(scan.files);
  $("scan-bytes").textContent = formatSize(scan.bytes);
  const seconds = scan.elapsed_ms / 1000;
  $("scan-rate").textContent = seconds >= 1 ? `${formatCount(Math.round(scan.files / seconds))} files/s` : "–";
  $("scan-elapsed").textContent = formatElapsed(scan.elapsed_ms);
  const share = scan.volume_used > 0 ? Math.min(1, scan.bytes / scan.volume_used) : null;
  $("scan-volume-fact").hidden = share === null;
  $("scan-meter").hidden = share === null;
  if (share !== null) {
    $("scan-volume").textContent = `${Math.floor(share * 100)}%`;
    $("scan-meter-fill").style.width = `${share * 100}%`;
  }
  setMeter(share);
}

function showBody(which) {
  for (const id of ["empty", "scanning", "space"]) $(id).hidden = id !== which;
}

function drawRecent(recent) {
  $("recent").replaceChildren(...recent.map((folder) => {
    const option = document.createElement("option");
    option.value = folder;
    return option;
  }));
}

function tip(info) {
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

function drawCrumbs(answer) {
  const parts = [];
  const steps = answer.path.map((step) => ({ ...step, place: { node: step.id, offset: 0, files: null, mark: null } }));
  if (answer.node.files_of !== undefined) {
    steps.push({ name: `(${formatCount(answer.group_files)} smaller files)`, place: null, plain: true });
  }
  if (answer.offset > 0) steps.push({ name: `items from ${formatCount(answer.offset + 1)}`, place: null, plain: true });
  // A deep path keeps its first two steps and its last ones; the folders
  // between are counted, not drawn, so the place shown stays in view.
  if (steps.length > CRUMBS_SHOWN) {
    const kept = CRUMBS_SHOWN - 3;
    const skipped = steps.length - 2 - kept;
    steps.splice(2, skipped, { name: `… ${formatCount(skipped)} folders`, place: null, plain: true, gap: true });
  }
  steps.forEach((step, i) => {
    if (i > 0) {
      const sep = document.createElement("span");
      sep.className = "sep";
      sep.textContent = "›";
      sep.setAttribute("aria-hidden", "true");
      parts.push(sep);
    }
    if (step.gap) {
      const gap = document.createElement("span");
      gap.className = "crumb-gap";
      gap.textContent = step.name;
      parts.push(gap);
      return;
    }
    const button = document.createElement("button");
    button.type = "button";
    button.dir = "auto";
    button.textContent = step.plain ? step.name : visibleText(step.name);
    button.title = button.textContent;
    if (i === steps.length - 1) {
      button.setAttribute("aria-current", "page");
    } else if (step.place) {
      button.addEventListener("click", () => go(step.place, { focus: false }));
    }
    parts.push(button);
  });
  const size = document.createElement("span");
  size.className = "crumb-size";
  const value = valueOf(answer.node, view.measure);
  size.textContent = answer.node.denied
    ? "No access"
    : `${formatSize(value)} · ${formatPercent(value, totalOf(answer, view.measure))} of the scan` +
      (view.measure === "apparent" ? " (apparent sizes)" : "");
  parts.push(size);
  // A folder of a scan made here can be read again in place.
  const scan = view.state && view.state.scan;
  if (answer.node.kind === "dir" && scan && !scan.read_only && answer.node.files_of === undefined) {
    const again = document.createElement("button");
    again.type = "button";
    again.id = "rescan";
    again.className = "crumb-action";
    again.textContent = "Scan again";
    again.title = "Read this folder again and put what it holds now in its place";
    again.disabled = scan.state === "running";
    again.addEventListener("click", () => rescanFolder(answer.node.id));
    parts.push(again);
  }
  $("crumbs").replaceChildren(...parts);
}

// The folder shown read again: the page stays on it, and draws it anew
// once it is in place.
async function rescanFolder(id) {
  try {
    await api.rescan(id);
    view.rescan = { from: view.shownSerial, node: id };
    poll();
  } catch (error) {
    showMessage(`The folder was not scanned again: ${error.message}`);
  }
}

function drawLegend() {
  const entries = [];
  const kinds = view.treemapKinds;
  const add = (swatch, text, className = "swatch") => {
    const li = document.createElement("li");
    const span = document.createElement("span");
    span.className = className;
    span.style.background = swatch;
    li.append(span, text);
    entries.push(li);
  };
  if (kinds.has("dir")) add("hsl(212 52% 34%)", "Folders");
  if (view.colourByKind && view.hues) {
    add(`hsl(${KIND_HUES[0]} 58% 40%)`, "Files, coloured by kind (see Kinds)");
  } else if (kinds.has("file")) {
    add("hsl(165 42% 34%)", "Files");
  }
  if (kinds.has("small_files")) {
    add(view.colourByKind && view.hues ? "hsl(220 8% 62%)" : "hsl(38 70% 34%)", "Smaller files, together: click to list them");
  }
  if (kinds.has("rest")) add("hsl(220 10% 34%)", "Items too small to draw, together at their true size");
  if (view.outline) add("transparent", view.outline.legend, "swatch outline-swatch");
  if (kinds.has("own")) add("hsl(212 18% 34%)", "The folder's own entries");
  if (kinds.has("hidden")) add("hsl(275 22% 34%)", "Hidden space: used on the volume, in no file the scan could read");
  if (kinds.has("denied")) add("hsl(2 62% 34%)", "No access");
  if (kinds.has("link") || kinds.has("mount")) add("hsl(200 8% 34%)", "Links and other volumes, not counted");
  $("legend").replaceChildren(...entries);
}

let listsAsked = 0;
function drawSpace() {
  if (!view.answer) return 0;
  drawCrumbs(view.answer);
  const mark = view.place.mark;
  // A redraw (after a resize) keeps the focus on the same item.
  const focused = $("treemap").contains(document.activeElement) ? document.activeElement.dataset : null;
  const list = view.list && view.list.folder === view.answer.node.id && view.answer.node.files_of === undefined
    ? view.list : null;
  if (!view.mapSize && $("treemap").clientWidth > 0) {
    view.mapSize = { width: $("treemap").clientWidth, height: $("treemap").clientHeight };
  }
  // The treemap first: the list of a long folder takes longer to build.
  const drawn = drawTreemap($("treemap"), view.answer, {
    onAct: act, onHover: tip, marked: mark, extensionHues: view.colourByKind ? view.hues : null,
    measure: view.measure, outlined: view.outline ? view.outline.ids : null, size: view.mapSize, ...choosing(),
  });
  // The list once the treemap is on the screen; only the latest is drawn.
  const answer = view.answer;
  const listDrawn = ++listsAsked;
  requestAnimationFrame(() => setTimeout(() => {
    if (listDrawn !== listsAsked) return;
    view.treemapShownAt = performance.now();
    drawFolderList($("largest"), $("folder-note"), answer, list, {
      onAct: act, marked: mark, measure: view.measure, onMore: moreOfList, ...choosing(),
    });
    view.listShownAt = performance.now();
  }, 0));
  view.treemapKinds = drawn.kinds;
  drawLegend();
  drawSelection();
  if (focused) {
    const again = [...$("treemap").querySelectorAll(".tile[tabindex]")]
      .find((t) => t.dataset.name === focused.name && t.dataset.depth === focused.depth);
    if (again) again.focus({ preventScroll: true });
  }
  return drawn.ms;
}

// What the views need to draw and change the selection.
function choosing() {
  return { selected: view.selection, onSelect: choose, canSelect: selectable };
}

function separatorOf(folder) {
  return /^[A-Za-z]:\\|^\\\\/.test(folder) ? "\\" : "/";
}

// The path of an item below the folder shown, for copying: the server's
// names joined, never a path the page acts on.
function pathBelowShown(names) {
  const folders = view.answer.path.map((step) => step.name);
  const sep = separatorOf(folders[0] || "");
  let path = "";
  for (const name of [...folders, ...names]) {
    path += path === "" || path.endsWith(sep) ? name : sep + name;
  }
  return path;
}

// Chooses or lets go of an item (`on` undefined: the other way round).
function choose(item, on) {
  const chosen = on === undefined ? !view.selection.has(item.id) : on;
  if (chosen) {
    view.selection.set(item.id, { ...item, path: item.path ?? pathBelowShown(item.names || [item.name]) });
  } else {
    view.selection.delete(item.id);
  }
  drawSelection();
}

// Marks the chosen items wherever they are drawn, and draws the bar.
function drawSelection() {
  for (const e of document.querySelectorAll("#panel-space [data-id]")) {
    const chosen = view.selection.has(Number(e.dataset.id));
    if (e.classList.contains("pick")) e.checked = chosen;
    else if (e.classList.contains("tile")) e.classList.toggle("selected", chosen && selectable({ id: Number(e.dataset.id), kind: e.dataset.kind }));
    else e.classList.toggle("selected", chosen);
  }
  // Rings over the chosen tiles, so a chosen folder shows with its contents.
  for (const ring of $("treemap").querySelectorAll(".select-ring")) ring.remove();
  for (const tile of $("treemap").querySelectorAll(".tile.selected")) {
    const ring = document.createElement("div");
    ring.className = "select-ring";
    for (const side of ["left", "top", "width", "height"]) ring.style[side] = tile.style[side];
    $("treemap").append(ring);
  }
  drawSelectionBar(view.selection, view.note, view.measure);
}

// Sends ids a batch at a time; gives every item's answer.
async function actInBatches(op, ids) {
  const items = [];
  for (let i = 0; i < ids.length; i += IDS_PER_CALL) {
    const answer = await api.actOn(op, ids.slice(i, i + IDS_PER_CALL));
    items.push(...answer.items);
  }
  return items;
}

// Trashes (the default) or deletes what is chosen, once confirmed: once for
// the trash, twice for a deletion, the second time naming count and size.
async function actOnSelection(op) {
  if (view.busy || view.selection.size === 0) return;
  const items = [...view.selection.values()];
  const count = countText(items.length);
  // A further name of a file frees nothing while its first name stays.
  const size = formatSize(items.reduce((sum, item) => sum + (item.link ? 0 : item.size), 0));
  if (op === "trash") {
    if (!await confirmAction({
      title: `Move ${count} to the trash?`,
      text: `${count}, ${size} on disk. They can be put back with Undo, or from the trash.`,
      items, confirm: "Move to trash",
    })) return;
  } else {
    if (!await confirmAction({
      title: `Delete ${count} permanently?`,
      text: "They will not go to the trash, and nothing can put them back. Move to trash is the safe choice.",
      items, confirm: "Continue…", danger: true,
    })) return;
    if (!await confirmAction({
      title: `Permanently delete ${count}, ${size}?`,
      text: `This is the last question: ${count} (${size} on disk) will be removed for good.`,
      items: [], confirm: `Delete ${count} permanently`, danger: true,
    })) return;
  }
  view.busy = true;
  try {
    const answers = await actInBatches(op, items.map((item) => item.id));
    const done = answers.filter((a) => a.done);
    const refused = answers.filter((a) => !a.done);
    for (const a of done) view.selection.delete(a.id);
    const bytes = done.reduce((sum, a) => {
      const item = items.find((i) => i.id === a.id);
      return sum + (item && !item.link ? item.size : 0);
    }, 0);
    const verb = op === "trash" ? "Moved to the trash" : "Deleted";
    // A folder whose deletion stopped part way: what went is gone for good.
    const partial = refused.filter((a) => a.removed_items !== undefined);
    const partText = partial.length === 0 ? ""
      : ` ${countText(partial.length)} deleted in part: ${countText(partial.reduce((n, a) => n + a.removed_items, 0),
        "entry", "entries")}, ${formatSize(partial.reduce((n, a) => n + a.removed_bytes, 0))}.`;
    view.note = {
      text: `${verb}: ${countText(done.length)}, ${formatSize(bytes)} on disk.` + partText +
        (refused.length > partial.length ? ` ${countText(refused.length - partial.length)} refused.` : ""),
      undo: op === "trash" && done.length > 0,
    };
    // What went since the scan is gone from the picture as well.
    const gone = refused.filter((a) => a.gone);
    for (const a of gone) view.selection.delete(a.id);
    await afterChange([...done, ...gone].map((a) => a.id));
    showRefusals(`${countText(refused.length)} could not be ${op === "trash" ? "moved to the trash" : "deleted"}`, refused);
  } catch (error) {
    showMessage(error.message);
  } finally {
    view.busy = false;
    drawSelection();
  }
}

async function undoLastBatch() {
  if (view.busy) return;
  view.busy = true;
  try {
    const answer = await api.undo();
    const refused = answer.items.filter((a) => !a.done);
    view.note = {
      text: `Put back: ${countText(answer.done)}.` + (refused.length ? ` ${countText(refused.length)} could not be.` : ""),
      undo: false,
    };
    await afterChange();
    showRefusals(`${countText(refused.length)} could not be put back`, refused);
  } catch (error) {
    showMessage(error.message);
  } finally {
    view.busy = false;
    drawSelection();
  }
}

// After files changed (`goneIds` no longer there): the server's tree was updated in place, so the place
// shown, the lists and the list of actions are asked for again (no rescan).
async function afterChange(goneIds = []) {
  const place = view.place;
  if (place) {
    // The folder shown, or one above it, may be what went.
    const gone = (view.answer?.path || []).some((step) => goneIds.includes(step.id));
    await go(gone ? { node: 0, offset: 0, files: null, mark: null } : { ...place, mark: null }, { push: false });
  }
  loadWholeScanLists();
  $("find").dispatchEvent(new Event("input"));
  loadActions();
  // The header's totals at once, not at the next look at the state.
  try {
    view.state = await api.getState();
    drawStatus(view.state.scan);
  } catch (error) {
    showMessage(error.message);
  }
}

async function loadActions() {
  try {
    drawActions(await api.getActions(), undoLastBatch);
  } catch (error) {
    showMessage(error.message);
  }
}

async function copySelectedPaths() {
  const text = [...view.selection.values()].map((item) => item.path).join("\n");
  try {
    await navigator.clipboard.writeText(text);
    view.note = { text: `Copied ${countText(view.selection.size, "path", "paths")}.`, undo: view.note?.undo };
  } catch {
    view.note = { text: "The browser did not allow copying.", undo: view.note?.undo };
  }
  drawSelection();
}

async function revealSelected() {
  const [item] = view.selection.values();
  if (!item) return;
  try {
    await api.reveal(item.id);
  } catch (error) {
    showMessage(`${visibleText(item.name)} cannot be shown: ${error.message}`);
  }
}

function focusTreemap() {
  const first = $("treemap").querySelector('.tile[data-depth="1"]');
  if (first) first.focus({ preventScroll: true });
  else $("treemap").focus({ preventScroll: true });
}

// Shows `place` of the scan drawn: a folder (a later page of it with
// `offset`), or the files of a group of smaller files, read now.
async function go(place, { push = true, focus = false } = {}) {
  try {
    const asked = performance.now();
    const box = view.mapSize || { width: $("treemap").clientWidth, height: $("treemap").clientHeight };
    const area = Math.max(box.width, 100) * Math.max(box.height, 100);
    const [answer, list] = place.files !== null
      ? [await api.getFolderFiles(place.files, place.offset), null]
      : await Promise.all([
        api.getNode(place.node, TREEMAP_DEPTH, place.offset, place.mark, view.measure, area),
        api.getList(place.node, view.sort, view.measure, 0, place.mark),
      ]);
    view.fetchMs = performance.now() - asked;
    const folderChanged = view.answer?.node.id !== answer.node.id;
    view.answer = answer;
    view.list = list ? { ...list, page: LIST_PAGE } : null;
    if (folderChanged) refreshOutline();
    // A marked item may be on a later page of its folder.
    view.place = { ...place, offset: place.files === null ? answer.offset : place.offset };
    place = view.place;
    tip(null);
    // The address follows the view shown: a scan that ends while another
    // tab is shown leaves it alone.
    if (!$("panel-space").hidden) setAddress(addressOf(place), push);
    const ms = drawSpace();
    if (focus) focusTreemap();
    return ms;
  } catch (error) {
    showMessage(error.message);
    return 0;
  }
}

// The next page of the folder's items.
async function moreOfList() {
  const list = view.list;
  if (!list) return;
  try {
    const next = await api.getList(list.folder, view.sort, view.measure, (list.offset || 0) + list.items.length);
    if (view.list !== list) return;
    view.list = { ...list, items: [...list.items, ...next.items], count: next.count };
    drawSpace();
  } catch (error) {
    showMessage(error.message);
  }
}

// What is outlined follows the folder shown: the hits of Find, or the files
// of the kind chosen, below it.
let outlineAsked = 0;
async function refreshOutline() {
  const ask = ++outlineAsked;
  const folder = view.answer ? view.answer.node.id : null;
  const text = $("find").value;
  try {
    if (text && folder !== null) {
      const answer = await api.find(text, view.sort, view.measure, folder);
      if (ask !== outlineAsked) return;
      showFound(text, answer);
    } else if (view.kind !== null && folder !== null) {
      const answer = await api.getKindFiles(view.kind, folder);
      if (ask !== outlineAsked) return;
      const label = view.kind === "" ? "files without an extension" : `.${visibleText(view.kind)} files`;
      view.outline = {
        ids: new Set(answer.inside),
        legend: `Outlined: ${label}`,
        note: `${formatCount(answer.inside_count)} ${label} in this folder, outlined in the treemap` +
          (answer.inside_count > answer.inside.length ? ` (the first ${formatCount(answer.inside.length)})` : "") +
          ". Click the kind again to clear.",
      };
      $("kind-outlined").textContent = view.outline.note;
    } else {
      if (view.outline === null) return;
      view.outline = null;
      $("kind-outlined").textContent = "Click a kind to outline its files in the treemap.";
    }
    if (folder !== null) drawSpace();
  } catch (error) {
    if (ask === outlineAsked) showMessage(error.message);
  }
}

// Find's answer: the count, the first hits in the order asked, and the hits
// below the folder shown outlined.
function showFound(text, answer) {
  view.found = { text, answer };
  $("side-found").hidden = false;
  const what = answer.count_folders === 0 ? ["file", "files"] : answer.count_files === 0 ? ["folder", "folders"]
    : ["item", "items"];
  const noun = answer.count === 1 ? what[0] : what[1];
  const verb = answer.count === 1 ? "matches" : "match";
  let summary = answer.count === 0 ? `No file or folder is named like “${visibleText(text)}”.`
    : `${formatCount(answer.count)} ${noun} ${verb}` +
      (answer.count > answer.hits.length ? `; the first ${formatCount(answer.hits.length)} are shown` : "") + ".";
  if (answer.count > 0 && answer.count_files > 0 && answer.count_folders > 0) {
    summary += ` (${formatCount(answer.count_files)} files, ${formatCount(answer.count_folders)} folders)`;
  }
  $("found-summary").textContent = summary;
  const outlined = $("found-outlined");
  outlined.hidden = answer.count === 0;
  outlined.textContent = answer.inside_count === 0 ? "None of them is in the folder shown."
    : `${formatCount(answer.inside_count)} in the folder shown, outlined in the treemap` +
      (answer.inside_count > answer.inside.length ? ` (the first ${formatCount(answer.inside.length)})` : "") + ".";
  view.outline = { ids: new Set(answer.inside), legend: "Outlined: what Find found", note: outlined.textContent };
  drawHits($("found"), answer.hits, act, { measure: view.measure, ...choosing() });
}

// A tile or a row was chosen.
function act(action, fromTreemap) {
  const place = { node: null, offset: action.offset || 0, files: null, mark: action.mark ?? null };
  if (action.files !== undefined) place.files = action.files;
  else place.node = action.open;
  go(place, { focus: fromTreemap });
}

// ---- History: the saved scans and What grew

// Shows the list of saved scans, read anew.
async function showSaved({ push = true } = {}) {
  $("saved").hidden = false;
  $("grew").hidden = true;
  if (!$("panel-history").hidden) setAddress("#v=saved", push);
  try {
    view.history = await api.getHistory();
    drawSaved();
  } catch (error) {
    showMessage(error.message);
  }
}

function drawSaved() {
  if (!view.history) return;
  const parts = {
    title: $("saved-title"), summary: $("saved-summary"), skipped: $("saved-skipped"), table: $("saved-scans"),
    sinceLast: $("since-last"), compare: $("compare-chosen"),
  };
  drawSavedScans(parts, view.history, view.historyChoice, drawSaved);
}

// The two scans chosen, the older first whichever way they were chosen.
function chosenPair() {
  const { older, newer } = view.historyChoice;
  const time = (id) => view.history.scans.find((s) => s.id === id)?.time ?? 0;
  return time(older) <= time(newer) ? [older, newer] : [newer, older];
}

// Shows What grew at `place` ({ older, newer, node, mark }; older and newer
// null: since the last scan). The biggest changes are read once per pair.
async function showGrowth(place, { push = true, focus = false } = {}) {
  const asked = ++view.grewAsked;
  const started = performance.now();
  try {
    const answer = await api.getWhatGrew(place.older, place.newer, place.node, GROWTH_DEPTH);
    if (asked !== view.grewAsked) return;
    place = { ...place, older: answer.old.id, newer: answer.new.id };
    let changes = view.grew?.place.older === place.older && view.grew?.place.newer === place.newer
      ? view.grew.changes : null;
    if (!changes) {
      changes = (await api.getChanges(place.older, place.newer, CHANGES_SHOWN)).changes;
      if (asked !== view.grewAsked) return;
    }
    view.grew = { place, answer, changes };
    view.historyChoice = { older: place.older, newer: place.newer };
    $("saved").hidden = true;
    $("grew").hidden = false;
    tip(null);
    if (!$("panel-history").hidden) setAddress(growthAddressOf(place), push);
    const layoutMs = drawGrowth();
    if (focus) {
      const first = $("grew-map").querySelector('.tile[data-depth="1"]');
      (first || $("grew-map")).focus({ preventScroll: true });
    }
    requestAnimationFrame(() => setTimeout(() => {
      window.hoardscanner.timing.growth = { ms: performance.now() - started, layoutMs };
    }, 0));
  } catch (error) {
    if (asked !== view.grewAsked) return;
    showMessage(error.message);
  }
}

function drawGrowth() {
  if (!view.grew || $("grew").hidden || $("panel-history").hidden) return 0;
  const { answer, changes, place } = view.grew;
  $("grew-summary").textContent = comparisonText(answer);
  drawGrowthCrumbs($("grew-crumbs"), answer, (action) => openGrowth(action, false));
  const focused = $("grew-map").contains(document.activeElement) ? document.activeElement.dataset : null;
  const drawn = drawGrowthMap($("grew-map"), answer, {
    onAct: openGrowth, onHover: tip, marked: place.mark,
  });
  drawGrowthLegend($("grew-legend"), drawn.kinds);
  drawChanges($("changes"), $("changes-note"), changes, {
    days: answer.days,
    onOpen: openChange,
    onSpace: (change) => openInSpace(change.id, change.kind === "dir" && change.change !== "removed"),
  });
  for (const row of $("changes").children) row.classList.toggle("marked", Number(row.dataset.id) === place.mark);
  if (focused) {
    const again = [...$("grew-map").querySelectorAll(".tile[tabindex]")]
      .find((t) => t.dataset.name === focused.name && t.dataset.depth === focused.depth);
    if (again) again.focus({ preventScroll: true });
  }
  return drawn.ms;
}

// A tile or a breadcrumb of What grew was chosen.
function openGrowth(action, fromTreemap) {
  showGrowth({ ...view.grew.place, node: action.open, mark: action.mark ?? null }, { focus: fromTreemap });
}

// A row of the biggest changes: its folder, with it marked.
async function openChange(change) {
  const { older, newer } = view.grew.place;
  try {
    const item = await api.getWhatGrew(older, newer, change.id, 0);
    const path = item.path;
    const folder = path.length >= 2 ? path[path.length - 2].id : 0;
    await showGrowth({ older, newer, node: folder, mark: change.id });
  } catch (error) {
    showMessage(error.message);
  }
}

// The path of a node of the comparison, for messages.
function comparedPath(path) {
  const names = path.map((step) => step.name);
  const sep = separatorOf(names[0] || "");
  return names.reduce((text, name) => (text === "" || text.endsWith(sep) ? text + name : text + sep + name), "");
}

// Opens in the Space view the folder of the comparison `id` is (or, for a
// file, the folder that holds it, with the file marked). The Space view
// shows the scan the window holds, which may lack it: that is said.
async function openInSpace(id, isFolder) {
  const { older, newer } = view.grew.place;
  try {
    const item = await api.getWhatGrew(older, newer, id, 0);
    const folder = isFolder || item.path.length < 2 ? item
      : await api.getWhatGrew(older, newer, item.path[item.path.length - 2].id, 0);
    const wanted = comparedPath(folder.path);
    if (folder.space_id === null) {
      const { scan } = await api.getState();
      const held = scan.state === "done" ? ` (of ${scan.folder})` : "";
      showMessage(`${wanted} is not in the scan the window holds${held}, so the Space view cannot show it.`);
      return;
    }
    const mark = !isFolder && item.space_id !== null && item.space_id !== folder.space_id ? item.space_id : null;
    selectMainTab($("tab-space"));
    await go({ node: folder.space_id, offset: 0, files: null, mark });
    if (view.answer && view.answer.path.length < folder.path.length) {
      showMessage(`${wanted} is not in the scan the window holds; the Space view shows ` +
        `${comparedPath(view.answer.path)}, the nearest folder above it that is.`);
    }
  } catch (error) {
    showMessage(error.message);
  }
}

// A place of the History tab read from the address.
function showHistoryPlace(place) {
  selectMainTab($("tab-history"));
  if (place.saved) showSaved({ push: false });
  else showGrowth(place, { push: false });
}

// What the History tab shows when chosen: the comparison shown last, or the
// list of saved scans.
function historyChosen() {
  if (view.grew && !$("grew").hidden) {
    setAddress(growthAddressOf(view.grew.place), true);
    drawGrowth();
  } else {
    showSaved();
  }
}

async function scanFinished(scan) {
  const seen = performance.now();
  view.shownSerial = scan.serial;
  api.showing(scan.serial);
  view.kinds = null;
  view.hues = null;
  showBody("space");
  const wanted = placeFromAddress();
  const place = view.keepPlace ? view.keepPlace
    : wanted.serial === scan.serial && (wanted.node !== null || wanted.files !== null)
      ? { node: wanted.node, offset: wanted.offset, files: wanted.files, mark: wanted.mark }
      : { node: 0, offset: 0, files: null, mark: null };
  view.keepPlace = null;
  const layout = await go(place, { push: false });
  // The total as the model counts it (a file with several names once).
  drawStatus(scan);
  // After the browser has painted the tiles, and then the list.
  requestAnimationFrame(() => setTimeout(() => {
    window.hoardscanner.timing = {
      firstTreemapMs: view.treemapShownAt - seen, listMs: view.listShownAt - view.treemapShownAt, layoutMs: layout,
      fetchMs: view.fetchMs, nodes: scan.nodes,
    };
  }, 0));
  loadWholeScanLists();
}

// The lists over the whole scan, fetched once per scan and again when the
// measure changes.
async function loadWholeScanLists() {
  const serial = view.shownSerial;
  try {
    const [largest, kinds] = await Promise.all([api.getLargestFiles(view.measure), api.getKinds(view.measure)]);
    if (serial !== view.shownSerial) return;
    view.largest = largest;
    drawLargest();
    view.kinds = kinds;
    view.hues = extensionHues(kinds);
    drawKindsList();
    if (view.colourByKind) drawSpace();
  } catch (error) {
    showMessage(error.message);
  }
}

function drawLargest() {
  if (!view.largest) return;
  drawHits($("biggest-files"), sortHits(view.largest.files, view.sort, view.measure), act,
           { measure: view.measure, ...choosing() });
}

function drawKindsList() {
  if (!view.kinds) return;
  drawKinds($("kinds"), view.kinds, view.hues, { onKind: chooseKind, chosen: view.kind });
}

// A kind clicked: its files outlined, or no longer when it was the one.
function chooseKind(extension) {
  view.kind = view.kind === extension ? null : extension;
  if (view.kind !== null && $("find").value) {
    $("find").value = "";
    $("side-found").hidden = true;
    view.found = null;
  }
  drawKindsList();
  refreshOutline();
}

function drawStatus(scan) {
  const status = $("status");
  if (scan.state === "running" && scan.rescanning) {
    status.replaceChildren(`Scanning ${visibleText(scan.rescanning)} again… ${formatCount(scan.files)} ` +
      `${scan.files === 1 ? "file" : "files"}`);
    return;
  }
  if (scan.state !== "done") {
    status.replaceChildren(scan.state === "running" ? "" : scan.state === "idle" ? "" : `The scan ${scan.state === "stopped" ? "was stopped" : "failed"}.`);
    return;
  }
  // The scan's total in the measure shown: the root's, once it is drawn.
  const total = view.answer && view.shownSerial === scan.serial ? totalOf(view.answer, view.measure) : scan.bytes;
  status.replaceChildren(`${formatCount(scan.files)} ${scan.files === 1 ? "file" : "files"}, ${formatSize(total)}` +
    (view.measure === "apparent" ? " apparent" : " on disk") +
    (scan.read_only ? ` · read from ${visibleText(scan.source)}: shown only` : ""));
  if (scan.denied > 0) {
    const button = document.createElement("button");
    button.type = "button";
    button.id = "show-denied";
    button.textContent = `${formatCount(scan.denied)} ${scan.denied === 1 ? "folder" : "folders"} could not be read`;
    button.addEventListener("click", () => showLeftOut("denied"));
    status.append(" · ", button);
  }
  if (scan.excluded > 0) {
    const button = document.createElement("button");
    button.type = "button";
    button.id = "show-excluded";
    button.textContent = `${formatCount(scan.excluded)} left out`;
    button.title = `Left out by: ${patternsText(scan.exclude)}`;
    button.addEventListener("click", () => showLeftOut("excluded"));
    status.append(" · ", button);
  }
}

// What the scan did not look into: folders it could not read, or entries
// an exclusion left out; each opens the folder that holds it.
const LEFT_OUT = {
  denied: { title: "Folders that could not be read", read: () => api.getDenied(), key: "folders", size: "No access" },
  excluded: { title: "Left out by an exclusion", read: () => api.getExcluded(), key: "entries", size: "Left out" },
};

async function showLeftOut(which) {
  const { title, read, key, size } = LEFT_OUT[which];
  try {
    const answer = await read();
    const items = answer[key];
    const hits = items.map((f) => ({ ...f, kind: which === "denied" ? "dir" : f.kind, size: 0 }));
    $("denied-title").textContent = title;
    drawHits($("denied-list"), hits, (action) => {
      $("denied-dialog").close();
      act(action, false);
    });
    for (const cell of $("denied-list").querySelectorAll(".hit-size")) cell.textContent = size;
    if (answer.count > items.length) {
      const more = document.createElement("li");
      more.className = "more";
      more.textContent = `and ${formatCount(answer.count - items.length)} more`;
      $("denied-list").append(more);
    }
    $("denied-dialog").showModal();
  } catch (error) {
    showMessage(error.message);
  }
}

// The patterns typed in the scan box, apart by commas ("\\," is a comma
// inside a pattern), and back.
function patternsIn(text) {
  const patterns = [];
  let current = "";
  for (let i = 0; i < text.length; i += 1) {
    if (text[i] === "\\" && text[i + 1] === ",") {
      current += ",";
      i += 1;
    } else if (text[i] === ",") {
      patterns.push(current);
      current = "";
    } else {
      current += text[i];
    }
  }
  patterns.push(current);
  return patterns.map((p) => p.trim()).filter(Boolean);
}

function patternsText(patterns) {
  return (patterns || []).map((p) => p.replaceAll(",", "\\,")).join(", ");
}

// What the Duplicates view says while no search has run on this scan.
function idleDupesText(scan) {
  return scan.read_only
    ? "A scan read from a file is only shown: scan its folder to look for duplicates in it."
    : scan.state === "done"
      ? "Look for files whose contents are equal."
      : "Scan a folder, then look for files whose contents are equal.";
}

// A new scan, started here or in another tab: what showed the last one
// goes, the duplicates' summary with their groups.
function scanStarted(scan) {
  view.serial = scan.serial;
  view.shownSerial = null;
  view.answer = null;
  view.list = null;
  view.place = null;
  view.found = null;
  view.largest = null;
  view.kind = null;
  view.outline = null;
  $("side-found").hidden = true;
  $("groups").replaceChildren();
  $("folders").replaceChildren();
  $("dupes-summary").textContent = idleDupesText(scan);
  $("found").replaceChildren();
  $("biggest-files").replaceChildren();
  $("kinds").tBodies[0].replaceChildren();
  $("treemap").replaceChildren();
  view.dupesKey = null;
  view.selection.clear();
  view.note = null;
  view.dupes = null;
  drawSelection();
  const field = $("folder");
  if (document.activeElement !== field) field.value = scan.folder;
  if (document.activeElement !== $("exclude")) $("exclude").value = patternsText(scan.exclude);
  document.title = `${visibleText(scan.folder)} — hoardscanner`;
}

async function poll() {
  try {
    const state = await api.getState();
    view.state = state;
    const { scan, dupes } = state;
    drawRecent(state.recent);
    // A scan read from a file is only looked at: what would act is not offered.
    document.body.classList.toggle("read-only", scan.read_only && scan.state === "done");
    // A folder scanned again in place: the same place is shown once it is.
    const rescanned = view.rescan && scan.serial === view.rescan.from + 1 && scan.state === "done" ? view.rescan : null;
    if (view.rescan && scan.state !== "running") view.rescan = null;
    if (scan.serial !== view.serial) scanStarted(scan);
    if (rescanned) view.keepPlace = { node: rescanned.node, offset: 0, files: null, mark: null };
    const rescanKey = `${scan.serial}|${scan.rescan_error}`;
    if (scan.rescan_error && rescanKey !== view.rescanKey) showMessage(`The folder was not scanned again: ${scan.rescan_error}`);
    view.rescanKey = rescanKey;
    const running = scan.state === "running" || dupes.state === "running";
    $("stop").disabled = !running;
    $("find-dupes").disabled = scan.state !== "done" || dupes.state === "running";
    drawStatus(scan);
    if (scan.state === "running" && scan.rescanning) {
      setMeter(null);
    } else if (scan.state === "running") {
      showBody("scanning");
      drawScanning(scan);
    } else if (dupes.state === "running") {
      setMeter(dupes.total > 0 ? dupes.done / dupes.total : null);
      $("dupes-summary").textContent = dupesProgressText(dupes);
    } else {
      setMeter(null);
    }
    if (scan.state === "done" && view.shownSerial !== scan.serial) await scanFinished(scan);
    // A scan saved since the list was drawn: the list shown is read again.
    const savedKey = `${scan.serial}|${scan.state}|${scan.saved_as}`;
    if (savedKey !== view.savedKey) {
      view.savedKey = savedKey;
      if (!$("panel-history").hidden && !$("saved").hidden) showSaved({ push: false });
      // Said once per scan: History and What grew will lack it.
      if (scan.state === "done" && scan.save_error) showMessage(`This scan was not saved: ${scan.save_error}`);
    }
    if (scan.state === "idle") showBody("empty");
    if ((scan.state === "failed" || scan.state === "stopped") && !$("scanning").hidden) {
      showBody("empty");
      showMessage(scan.state === "failed" ? `The scan of ${visibleText(scan.folder)} failed: ${scan.error}`
        : `The scan of ${visibleText(scan.folder)} was stopped.`);
    }
    const dupesKey = `${scan.serial}|${dupes.folder}|${dupes.state}`;
    if (dupesKey !== view.dupesKey) {
      view.dupesKey = dupesKey;
      if (dupes.state === "done") await dupesFinished();
      if (dupes.state === "failed") showMessage(`The search for duplicates failed: ${dupes.error}`);
      if (dupes.state === "stopped") {
        $("groups").replaceChildren();
        $("folders").replaceChildren();
        $("dupes-summary").textContent = "The search for duplicates was stopped.";
      }
      if (dupes.state === "idle") $("dupes-summary").textContent = idleDupesText(scan);
    }
  } catch (error) {
    showMessage(`The window's server does not answer (${error.message}). Was it ended?`);
  }
  const busy = view.state && (view.state.scan.state === "running" || view.state.dupes.state === "running");
  setTimeout(poll, busy ? POLL_BUSY_MS : POLL_MS);
}

function keepRule() {
  return { kind: $("keep-rule").value, folder: $("keep-folder").value.trim() };
}

function drawDupes() {
  const { report, choices } = view.dupes;
  drawDuplicates(report, { summary: $("dupes-summary"), groups: $("groups"), folders: $("folders") }, choices, actOnCopies);
}

// A search finished, or the one shown changed with an action from either
// view: drawn again, the choices made on it carried over.
async function dupesFinished() {
  const report = await api.getDupes();
  api.showing(undefined, report.serial);
  const choices = choicesFor(report, keepRule());
  if (view.dupes) carryChoices(view.dupes.report, view.dupes.choices, report, choices);
  view.dupes = { report, choices };
  drawDupes();
}

// A new rule: each group keeps the copy it names; nothing else changes.
function applyKeepRule() {
  $("keep-folder").hidden = $("keep-rule").value !== "first-in";
  if (!view.dupes) return;
  const rule = keepRule();
  view.dupes.report.groups.forEach((group, g) => {
    const choice = view.dupes.choices[g];
    if (!group.copies || [...choice.outcome.values()].some((o) => o.done)) return;
    choice.keep = keptByRule(group, rule);
    choice.picked.delete(choice.keep);
  });
  drawDupes();
}

const DUPE_WORDS = {
  trash: ["Move", "to the trash", "Move to trash"],
  link: ["Replace", "with hard links to the kept copy", "Replace with hard links"],
  clone: ["Replace", "with clones of the kept copy", "Replace with clones"],
  delete: ["Delete", "permanently", "Continue…"],
};

// Acts on chosen copies of group `g`, once confirmed (a deletion twice),
// the kept copy named; gives the items' answers, or nothing.
async function actOnCopies(g, op, keep, copies) {
  const group = view.dupes.report.groups[g];
  const count = countText(copies.length, "copy", "copies");
  const size = `${formatSize(copies.reduce((sum, i) => sum + (group.copies?.[i]?.disk ?? group.size), 0))} on disk`;
  const [verb, how, label] = DUPE_WORDS[op];
  const items = copies.map((i) => ({ path: group.files[i] }));
  if (!await confirmAction({
    title: `${verb} ${count} ${how}?`,
    text: `${count}, ${size}. The kept copy stays as it is: ${visibleText(group.files[keep])}. ` +
      "Each copy is compared with it byte for byte first.",
    items, confirm: label, danger: op === "delete",
  })) return null;
  if (op === "delete" && !await confirmAction({
    title: `Permanently delete ${count}, ${size}?`,
    text: `This is the last question: ${count} will be removed for good; the kept copy stays.`,
    items: [], confirm: `Delete ${count} permanently`, danger: true,
  })) return null;
  try {
    const answers = [];
    for (let i = 0; i < copies.length; i += IDS_PER_CALL) {
      const answer = await api.actOnDupes(op, g, keep, copies.slice(i, i + IDS_PER_CALL));
      answers.push(...answer.items);
    }
    const refused = answers.filter((a) => !a.done);
    showRefusals(`${countText(refused.length, "copy", "copies")} refused`, refused);
    // The search as the action left it, once the group has noted each
    // copy's answer (it does so as soon as this returns).
    if (answers.some((a) => a.done)) setTimeout(() => dupesFinished().catch((error) => showMessage(error.message)), 0);
    if (op === "trash" || op === "delete") {
      view.note = { text: `${verb === "Move" ? "Moved to the trash" : "Deleted"}: ` +
        `${countText(answers.length - refused.length, "copy", "copies")}.`, undo: op === "trash" };
      await afterChange(answers.filter((a) => a.done && a.id > 0).map((a) => a.id));
      drawSelection();
    } else {
      // A copy made a link counts once: the Space view's totals follow.
      await afterChange();
    }
    return answers;
  } catch (error) {
    showMessage(error.message);
    return null;
  }
}

// Gives a function that selects a tab from a script; `onSelect(tab, byUser)`
// is told whether the user chose it.
function wireTabs(selector, onSelect) {
  const tabs = [...document.querySelectorAll(selector)];
  const select = (tab, byUser = false) => {
    for (const other of tabs) {
      const selected = other === tab;
      other.setAttribute("aria-selected", String(selected));
      other.tabIndex = selected ? 0 : -1;
      $(other.getAttribute("aria-controls")).hidden = !selected;
    }
    if (onSelect) onSelect(tab, byUser);
  };
  tabs.forEach((tab, i) => {
    tab.addEventListener("click", () => select(tab, true));
    tab.addEventListener("keydown", (event) => {
      const step = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
      if (!step) return;
      const next = tabs[(i + step + tabs.length) % tabs.length];
      select(next, true);
      next.focus();
    });
  });
  return select;
}

let selectMainTab = () => {};

function wireFinder() {
  let timer = null;
  const search = () => {
    clearTimeout(timer);
    const text = $("find").value;
    if (!text) {
      outlineAsked += 1;
      $("side-found").hidden = true;
      $("found").replaceChildren();
      view.found = null;
      refreshOutline();
      return;
    }
    // A kind outlined gives way to what is typed.
    view.kind = null;
    drawKindsList();
    timer = setTimeout(refreshOutline, FIND_DELAY_MS);
  };
  // "search" also comes when the field's own clear button empties it.
  $("find").addEventListener("input", search);
  $("find").addEventListener("search", search);
}

function wire() {
  $("choose").addEventListener("submit", async (event) => {
    event.preventDefault();
    showMessage(null);
    try {
      await api.startScan($("folder").value.trim(), patternsIn($("exclude").value),
                          view.state?.scan.one_file_system ?? false);
      $("folder").blur();
    } catch (error) {
      showMessage(error.message);
    }
  });
  $("message-close").addEventListener("click", () => showMessage(null));
  $("stop").addEventListener("click", () => api.stop().catch((error) => showMessage(error.message)));
  $("find-dupes").addEventListener("click", async () => {
    showMessage(null);
    try {
      await api.startDupes();
      $("dupes-summary").textContent = "Looking for files whose contents are equal…";
      view.dupesKey = null;
      view.dupes = null;
    } catch (error) {
      showMessage(error.message);
    }
  });
  // A tab chosen by the user is a place of its own in the browser's history.
  selectMainTab = wireTabs('.tabs [role="tab"]', (tab, byUser) => {
    tip(null);
    if (tab.id === "tab-space") {
      if (byUser && view.place && view.shownSerial !== null) setAddress(addressOf(view.place), true);
      drawSpace();
    }
    if (tab.id === "tab-history" && byUser) historyChosen();
    if (tab.id === "tab-actions") loadActions();
  });
  $("since-last").addEventListener("click", () => showGrowth({ older: null, newer: null, node: 0, mark: null }));
  $("compare-chosen").addEventListener("click", () => {
    const [older, newer] = chosenPair();
    showGrowth({ older, newer, node: 0, mark: null });
  });
  $("grew-back").addEventListener("click", () => showSaved());
  $("grew-space").addEventListener("click", () => {
    if (view.grew) openInSpace(view.grew.answer.node.id, true);
  });
  $("sel-trash").addEventListener("click", () => actOnSelection("trash"));
  $("sel-delete").addEventListener("click", () => actOnSelection("delete"));
  $("sel-copy").addEventListener("click", copySelectedPaths);
  $("sel-reveal").addEventListener("click", revealSelected);
  $("sel-clear").addEventListener("click", () => {
    view.selection.clear();
    drawSelection();
  });
  $("act-undo").addEventListener("click", undoLastBatch);
  $("keep-rule").addEventListener("change", applyKeepRule);
  $("keep-folder").addEventListener("change", applyKeepRule);
  wireTabs('.side-tabs [role="tab"]', () => {
    if (!$("find").value) return;
    $("side-found").hidden = true;
    $("find").value = "";
    view.found = null;
    refreshOutline();
  });
  // One measure for the whole page: the map, the lists and the totals.
  $("measure").addEventListener("change", async () => {
    view.measure = $("measure").value;
    drawSelection();
    if (view.shownSerial === null || !view.place) return;
    await go({ ...view.place }, { push: false });
    loadWholeScanLists();
    if ($("find").value) refreshOutline();
    if (view.state) drawStatus(view.state.scan);
  });
  $("sort").addEventListener("change", async () => {
    view.sort = $("sort").value;
    drawLargest();
    if ($("find").value) refreshOutline();
    if (!view.list) return;
    try {
      const list = await api.getList(view.list.folder, view.sort, view.measure, 0);
      view.list = { ...list, page: LIST_PAGE };
      drawSpace();
    } catch (error) {
      showMessage(error.message);
    }
  });
  wireFinder();
  $("colour-kinds").addEventListener("change", () => {
    view.colourByKind = $("colour-kinds").checked;
    drawSpace();
  });
  document.addEventListener("keydown", (event) => {
    const typing = event.target instanceof HTMLInputElement || event.target.closest?.("dialog");
    if (typing || (event.key !== "Backspace" && event.key !== "Escape")) return;
    if (!$("panel-history").hidden && !$("grew").hidden && view.grew) {
      // Up one folder in What grew.
      const path = view.grew.answer.path;
      if (path.length < 2) return;
      event.preventDefault();
      openGrowth({ open: path[path.length - 2].id }, $("grew-map").contains(document.activeElement));
      return;
    }
    if ($("panel-space").hidden || !view.answer) return;
    const path = view.answer.path;
    const inFiles = view.answer.node.files_of !== undefined || view.answer.offset > 0;
    if (!inFiles && path.length < 2) return;
    event.preventDefault();
    const up = inFiles ? path[path.length - 1].id : path[path.length - 2].id;
    go({ node: up, offset: 0, files: null, mark: null }, { focus: $("treemap").contains(document.activeElement) });
  });
  window.addEventListener("popstate", () => {
    const historyPlace = historyPlaceFromAddress();
    if (historyPlace) {
      showHistoryPlace(historyPlace);
      return;
    }
    const wanted = placeFromAddress();
    if (wanted.serial !== view.shownSerial) return;
    if ($("panel-space").hidden) selectMainTab($("tab-space"));
    go({ node: wanted.node ?? 0, offset: wanted.offset, files: wanted.files, mark: wanted.mark }, { push: false });
  });
  let resizing = null;
  new ResizeObserver((entries) => {
    const box = entries[entries.length - 1].contentRect;
    const size = { width: Math.round(box.width), height: Math.round(box.height) };
    if (view.mapSize && view.mapSize.width === size.width && view.mapSize.height === size.height) return;
    // A size of nothing is the box hidden: asked again when it shows.
    view.mapSize = size.width > 0 && size.height > 0 ? size : null;
    clearTimeout(resizing);
    resizing = setTimeout(() => { if (!$("space").hidden) drawSpace(); }, 120);
  }).observe($("treemap"));
  let resizingGrowth = null;
  new ResizeObserver(() => {
    clearTimeout(resizingGrowth);
    resizingGrowth = setTimeout(drawGrowth, 120);
  }).observe($("grew-map"));
  window.addEventListener("pagehide", api.sayGoodbye);
  // The server holds another scan or search than the one drawn: the next
  // look draws it afresh, the selection with it.
  window.addEventListener("hsc-stale", () => {
    view.serial = null;
    view.shownSerial = null;
    view.dupesKey = null;
  });
}

wire();
// Reloaded on the History tab: back to it.
if (historyPlaceFromAddress()) showHistoryPlace(historyPlaceFromAddress());
poll();
