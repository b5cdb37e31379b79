// The Duplicates view: the search, the rule that says which copy each group
// keeps, and what is done with the other copies, once confirmed.
import * as api from "./api.js";
import { confirmAction, countText, showRefusals } from "./actions.js";
import { carryChoices, choicesFor, drawDuplicates, keptByRule } from "./duplicates.js";
import { formatSize, visibleText } from "./formatting.js";
import { afterChange, drawSelection } from "./selection-view.js";
import { $, IDS_PER_CALL, showMessage, view } from "./state.js";

// What the Duplicates view says while no search has run on this scan.
export function idleDupesText(scan) {
  return scan.read_only
    ? "A scan read from a file is only shown: scan its folder to look for duplicates in it."
    : scan.state === "done"
      ? "Look for files whose contents are equal."
      : "Scan a folder, then look for files whose contents are equal.";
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
export async function dupesFinished() {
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

// The search's button and the rule's fields.
export function wireDupes() {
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
  $("keep-rule").addEventListener("change", applyKeepRule);
  $("keep-folder").addEventListener("change", applyKeepRule);
}
