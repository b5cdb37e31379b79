// The Space view: the treemap of the place shown, its crumbs and legend,
// and the folder's list beside it. The address says which place of which
// scan is shown, so Back, Forward and reload follow the drill-down.
import * as api from "./api.js";
import { selectable } from "./actions.js";
import { formatCount, formatPercent, formatSize, visibleText } from "./formatting.js";
import { drawStatus } from "./header.js";
import { drawFolderList } from "./lists.js";
import { choose, drawSelection } from "./selection-view.js";
import { drawLargest, loadWholeScanLists, refreshOutline } from "./side-view.js";
import { $, separatorOf, setAddress, shell, showMessage, tip, view } from "./state.js";
import { drawTreemap, KIND_HUES, totalOf, valueOf } from "./treemap.js";

const TREEMAP_DEPTH = 3;
const LIST_PAGE = 500;     // a folder's items come this many at a time
const CRUMBS_SHOWN = 14;   // steps of the path drawn at most

// The place in the address: "#s=3&n=12&o=300&m=40" or "#s=3&f=17".
export function placeFromAddress() {
  const params = new URLSearchParams(location.hash.slice(1));
  const number = (key) => (params.has(key) && /^\d+$/.test(params.get(key)) ? Number(params.get(key)) : null);
  return { serial: number("s"), node: number("n"), offset: number("o") || 0, files: number("f"), mark: number("m") };
}

export function addressOf(place) {
  const params = new URLSearchParams();
  params.set("s", view.shownSerial);
  if (place.files !== null) params.set("f", place.files);
  else params.set("n", place.node);
  if (place.offset) params.set("o", place.offset);
  if (place.mark !== null) params.set("m", place.mark);
  return `#${params}`;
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
    // The scanned folder is the whole scan, even an empty one.
    : `${formatSize(value)} · ${answer.node.id === 0 ? "100%" : formatPercent(value, totalOf(answer, view.measure))}` +
      " of the scan" +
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
    shell.poll();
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
export function drawSpace() {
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
    measure: view.measure, outlined: view.outline ? view.outline.ids : null,
    holding: view.outline ? view.outline.holding : null, size: view.mapSize, ...choosing(),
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
export function choosing() {
  return { selected: view.selection, onSelect: choose, canSelect: selectable };
}

// The path of an item below the folder shown, for copying: the server's
// names joined, never a path the page acts on.
export function pathBelowShown(names) {
  const folders = view.answer.path.map((step) => step.name);
  const sep = separatorOf(folders[0] || "");
  let path = "";
  for (const name of [...folders, ...names]) {
    path += path === "" || path.endsWith(sep) ? name : sep + name;
  }
  return path;
}

function focusTreemap() {
  const first = $("treemap").querySelector('.tile[data-depth="1"]');
  if (first) first.focus({ preventScroll: true });
  else $("treemap").focus({ preventScroll: true });
}

// Shows `place` of the scan drawn: a folder (a later page of it with
// `offset`), or the files of a group of smaller files, read now.
export async function go(place, { push = true, focus = false } = {}) {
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

// A tile or a row was chosen.
export function act(action, fromTreemap) {
  const place = { node: null, offset: action.offset || 0, files: null, mark: action.mark ?? null };
  if (action.files !== undefined) place.files = action.files;
  else place.node = action.open;
  go(place, { focus: fromTreemap });
}

// ---- History: the saved scans and What grew

// The measure, the order of the lists and the colours of the map, and the
// treemap drawn again when its box changes size.
export function wireSpace() {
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
  $("colour-kinds").addEventListener("change", () => {
    view.colourByKind = $("colour-kinds").checked;
    drawSpace();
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
}
