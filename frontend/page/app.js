// The page's shell: asks the server for its state every second, four times
// a second while a job runs (which also tells it the page is still open),
// and hands the scan and the duplicates to their views as they finish. The
// tabs and the browser's history are wired here; `view` (state.js) holds
// what is shown, and each view draws from it.
import * as api from "./api.js";
import { dupesFinished, idleDupesText, wireDupes } from "./dupes-view.js";
import { dupesProgressText } from "./duplicates.js";
import { visibleText } from "./formatting.js";
import { drawRecent, drawScanning, drawStatus, patternsText, setMeter, wireHeader } from "./header.js";
import {
  historyChosen, historyPlaceFromAddress, openGrowth, showHistoryPlace, showSaved, wireHistory,
} from "./history-view.js";
import { drawSelection, loadActions, wireSelection } from "./selection-view.js";
import { loadWholeScanLists, sideTabChosen, wireFinder } from "./side-view.js";
import { addressOf, drawSpace, go, placeFromAddress, wireSpace } from "./space-view.js";
import { $, setAddress, shell, showMessage, tip, view } from "./state.js";

const POLL_MS = 1000;
const POLL_BUSY_MS = 250;  // while a job runs, so its end shows at once

function showBody(which) {
  for (const id of ["empty", "scanning", "space"]) $(id).hidden = id !== which;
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

function wire() {
  shell.poll = poll;
  wireHeader();
  $("message-close").addEventListener("click", () => showMessage(null));
  wireDupes();
  // A tab chosen by the user is a place of its own in the browser's history.
  shell.selectMainTab = wireTabs('.tabs [role="tab"]', (tab, byUser) => {
    tip(null);
    if (tab.id === "tab-space") {
      if (byUser && view.place && view.shownSerial !== null) setAddress(addressOf(view.place), true);
      drawSpace();
    }
    if (tab.id === "tab-history" && byUser) historyChosen();
    if (tab.id === "tab-actions") loadActions();
  });
  wireSelection();
  wireTabs('.side-tabs [role="tab"]', sideTabChosen);
  wireFinder();
  wireSpace();
  wireHistory();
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
    if ($("panel-space").hidden) shell.selectMainTab($("tab-space"));
    go({ node: wanted.node ?? 0, offset: wanted.offset, files: wanted.files, mark: wanted.mark }, { push: false });
  });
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
