// The page: asks the server for its state every second, four times a second
// while a job runs (which also tells it the page is still open), and draws
// the scan and the duplicates as they finish.
import * as api from "./api.js";
import { drawDuplicates, dupesProgressText } from "./duplicates.js";
import { entryLabel, formatCount, formatPercent, formatSize } from "./formatting.js";
import { drawTreemap } from "./treemap.js";

const POLL_MS = 1000;
const POLL_BUSY_MS = 250;  // while a job runs, so its end shows at once
const TREEMAP_DEPTH = 3;
const $ = (id) => document.getElementById(id);

// What the page shows now; the test and the benchmark read `timing`.
const view = { state: null, answer: null, nodeId: 0, scanKey: null, dupesKey: null };
window.hoardscanner = { timing: {} };

function showMessage(text) {
  $("message").textContent = text || "";
  $("message").hidden = !text;
}

function setProgress(text, fraction) {
  $("progress").hidden = !text;
  $("progress-text").textContent = text || "";
  $("meter").hidden = fraction === null || fraction === undefined;
  if (fraction !== null && fraction !== undefined) {
    const percent = Math.max(0, Math.min(100, fraction * 100));
    $("meter-fill").style.width = `${percent}%`;
    $("meter").setAttribute("aria-valuenow", Math.round(percent));
  }
}

function scanProgress(scan) {
  let text = `Scanning ${scan.folder}… ${formatCount(scan.files)} files, ${formatSize(scan.bytes)}`;
  if (scan.volume_used > 0) {
    text += ` of ${formatSize(scan.volume_used)} used on the volume`;
    return [text, scan.bytes / scan.volume_used];
  }
  return [text, null];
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
  name.textContent = info.label;
  box.replaceChildren(name, `${info.size} · ${info.share}`);
  box.hidden = false;
  const x = Math.min(info.x + 14, window.innerWidth - box.offsetWidth - 8);
  const y = info.y + 18 + box.offsetHeight > window.innerHeight ? info.y - box.offsetHeight - 10 : info.y + 18;
  box.style.left = `${x}px`;
  box.style.top = `${y}px`;
}

function drawCrumbs(answer) {
  const parts = [];
  answer.path.forEach((step, i) => {
    if (i > 0) {
      const sep = document.createElement("span");
      sep.className = "sep";
      sep.textContent = "›";
      sep.setAttribute("aria-hidden", "true");
      parts.push(sep);
    }
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = step.name;
    if (i === answer.path.length - 1) {
      button.setAttribute("aria-current", "page");
    } else {
      button.addEventListener("click", () => openNode(step.id));
    }
    parts.push(button);
  });
  const size = document.createElement("span");
  size.className = "crumb-size";
  size.textContent = `${formatSize(answer.node.size)} · ${formatPercent(answer.node.size, answer.total)} of the scan`;
  parts.push(size);
  $("crumbs").replaceChildren(...parts);
}

function drawLargest(answer) {
  const rows = (answer.node.children || []).map((child) => {
    const row = document.createElement("tr");
    const cells = [formatSize(child.size), formatPercent(child.size, answer.total), entryLabel(child)];
    cells.forEach((text, i) => {
      const cell = document.createElement("td");
      cell.className = i < 2 ? "num" : "name";
      cell.textContent = text;
      row.append(cell);
    });
    if (child.kind === "dir" && child.has_children) {
      row.className = "opens";
      row.tabIndex = 0;
      row.setAttribute("aria-label", `Open ${child.name}`);
      row.addEventListener("click", () => openNode(child.id));
      row.addEventListener("keydown", (e) => { if (e.key === "Enter") openNode(child.id); });
    }
    return row;
  });
  $("largest").tBodies[0].replaceChildren(...rows);
}

function drawSpace() {
  if (!view.answer) return 0;
  $("empty").hidden = true;
  $("space").hidden = false;
  drawCrumbs(view.answer);
  drawLargest(view.answer);
  return drawTreemap($("treemap"), view.answer, { onOpen: openNode, onHover: tip });
}

async function openNode(id) {
  try {
    view.answer = await api.getNode(id, TREEMAP_DEPTH);
    view.nodeId = id;
    tip(null);
    drawSpace();
  } catch (error) {
    showMessage(error.message);
  }
}

