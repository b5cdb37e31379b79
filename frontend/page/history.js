// The History tab: the saved scans of the folder, and What grew between two
// of them, a treemap of the changes beside the list of the biggest ones.
// Tiles are sized by the bytes that changed in them, grown plus shrunk, so
// a folder shows as large as the change it holds, and coloured by the
// change: warm for space taken, cool for space given back, a new or removed
// item lighter and patterned, so the four kinds read apart without their
// hues. Each function draws from what state.js holds; clicks go back through
// the handlers given.
import {
  entryLabel, formatCount, formatGrowth, formatPercent, formatSize, formatWhen, tailCut, visibleText,
} from "./formatting.js";
import { drawTiles } from "./treemap.js";

// [hue, saturation, lightness at the first level]
const CHANGE_COLOURS = {
  grew: [16, 70, 40],
  new: [38, 88, 52],
  shrank: [212, 60, 38],
  removed: [192, 46, 54],
  same: [220, 8, 42],
  rest: [220, 10, 34],
  own: [220, 10, 50],
};

const CHANGE_WORDS = {
  grew: "Grew",
  new: "New",
  shrank: "Shrank",
  removed: "Removed",
  same: "Changed inside, the same size",
  rest: "Smaller changes, together",
  own: "The folder's own entries",
};

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

// The colour of a change, lighter with depth; dark text from where white
// would read poorly.
export function changeColour(change, depth = 1) {
  const [hue, saturation, light] = CHANGE_COLOURS[change] || CHANGE_COLOURS.same;
  const lightness = Math.min(light + (depth - 1) * 10, 84);
  return { fill: `hsl(${hue} ${saturation}% ${lightness}%)`, dark: lightness >= 50 };
}

// How long lay between two scans, `days` apart.
export function periodText(days) {
  const seconds = days * 86400;
  if (seconds < 1) return "under a second";
  if (seconds < 90) return `${Math.round(seconds)} s`;
  if (seconds < 90 * 60) return `${Math.round(seconds / 60)} min`;
  if (days < 1.5) return `${(seconds / 3600).toFixed(1)} hours`;
  return `${days.toFixed(1)} days`;
}

// Growth per day over a day or more; over less, no rate, since a change of
// a few seconds is no pace: the period it happened in.
export function perDayText(perDay, days) {
  if (days !== undefined && days < 1) return `in ${periodText(days)}`;
  return perDay === null || perDay === undefined ? "–" : `${formatGrowth(Math.round(perDay))}/day`;
}

// An item's sizes in the two scans: "300 KB → 1.5 MB", "new", "removed".
function sizesText(node) {
  if (node.change === "new") return "new";
  if (node.change === "removed") return "removed";
  return `${formatSize(node.old_size)} → ${formatSize(node.new_size)}`;
}

// An item's change in words: "+1.2 MB, 300 KB → 1.5 MB", "+4.0 MB, new".
function changeText(node) {
  return `${formatGrowth(node.growth)}, ${sizesText(node)}`;
}

// ---- The saved scans

