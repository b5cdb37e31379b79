// Giving space back: the bar of what is selected, the confirmations, the
// outcome of a batch and the list of what this run did. What is selected is
// held in state.js; this module draws it and asks before anything changes.
// Names and paths are shown as text, with hidden characters made visible.
import { formatCount, formatSize, formatWhen, tailCut, visibleText } from "./formatting.js";

const $ = (id) => document.getElementById(id);
const NAMES_IN_CONFIRMATION = 8;
const ACTIONS_PAGE = 300;

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

export function countText(count, one = "item", many = "items") {
  return `${formatCount(count)} ${count === 1 ? one : many}`;
}

// Whether an item can be chosen to act on: a file or a folder below the
// scanned folder. The scanned folder, a group of smaller files, hidden space,
// links and mounts cannot (the server refuses them too).
export function selectable(node) {
  return node && typeof node.id === "number" && node.id !== 0 && (node.kind === "file" || node.kind === "dir");
}

// Draws the bar: the count and space on disk of what is selected, and a
// note of the last batch (with Undo after a trash).
export function drawSelectionBar(selection, note, measure = "disk") {
  const items = [...selection.values()];
  // In the measure shown; a further name of a file counts nothing.
  const bytes = items.reduce((sum, item) => sum + (item.link ? 0
    : measure === "apparent" && item.apparent !== undefined ? item.apparent : item.size), 0);
  $("selection-text").textContent = items.length
    ? `${countText(items.length)} selected, ${formatSize(bytes)} ${measure === "apparent" ? "apparent" : "on disk"}`
    : "";
  for (const id of ["sel-trash", "sel-delete", "sel-copy", "sel-clear"]) $(id).hidden = items.length === 0;
  $("sel-reveal").hidden = items.length === 0;
  $("sel-reveal").disabled = items.length !== 1;
  $("sel-reveal").title = items.length === 1 ? "" : "Choose one item to show it in its folder";
  $("act-note-text").textContent = note ? note.text : "";
  $("act-undo").hidden = !(note && note.undo);
  $("act-note").hidden = !note;
  $("selection-bar").hidden = items.length === 0 && !note;
}

// Asks once; resolves true when the user confirmed. `items` (name, path)
// are listed, the first few of them.
export function confirmAction({ title, text, items = [], confirm, danger = false }) {
  const dialog = $("confirm-dialog");
  $("confirm-title").textContent = title;
  $("confirm-text").textContent = text;
  const list = items.slice(0, NAMES_IN_CONFIRMATION).map((item) => {
    const li = element("li");
    tailCut(li, visibleText(item.path || item.name));
    return li;
  });
  if (items.length > NAMES_IN_CONFIRMATION) {
    list.push(element("li", "more", `and ${formatCount(items.length - NAMES_IN_CONFIRMATION)} more`));
  }
  $("confirm-list").replaceChildren(...list);
  $("confirm-list").hidden = list.length === 0;
  const button = $("confirm-ok");
  button.textContent = confirm;
  button.classList.toggle("danger", danger);
  return new Promise((resolve) => {
    dialog.onclose = () => resolve(dialog.returnValue === "ok");
    dialog.returnValue = "";
    dialog.showModal();
    // The safe choice has the focus: Enter alone never removes anything.
    $("confirm-cancel").focus();
  });
}

// The items a batch could not act on, each with the server's reason.
export function showRefusals(title, refused) {
  if (!refused.length) return;
  $("outcome-title").textContent = title;
  $("outcome-list").replaceChildren(...refused.map((item) => {
    const li = element("li");
    const path = tailCut(element("span", "outcome-path"), visibleText(item.path));
    li.append(path, element("span", "outcome-why", item.error));
    return li;
  }));
  $("outcome-dialog").showModal();
}

const ACTION_WORDS = {
  trashed: "Moved to the trash",
  deleted: "Deleted",
  restored: "Put back",
  linked: "Replaced with a hard link",
  cloned: "Replaced with a clone",
};

// What this run did, the latest first, a page at a time.
export function drawActions(answer, onUndo) {
  $("undo-all").disabled = answer.undo === 0;
  const from = answer.undo_from === "duplicates" ? ", from Duplicates" : answer.undo_from === "space" ? ", from Space" : "";
  $("undo-all").textContent = answer.undo > 0 ? `Undo the last trash batch (${countText(answer.undo)}${from})`
    : "Undo the last trash batch";
  $("undo-all").onclick = onUndo;
  const records = [...answer.actions].reverse();
  $("actions-summary").textContent = records.length === 0 ? "Nothing has been trashed, deleted or replaced in this run."
    : `${countText(records.length, "action", "actions")} in this run, the latest first.`;
  const body = $("actions-table").tBodies[0];
  body.replaceChildren();
  let shown = 0;
  const more = () => {
    const end = Math.min(records.length, shown + ACTIONS_PAGE);
    const rows = [];
    for (; shown < end; shown += 1) {
      const r = records[shown];
      const row = element("tr", `action-${r.action}`);
      const path = element("td", "path-cell");
      path.append(tailCut(element("span"), visibleText(r.path)));
      const where = element("td", "path-cell");
      if (r.location) where.append(tailCut(element("span"), visibleText(r.location)));
      row.append(element("td", "", formatWhen(r.when)), element("td", "", ACTION_WORDS[r.action] || r.action),
                 element("td", "num", formatSize(r.size)), path, where);
      rows.push(row);
    }
    body.append(...rows);
    $("actions-more").hidden = shown >= records.length;
    $("actions-more").textContent = `Show ${formatCount(Math.min(ACTIONS_PAGE, records.length - shown))} more`;
  };
  $("actions-more").onclick = more;
  more();
}
