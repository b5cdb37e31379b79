// The duplicates tab: the groups, the most space to reclaim first, and the
// folders ranked by the space their duplicates could give back. In each
// group one copy is kept (by the rule the user picks, or by hand) and the
// other copies can be chosen and acted on; the kept copy can never be
// chosen, so no action takes every copy. Long lists are drawn a page at a
// time, and the folder tree is walked without recursion, so neither a group
// of 200,000 copies nor a chain of thousands of folders can stall the page.
import { formatCount, formatSize, tailCut, visibleText } from "./formatting.js";

const GROUPS_PAGE = 50;
const PATHS_PAGE = 20;
const FOLDERS_PAGE = 200;
const OPEN_LEVELS = 2;

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

async function copyText(text, button, shown) {
  try {
    await navigator.clipboard.writeText(text);
    button.textContent = "Copied";
  } catch {
    // The shown text has its hidden characters made visible: select a copy
    // of the true text instead.
    button.textContent = "Select";
    const hidden = element("span", "visually-hidden", text);
    shown.after(hidden);
    const range = document.createRange();
    range.selectNodeContents(hidden);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    setTimeout(() => hidden.remove(), 10000);
  }
  setTimeout(() => { button.textContent = "Copy"; }, 1500);
}

// A "show more" line that calls `more()` and removes itself.
function moreLine(text, label, more) {
  const li = element("li", "more", text);
  const button = element("button", "", label);
  button.type = "button";
  button.addEventListener("click", () => {
    li.remove();
    more();
  });
  li.append(button);
  return li;
}

const encoder = new TextEncoder();

// Paths in byte order, as the server orders them.
function byteLess(a, b) {
  const x = encoder.encode(a);
  const y = encoder.encode(b);
  for (let i = 0; i < Math.min(x.length, y.length); i += 1) if (x[i] !== y[i]) return x[i] < y[i];
  return x.length < y.length;
}

// The copy a rule keeps: the rule narrows the copies, then the oldest, then
// the least path in byte order decide. `rule`: { kind, folder }.
export function keptByRule(group, rule) {
  const copies = group.copies || [];
  let running = group.files.map((_, i) => i);
  const time = (i) => copies[i]?.modified ?? 0;
  if (rule.kind === "newest" || rule.kind === "oldest") {
    const best = rule.kind === "newest" ? Math.max(...running.map(time)) : Math.min(...running.map(time));
    running = running.filter((i) => time(i) === best);
  } else if (rule.kind === "shortest-path") {
    const length = (i) => encoder.encode(group.files[i]).length;
    const best = Math.min(...running.map(length));
    running = running.filter((i) => length(i) === best);
  } else if (rule.kind === "first-in" && rule.folder) {
    const sep = rule.folder.includes("\\") && !rule.folder.includes("/") ? "\\" : "/";
    const prefix = rule.folder.endsWith(sep) ? rule.folder : rule.folder + sep;
    const inside = running.filter((i) => group.files[i].startsWith(prefix));
    if (inside.length) running = inside;
  }
  const oldest = Math.min(...running.map(time));
  running = running.filter((i) => time(i) === oldest);
  return running.reduce((best, i) => (byteLess(group.files[i], group.files[best]) ? i : best));
}

const OPS = [
  { op: "trash", label: "Move to trash", done: "trashed" },
  { op: "link", label: "Replace with hard links to the kept copy", done: "linked" },
  { op: "clone", label: "Replace with clones of the kept copy", done: "cloned" },
  { op: "delete", label: "Delete permanently", done: "deleted" },
];