// The list of saved scans, the newest first, with a choice of two of them.
// `choice` ({ older, newer }: ids) is changed in place as the user chooses;
// `onChoose()` is called after.
export function drawSavedScans(parts, history, choice, onChoose) {
  const scans = history.scans;
  const folder = visibleText(history.folder);
  parts.title.textContent = history.folder ? `Saved scans of ${folder}` : "Saved scans";
  parts.title.title = parts.title.textContent;
  let summary;
  if (!history.folder) {
    summary = "Scan a folder: each scan the window finishes is saved, and two of them show what grew between them.";
  } else if (scans.length === 0) {
    summary = "No scan of this folder is saved yet. Each scan the window finishes is saved; " +
      "after two, this shows what grew between them.";
  } else if (scans.length === 1) {
    summary = "Only one scan of this folder is saved, so there is nothing to compare yet. " +
      "Scan it again later (or save scans with “hoardscanner-app save”) to see what grew.";
  } else {
    summary = `${formatCount(scans.length)} scans, the newest first. Choose two to compare, ` +
      "or compare the last two.";
  }
  parts.summary.textContent = summary;

  const skipped = history.skipped || [];
  parts.skipped.hidden = skipped.length === 0;
  if (skipped.length) {
    const head = element("summary", "", `${formatCount(skipped.length)} damaged ${skipped.length === 1
      ? "file was" : "files were"} skipped`);
    const list = element("ul", "skipped-list");
    list.append(...skipped.map((text) => element("li", "", visibleText(text))));
    parts.skipped.replaceChildren(head, list);
  }

  const ids = new Set(scans.map((s) => s.id));
  if (!ids.has(choice.newer)) choice.newer = scans[0]?.id ?? null;
  if (!ids.has(choice.older)) choice.older = scans[1]?.id ?? null;
  const rows = scans.map((scan, i) => {
    const row = element("tr");
    const when = formatWhen(scan.time);
    const pick = (side, label) => {
      const td = element("td", "pick-cell");
      const radio = element("input", "pick");
      radio.type = "radio";
      radio.name = `saved-${side}`;
      radio.value = scan.id;
      radio.checked = choice[side] === scan.id;
      radio.disabled = scans.length < 2;
      radio.setAttribute("aria-label", `${label}: the scan of ${when}`);
      radio.addEventListener("change", () => {
        choice[side] = scan.id;
        onChoose();
      });
      td.append(radio);
      return td;
    };
    const before = scans[i + 1];
    const growth = before ? formatGrowth(scan.size - before.size) : "–";
    row.dataset.id = scan.id;
    row.append(pick("older", "Compare from"), pick("newer", "Compare to"), element("td", "", when),
      element("td", "num", formatSize(scan.size)), element("td", "num", formatCount(scan.files)),
      element("td", "num", growth));
    return row;
  });
  parts.table.tBodies[0].replaceChildren(...rows);
  parts.table.hidden = scans.length === 0;
  parts.sinceLast.disabled = scans.length < 2;
  parts.compare.disabled = scans.length < 2 || choice.older === choice.newer;
  parts.compare.title = choice.older === choice.newer && scans.length >= 2
    ? "Choose two different scans" : "";
}

// ---- What grew

// The tree of an answer for the treemap: every node's area is the bytes
// that changed in it, made without recursion. The children not listed
// become one tile of their true area, and the part of a folder's change
// that is in no child listed (its own entries) is kept apart.
function growthHierarchy(answer) {
  const top = answer.node;
  const root = { ...top, size: top.changed, own: 0 };
  const stack = [[top, root]];
  while (stack.length) {
    const [node, copy] = stack.pop();
    const children = [];
    for (const child of node.children || []) {
      const c = { ...child, size: child.changed };
      children.push(c);
      stack.push([child, c]);
    }
    if (node.rest_count > 0 && children.length > 0) {
      children.push({
        id: null, kind: "rest", change: "rest", name: "", size: node.rest_changed, own: node.rest_changed,
        growth: node.rest_growth, count: node.rest_count, folder: node.id,
      });
    }
    const inChildren = children.reduce((sum, c) => sum + c.size, 0);
    const own = Math.max(node.changed - inChildren, 0);
    if (copy === root) {
      if (own > 0 && children.length > 0) {
        const growth = node.growth - children.reduce((sum, c) => sum + c.growth, 0);
        children.push({ id: null, kind: "own", change: "own", name: "", size: own, own, growth });
      }
    } else {
      copy.own = children.length ? own : node.changed;
    }
    copy.children = children.length ? children : undefined;
  }
  return root;
}

// What a click on a tile does: a folder holding changes opens; anything
// else opens the folder it is in, with it marked.
function growthAction(d) {
  const node = d.data;
  if (node.has_children && node.id !== null && node.id !== undefined) return { open: node.id };
  if (node.kind === "rest") return d.depth > 1 ? { open: node.folder } : null;
  if (d.parent && d.parent.depth > 0 && d.parent.data.id !== null) {
    return { open: d.parent.data.id, mark: node.id ?? null };
  }
  return null;
}

function growthLook(answer) {
  const total = answer.changed_bytes;
  return {
    kind: (node) => node.change,
    colour: (node, depth) => changeColour(node.change, depth),
    label: entryLabel,
    sizeText: (node) => formatGrowth(node.growth),
    share: (node) => {
      const words = [];
      if (node.kind !== "rest" && node.kind !== "own") words.push(sizesText(node));
      if (node.size !== Math.abs(node.growth)) words.push(`${formatSize(node.size)} changed in ${node.kind === "rest" ? "them" : "it"}`);
      words.push(`${formatPercent(node.size, total)} of all changes`);
      return words.join(", ");
    },
    action: growthAction,
    describe: (tile, node) => {
      tile.dataset.change = node.change;
      tile.dataset.growth = node.growth;
    },
    empty: () => "Nothing changed here between the two scans.",
  };
}