async function scanFinished(scan) {
  const seen = performance.now();
  view.answer = await api.getNode(0, TREEMAP_DEPTH);
  view.nodeId = 0;
  const layout = drawSpace();
  // After the browser has painted the tiles.
  requestAnimationFrame(() => setTimeout(() => {
    window.hoardscanner.timing = { firstTreemapMs: performance.now() - seen, layoutMs: layout, nodes: scan.nodes };
  }, 0));
}

async function dupesFinished() {
  const report = await api.getDupes();
  drawDuplicates(report, { summary: $("dupes-summary"), groups: $("groups"), folders: $("folders") });
}

async function poll() {
  try {
    const state = await api.getState();
    view.state = state;
    const { scan, dupes } = state;
    drawRecent(state.recent);
    if (!$("folder").value && scan.folder) $("folder").value = scan.folder;
    const running = scan.state === "running" || dupes.state === "running";
    $("stop").disabled = !running;
    $("find-dupes").disabled = scan.folder === "" || dupes.state === "running";
    if (scan.state === "running") {
      setProgress(...scanProgress(scan));
    } else if (dupes.state === "running") {
      setProgress(dupesProgressText(dupes), dupes.total > 0 ? dupes.done / dupes.total : null);
    } else {
      setProgress(null);
    }
    const scanKey = `${scan.folder}|${scan.state}`;
    if (scanKey !== view.scanKey) {
      view.scanKey = scanKey;
      if (scan.state === "done") await scanFinished(scan);
      if (scan.state === "failed") showMessage(`The scan of ${scan.folder} failed: ${scan.error}`);
      if (scan.state === "stopped") showMessage(`The scan of ${scan.folder} was stopped.`);
    }
    const dupesKey = `${dupes.folder}|${dupes.state}`;
    if (dupesKey !== view.dupesKey) {
      view.dupesKey = dupesKey;
      if (dupes.state === "done") await dupesFinished();
      if (dupes.state === "failed") showMessage(`The search for duplicates failed: ${dupes.error}`);
      if (dupes.state === "stopped") $("dupes-summary").textContent = "The search for duplicates was stopped.";
    }
  } catch (error) {
    showMessage(`The window's server does not answer (${error.message}). Was it ended?`);
  }
  const busy = view.state && (view.state.scan.state === "running" || view.state.dupes.state === "running");
  setTimeout(poll, busy ? POLL_BUSY_MS : POLL_MS);
}

function selectTab(tab) {
  for (const other of document.querySelectorAll('[role="tab"]')) {
    const selected = other === tab;
    other.setAttribute("aria-selected", String(selected));
    other.tabIndex = selected ? 0 : -1;
    $(other.getAttribute("aria-controls")).hidden = !selected;
  }
  if (tab.id === "tab-space") drawSpace();
}

function wire() {
  $("choose").addEventListener("submit", async (event) => {
    event.preventDefault();
    showMessage(null);
    try {
      await api.startScan($("folder").value.trim());
      view.answer = null;
      $("space").hidden = true;
      $("empty").hidden = false;
      $("groups").replaceChildren();
      $("folders").replaceChildren();
      view.scanKey = null;
    } catch (error) {
      showMessage(error.message);
    }
  });
  $("stop").addEventListener("click", () => api.stop().catch((error) => showMessage(error.message)));
  $("find-dupes").addEventListener("click", async () => {
    showMessage(null);
    try {
      await api.startDupes();
      $("dupes-summary").textContent = "Looking for files whose contents are equal…";
      view.dupesKey = null;
    } catch (error) {
      showMessage(error.message);
    }
  });
  const tabs = [...document.querySelectorAll('[role="tab"]')];
  tabs.forEach((tab, i) => {
    tab.addEventListener("click", () => selectTab(tab));
    tab.addEventListener("keydown", (event) => {
      const step = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
      if (!step) return;
      const next = tabs[(i + step + tabs.length) % tabs.length];
      selectTab(next);
      next.focus();
    });
  });
  document.addEventListener("keydown", (event) => {
    const typing = event.target instanceof HTMLInputElement;
    if (!typing && (event.key === "Backspace" || event.key === "Escape") && view.answer?.path.length > 1) {
      openNode(view.answer.path[view.answer.path.length - 2].id);
    }
  });
  let resizing = null;
  new ResizeObserver(() => {
    clearTimeout(resizing);
    resizing = setTimeout(() => { if (!$("space").hidden) drawSpace(); }, 120);
  }).observe($("treemap"));
  window.addEventListener("pagehide", api.sayGoodbye);
}

wire();
poll();
