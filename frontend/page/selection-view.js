// What is chosen to act on, in the Space view and from the Duplicates view:
// the bar below the lists, the batches sent to the server, Undo, and the
// Actions tab's list of what this run did.
import * as api from "./api.js";
import { confirmAction, countText, drawActions, drawSelectionBar, selectable, showRefusals } from "./actions.js";
import { formatSize, visibleText } from "./formatting.js";
import { drawStatus } from "./header.js";
import { loadWholeScanLists } from "./side-view.js";
import { go, pathBelowShown } from "./space-view.js";
import { $, IDS_PER_CALL, showMessage, view } from "./state.js";

// Chooses or lets go of an item (`on` undefined: the other way round).
export function choose(item, on) {
  const chosen = on === undefined ? !view.selection.has(item.id) : on;
  if (chosen) {
    view.selection.set(item.id, { ...item, path: item.path ?? pathBelowShown(item.names || [item.name]) });
  } else {
    view.selection.delete(item.id);
  }
  drawSelection();
}

// Marks the chosen items wherever they are drawn, and draws the bar.
export function drawSelection() {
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
export async function afterChange(goneIds = []) {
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

export async function loadActions() {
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

// The bar's buttons, and Undo in the Actions tab.
export function wireSelection() {
  $("sel-trash").addEventListener("click", () => actOnSelection("trash"));
  $("sel-delete").addEventListener("click", () => actOnSelection("delete"));
  $("sel-copy").addEventListener("click", copySelectedPaths);
  $("sel-reveal").addEventListener("click", revealSelected);
  $("sel-clear").addEventListener("click", () => {
    view.selection.clear();
    drawSelection();
  });
  $("act-undo").addEventListener("click", undoLastBatch);
}