// Draws the node of `answer` as a treemap of its changes in `box`; gives
// the layout's time and the kinds of change drawn.
export function drawGrowthMap(box, answer, { onAct, onHover, marked = null }) {
  return drawTiles(box, growthHierarchy(answer), growthLook(answer), { onAct, onHover, marked });
}

// The colours used, in a fixed order.
export function drawGrowthLegend(list, kinds) {
  const order = ["grew", "new", "shrank", "removed", "same", "rest", "own"];
  list.replaceChildren(...order.filter((k) => kinds.has(k)).map((k) => {
    const li = element("li");
    const swatch = element("span", `swatch kind-${k}`);
    swatch.style.backgroundColor = changeColour(k).fill;
    li.append(swatch, CHANGE_WORDS[k]);
    return li;
  }));
}

// The line above the treemap: the two scans and what changed in all.
export function comparisonText(answer) {
  return `From ${formatWhen(answer.old.time)} to ${formatWhen(answer.new.time)} (${periodText(answer.days)}): ` +
    `${formatGrowth(answer.growth)}, ${formatSize(answer.changed_bytes)} changed, ` +
    `${formatCount(answer.new_items)} new, ${formatCount(answer.removed_items)} removed`;
}

// The breadcrumbs of the folder shown, and its change.
export function drawGrowthCrumbs(nav, answer, onOpen) {
  const parts = [];
  answer.path.forEach((step, i) => {
    if (i > 0) {
      const sep = element("span", "sep", "›");
      sep.setAttribute("aria-hidden", "true");
      parts.push(sep);
    }
    const button = element("button", "", visibleText(step.name));
    button.type = "button";
    button.dir = "auto";
    button.title = button.textContent;
    if (i === answer.path.length - 1) button.setAttribute("aria-current", "page");
    else button.addEventListener("click", () => onOpen({ open: step.id }));
    parts.push(button);
  });
  const node = answer.node;
  parts.push(element("span", "crumb-size", changeText(node) +
    (node.changed !== Math.abs(node.growth) ? ` · ${formatSize(node.changed)} changed in it` : "")));
  nav.replaceChildren(...parts);
}

// The biggest single changes with their growth and growth per day. A row
// opens the folder that holds its item (`onOpen(change)`); its button
// opens that folder in the Space view (`onSpace(change)`).
export function drawChanges(list, note, changes, { onOpen, onSpace, days }) {
  note.textContent = changes.length === 0 ? "Nothing changed between the two scans."
    : days < 1 ? `Files, and folders new or removed as a whole, changed in ${periodText(days)}.`
      : `Files, and folders new or removed as a whole; per day over ${periodText(days)}.`;
  list.replaceChildren(...changes.map((change) => {
    const li = element("li", `change change-${change.change}`);
    li.dataset.id = change.id;
    const swatch = element("span", `swatch kind-${change.change}`);
    swatch.style.backgroundColor = changeColour(change.change).fill;
    swatch.title = CHANGE_WORDS[change.change];
    const growth = element("span", "change-growth", formatGrowth(change.growth));
    const perDay = element("span", "change-day", perDayText(change.per_day, days));
    const label = entryLabel(change);
    const name = element("span", "hit-name", label);
    name.dir = "auto";
    name.title = label;
    const path = tailCut(element("span", "hit-path"), visibleText(change.path));
    const space = element("button", "change-space", "Space");
    space.type = "button";
    space.title = "Show its folder in the Space view";
    space.setAttribute("aria-label", `Show ${label} in the Space view`);
    space.addEventListener("click", (event) => {
      event.stopPropagation();
      onSpace(change);
    });
    space.addEventListener("keydown", (event) => event.stopPropagation());
    li.append(swatch, growth, name, space, perDay, path);
    li.classList.add("opens");
    li.tabIndex = 0;
    li.setAttribute("aria-label", `${label}, ${changeText(change)}, ${perDayText(change.per_day, days)}: ` +
      "open its folder in the treemap");
    li.addEventListener("click", () => onOpen(change));
    li.addEventListener("keydown", (event) => {
      if (event.key === "Enter") {
        event.preventDefault();
        onOpen(change);
      }
    });
    return li;
  }));
}
