// The Space view's side: Find, the largest files and the kinds of the whole
// scan. What Find found, or the files of the kind chosen, is outlined in the
// treemap below the folder shown.
import * as api from "./api.js";
import { formatCount, visibleText } from "./formatting.js";
import { drawHits, drawKinds, extensionHues, sortHits } from "./lists.js";
import { act, choosing, drawSpace } from "./space-view.js";
import { $, showMessage, view } from "./state.js";

const FIND_DELAY_MS = 120;

// What is outlined follows the folder shown: the hits of Find, or the files
// of the kind chosen, below it.
let outlineAsked = 0;
export async function refreshOutline() {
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
        holding: new Map(answer.holding),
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
  view.outline = {
    ids: new Set(answer.inside), holding: new Map(answer.holding), legend: "Outlined: what Find found",
    note: outlined.textContent,
  };
  drawHits($("found"), answer.hits, act, { measure: view.measure, ...choosing() });
}

// The lists over the whole scan, fetched once per scan and again when the
// measure changes.
export async function loadWholeScanLists() {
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

export function drawLargest() {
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

// Another tab of the side chosen: Find is emptied.
export function sideTabChosen() {
  if (!$("find").value) return;
  $("side-found").hidden = true;
  $("find").value = "";
  view.found = null;
  refreshOutline();
}

// Find asks the server a moment after the last key typed.
export function wireFinder() {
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
