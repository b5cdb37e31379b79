// The History tab: the saved scans of the folder, and What grew between two
// of them, each a place of its own in the address.
import * as api from "./api.js";
import {
  comparisonText, drawChanges, drawGrowthCrumbs, drawGrowthLegend, drawGrowthMap, drawSavedScans,
} from "./history.js";
import { go } from "./space-view.js";
import { $, separatorOf, setAddress, shell, showMessage, tip, view } from "./state.js";

const GROWTH_DEPTH = 3;
const CHANGES_SHOWN = 100;

// The History tab's place: "#v=saved" for the list of saved scans,
// "#v=grew&a=<older>&b=<newer>&n=12&m=40" for What grew between two.
export function historyPlaceFromAddress() {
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

// Shows the list of saved scans, read anew.
export async function showSaved({ push = true } = {}) {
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
export function openGrowth(action, fromTreemap) {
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
    shell.selectMainTab($("tab-space"));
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
export function showHistoryPlace(place) {
  shell.selectMainTab($("tab-history"));
  if (place.saved) showSaved({ push: false });
  else showGrowth(place, { push: false });
}

// What the History tab shows when chosen: the comparison shown last, or the
// list of saved scans.
export function historyChosen() {
  if (view.grew && !$("grew").hidden) {
    setAddress(growthAddressOf(view.grew.place), true);
    drawGrowth();
  } else {
    showSaved();
  }
}

// The buttons of the list and of What grew, and What grew drawn again when
// its box changes size.
export function wireHistory() {
  $("since-last").addEventListener("click", () => showGrowth({ older: null, newer: null, node: 0, mark: null }));
  $("compare-chosen").addEventListener("click", () => {
    const [older, newer] = chosenPair();
    showGrowth({ older, newer, node: 0, mark: null });
  });
  $("grew-back").addEventListener("click", () => showSaved());
  $("grew-space").addEventListener("click", () => {
    if (view.grew) openInSpace(view.grew.answer.node.id, true);
  });
  let resizingGrowth = null;
  new ResizeObserver(() => {
    clearTimeout(resizingGrowth);
    resizingGrowth = setTimeout(drawGrowth, 120);
  }).observe($("grew-map"));
}