function formatTime(seconds) {
  if (seconds === null || seconds === undefined) return "";
  return new Date(seconds * 1000).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

// One copy: keep (a radio), choose (a box), its folder and name, size on
// disk, modified time, and what became of it.
function pathRow(group, g, i, choice, redraw) {
  const path = group.files[i];
  const facts = (group.copies || [])[i] || {};
  const kept = choice.keep === i;
  const outcome = choice.outcome.get(i);
  const row = element("li", `path-row${kept ? " kept" : ""}${outcome?.done ? " done" : ""}`);
  row.dataset.index = i;
  const keep = element("input", "keep");
  keep.type = "radio";
  keep.name = `keep-${g}`;
  keep.checked = kept;
  keep.disabled = Boolean(outcome?.done);
  keep.setAttribute("aria-label", `Keep ${visibleText(path)}`);
  keep.addEventListener("change", () => {
    choice.keep = i;
    choice.picked.delete(i);
    redraw();
  });
  const pick = element("input", "pick");
  pick.type = "checkbox";
  pick.checked = choice.picked.has(i);
  pick.disabled = kept || Boolean(outcome?.done);
  pick.setAttribute("aria-label", `Choose ${visibleText(path)} to act on`);
  pick.addEventListener("change", () => {
    if (pick.checked && choice.keep !== i) choice.picked.add(i);
    else choice.picked.delete(i);
    redraw();
  });
  // The folder and the name, told apart; the whole path is the text.
  const sep = path.lastIndexOf("/") >= path.lastIndexOf("\\") ? "/" : "\\";
  const cut = path.lastIndexOf(sep) + 1;
  const text = tailCut(element("code", "path"), visibleText(path));
  const inner = text.firstChild;
  inner.replaceChildren(element("span", "path-folder", visibleText(path.slice(0, cut))),
                        element("span", "path-name", visibleText(path.slice(cut))));
  const disk = facts.disk;
  const meta = element("span", "copy-facts",
    [disk !== null && disk !== undefined ? `${formatSize(disk)} on disk` : "",
     formatTime(facts.modified)].filter(Boolean).join(" · "));
  const copy = element("button", "copy", "Copy");
  copy.type = "button";
  copy.setAttribute("aria-label", `Copy the path ${visibleText(path)}`);
  copy.addEventListener("click", () => copyText(path, copy, text));
  row.append(keep, pick, text, meta);
  if (kept) row.append(element("span", "kept-badge", "kept"));
  if (outcome) row.append(element("span", outcome.done ? "row-done" : "row-refused", outcome.text));
  row.append(copy);
  // The other names of this very file: removing one of them frees nothing,
  // so they go and stay with it.
  const also = group.also?.[i];
  if (also?.length) {
    row.append(element("span", "also-named", `also named ${also.map(visibleText).join(", ")}`));
  }
  return row;
}

function groupCard(group, g, choice, onAct) {
  const copies = group.files.length;
  const card = element("li", "group");
  const head = element("div", "group-head");
  head.append(
    element("span", "group-reclaim", formatSize(group.reclaim)),
    element("span", "group-what", `on disk to reclaim · ${formatCount(copies)} copies of ${formatSize(group.size)}`),
  );
  const tools = element("div", "group-tools");
  const others = element("button", "", "Choose the other copies");
  others.type = "button";
  const op = element("select", "group-op");
  op.setAttribute("aria-label", "What to do with the chosen copies");
  for (const o of OPS) op.append(Object.assign(element("option", "", o.label), { value: o.op }));
  op.value = choice.op;
  op.addEventListener("change", () => { choice.op = op.value; });
  const apply = element("button", "primary", "");
  apply.type = "button";
  tools.append(others, op, apply);
  head.append(tools);
  card.append(head);
  const paths = element("ul", "paths");
  let shown = 0;
  const drawTools = () => {
    apply.textContent = choice.picked.size ? `Apply to ${formatCount(choice.picked.size)} chosen` : "Apply";
    apply.disabled = choice.picked.size === 0 || choice.keep === null;
  };
  const redraw = () => {
    const count = shown;
    shown = 0;
    paths.replaceChildren();
    showMore(Math.max(count, PATHS_PAGE));
    drawTools();
  };
  others.addEventListener("click", () => {
    for (let i = 0; i < copies; i += 1) {
      if (i !== choice.keep && !choice.outcome.get(i)?.done) choice.picked.add(i);
    }
    redraw();
  });
  apply.addEventListener("click", async () => {
    if (choice.keep === null || choice.picked.size === 0) return;
    choice.picked.delete(choice.keep);
    const outcome = await onAct(g, choice.op, choice.keep, [...choice.picked].sort((a, b) => a - b));
    if (!outcome) return;
    const done = OPS.find((o) => o.op === choice.op).done;
    for (const item of outcome) {
      const i = group.files.indexOf(item.path);
      if (i < 0) continue;
      // A copy whose file keeps another name elsewhere went, but gave no
      // space back: the row says so.
      const text = item.done ? (item.note ? `${done} (${item.note})` : done) : item.error;
      choice.outcome.set(i, { done: item.done, text });
      if (item.done) choice.picked.delete(i);
    }
    redraw();
  });
  const showMore = (count) => {
    const end = Math.min(copies, shown + count);
    const rows = [];
    for (; shown < end; shown += 1) rows.push(pathRow(group, g, shown, choice, redraw));
    paths.append(...rows);
    if (shown < copies) {
      const left = copies - shown;
      paths.append(moreLine(`and ${formatCount(left)} more`, `Show ${formatCount(Math.min(left, 200))} more`,
                            () => showMore(200)));
    }
  };
  showMore(PATHS_PAGE);
  drawTools();
  card.append(paths);
  return card;
}

// The folder tree as rows, walked with a stack. A chain of folders that
// each hold only one folder with copies shows as one row, its names joined.
function folderRows(top) {
  const rows = [];
  const stack = [{ folder: top, depth: 0 }];
  while (stack.length) {
    const { folder, depth } = stack.pop();
    let at = folder;
    let name = at.name;
    while (at.children.length === 1 && at.more === 0 && at.children[0].reclaim === at.reclaim && depth > 0) {
      at = at.children[0];
      name += `/${at.name}`;
    }
    const row = { folder: at, name, depth, children: [] };
    rows.push(row);
    // Children go on the stack in reverse, so they come out largest first.
    for (let i = at.children.length - 1; i >= 0; i -= 1) stack.push({ folder: at.children[i], depth: depth + 1 });
  }
  return rows;
}

function folderLine(row, largest, open, toggle) {
  const { folder } = row;
  const line = element("div", "folder-line");
  line.style.paddingLeft = `${Math.min(row.depth, 12) * 14}px`;
  const button = element("button", "folder-toggle");
  button.type = "button";
  button.disabled = folder.children.length === 0;
  button.setAttribute("aria-expanded", String(open));
  button.setAttribute("aria-label", `${open ? "Close" : "Open"} ${visibleText(row.name)}`);
  button.addEventListener("click", toggle);
  const bar = element("span", "bar");
  const fill = element("span", "bar-fill");
  fill.style.width = `${largest > 0 ? (100 * folder.reclaim) / largest : 0}%`;
  bar.append(fill);
  const name = tailCut(element("span", "folder-name"), `${visibleText(row.name)}/`);
  line.append(
    button,
    element("span", "folder-size", formatSize(folder.reclaim)),
    bar,
    name,
    element("span", "folder-copies", `${formatCount(folder.copies)} ${folder.copies === 1 ? "copy" : "copies"}`),
  );
  return line;
}

// Draws the rows of the folder tree that are open, a page at a time.
function drawFolders(box, rows) {
  const largest = rows.length ? rows[0].folder.reclaim : 0;
  // Which rows are open: the first levels at first.
  const open = new Set(rows.filter((r) => r.depth < OPEN_LEVELS).map((r) => r.folder));
  let limit = FOLDERS_PAGE;
  const draw = () => {
    const list = element("ul", "folders top");
    let shown = 0;
    let hiddenBelow = -1;  // rows deeper than this are inside a closed folder
    // "and N more folders" notes of open folders, shown after their last row.
    const notes = [];
    const flushNotes = (depth) => {
      while (notes.length && notes[notes.length - 1].depth >= depth) list.append(notes.pop().line);
    };
    for (const row of rows) {
      if (hiddenBelow >= 0 && row.depth > hiddenBelow) continue;
      hiddenBelow = -1;
      flushNotes(row.depth);
      if (shown === limit) {
        notes.length = 0;
        list.append(moreLine("More folders", `Show ${FOLDERS_PAGE} more`, () => {
          limit += FOLDERS_PAGE;
          draw();
        }));
        break;
      }
      const isOpen = open.has(row.folder);
      if (!isOpen) hiddenBelow = row.depth;
      const li = element("li", "folder");
      li.append(folderLine(row, largest, isOpen, () => {
        if (isOpen) open.delete(row.folder);
        else open.add(row.folder);
        draw();
      }));
      list.append(li);
      shown += 1;
      if (isOpen && row.folder.more > 0) {
        const line = element("li", "more", `and ${formatCount(row.folder.more)} more folders`);
        line.style.paddingLeft = `${Math.min(row.depth + 1, 12) * 14 + 22}px`;
        notes.push({ depth: row.depth, line });
      }
    }
    flushNotes(0);
    box.replaceChildren(list);
  };
  draw();
}

// What is chosen in each group of `report`: the kept copy by `rule`, none
// of the others yet.
export function choicesFor(report, rule) {
  return report.groups.map((group) => ({
    keep: group.copies ? keptByRule(group, rule) : null,
    picked: new Set(),
    outcome: new Map(),
    op: "trash",
  }));
}

// The choices made on a search's groups, carried over to the same search
// as an action left it: copies are found again by path, so what was kept,
// chosen and refused stays so; what went is no longer there to choose.
export function carryChoices(before, beforeChoices, report, choices) {
  const groupOf = new Map();
  before.groups.forEach((group, g) => { for (const path of group.files) groupOf.set(path, g); });
  report.groups.forEach((group, g) => {
    const old = group.files.map((path) => groupOf.get(path)).find((o) => o !== undefined);
    if (old === undefined) return;
    const from = beforeChoices[old];
    const to = choices[g];
    const index = new Map(group.files.map((path, i) => [path, i]));
    const at = (i) => index.get(before.groups[old].files[i]) ?? -1;
    to.op = from.op;
    if (from.keep !== null && at(from.keep) >= 0) to.keep = at(from.keep);
    to.picked = new Set([...from.picked].map(at).filter((i) => i >= 0 && i !== to.keep));
    for (const [i, outcome] of from.outcome) {
      if (!outcome.done && at(i) >= 0) to.outcome.set(at(i), outcome);
    }
  });
}

// Draws a finished search into the tab's two columns. `choices` (from
// choicesFor) hold what is kept and chosen; `onAct(group, op, keep, copies)`
// carries out an action once confirmed and gives the items' answers.
export function drawDuplicates(report, { summary, groups, folders }, choices, onAct) {
  const count = report.group_count;
  summary.textContent = count === 0
    ? "No duplicates: every file's content is its own."
    : `${formatCount(count)} ${count === 1 ? "group" : "groups"} of equal files, ` +
      `${formatCount(report.files)} files, ${formatSize(report.reclaim)} on disk to reclaim`;
  if (report.skipped > 0 || report.unreadable > 0) {
    summary.textContent += ` (left out: ${formatCount(report.skipped)} with names that are not valid Unicode, ` +
      `${formatCount(report.unreadable)} that could not be read)`;
  }
  let shown = 0;
  groups.replaceChildren();
  const showMore = () => {
    const end = Math.min(report.groups.length, shown + GROUPS_PAGE);
    const cards = [];
    for (; shown < end; shown += 1) cards.push(groupCard(report.groups[shown], shown, choices[shown], onAct));
    groups.append(...cards);
    if (shown < report.groups.length) {
      groups.append(moreLine(`and ${formatCount(report.groups.length - shown)} more groups`, "Show more", showMore));
    } else if (report.groups.length < count) {
      groups.append(element("li", "more", `and ${formatCount(count - report.groups.length)} smaller groups`));
    }
  };
  showMore();
  if (report.reclaim > 0) drawFolders(folders, folderRows(report.folders));
  else folders.replaceChildren();
}

// The progress line of a running search.
export function dupesProgressText(dupes) {
  if (dupes.stage === "listing") return `Listing… ${formatCount(dupes.done)} files`;
  const what = dupes.stage === "partial" ? "Comparing" : "Comparing whole files";
  return `${what}… ${formatCount(dupes.done)} of ${formatCount(dupes.total)}`;
}
