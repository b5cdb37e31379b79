// The window's header and what hangs from it: the box that starts a scan,
// its progress, the totals of the scan shown, and the dialog of what the
// scan did not look into.
import * as api from "./api.js";
import { formatCount, formatSize, visibleText } from "./formatting.js";
import { drawHits } from "./lists.js";
import { act } from "./space-view.js";
import { $, showMessage, view } from "./state.js";
import { totalOf } from "./treemap.js";

export function setMeter(fraction) {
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
export function drawScanning(scan) {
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
  // A volume's root says which way its scan goes, once it is known.
  $("scan-way-fact").hidden = !scan.way;
  $("scan-way").textContent = scan.way || "";
  setMeter(share);
}

export function drawRecent(recent) {
  $("recent").replaceChildren(...recent.map((folder) => {
    const option = document.createElement("option");
    option.value = folder;
    return option;
  }));
}

export function drawStatus(scan) {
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
    (scan.read_only ? ` · read from ${visibleText(scan.source)}: shown only` : "") +
    (scan.way ? ` · ${scan.way}` : ""));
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

export function patternsText(patterns) {
  return (patterns || []).map((p) => p.replaceAll(",", "\\,")).join(", ");
}

// The box that starts a scan, and the button that stops what runs.
export function wireHeader() {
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
  $("stop").addEventListener("click", () => api.stop().catch((error) => showMessage(error.message)));
}
