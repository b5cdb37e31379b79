// The duplicates tab: the groups, the most space to reclaim first, and the
// folders ranked by the space their duplicates could give back. Nothing here
// deletes anything; paths can be copied.
import { formatCount, formatSize } from "./formatting.js";

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

async function copyText(text, button) {
  try {
    await navigator.clipboard.writeText(text);
    button.textContent = "Copied";
  } catch {
    button.textContent = "Select";
    const range = document.createRange();
    range.selectNodeContents(button.previousSibling);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  }
  setTimeout(() => { button.textContent = "Copy"; }, 1500);
}

function groupCard(group) {
  const copies = group.files.length;
  const card = element("li", "group");
  const head = element("div", "group-head");
  head.append(
    element("span", "group-reclaim", formatSize(group.size * (copies - 1))),
    element("span", "group-what", `${copies} copies of ${formatSize(group.size)}`),
  );
  card.append(head);
  const paths = element("ul", "paths");
  for (const path of group.files) {
    const row = element("li", "path-row");
    const text = element("code", "path", path);
    const copy = element("button", "copy", "Copy");
    copy.type = "button";
    copy.setAttribute("aria-label", `Copy the path ${path}`);
    copy.addEventListener("click", () => copyText(path, copy));
    row.append(text, copy);
    paths.append(row);
  }
  card.append(paths);
  return card;
}

function folderItem(folder, largest, depth) {
  const item = element("li", "folder");
  const line = element(folder.children.length ? "summary" : "div", "folder-line");
  const bar = element("span", "bar");
  const fill = element("span", "bar-fill");
  fill.style.width = `${largest > 0 ? (100 * folder.reclaim) / largest : 0}%`;
  bar.append(fill);
  line.append(
    element("span", "folder-size", formatSize(folder.reclaim)),
    bar,
    element("span", "folder-name", `${folder.name}/`),
    element("span", "folder-copies", `${formatCount(folder.copies)} ${folder.copies === 1 ? "copy" : "copies"}`),
  );
  if (!folder.children.length) {
    item.append(line);
    return item;
  }
  const details = element("details");
  details.open = depth < 2;
  const list = element("ul", "folders");
  for (const child of folder.children) list.append(folderItem(child, largest, depth + 1));
  if (folder.more > 0) list.append(element("li", "more", `and ${formatCount(folder.more)} more folders`));
  details.append(line, list);
  item.append(details);
  return item;
}

// Draws a finished search into the tab's two columns.
export function drawDuplicates(report, { summary, groups, folders }) {
  const count = report.group_count;
  summary.textContent = count === 0
    ? "No duplicates: every file's content is its own."
    : `${formatCount(count)} ${count === 1 ? "group" : "groups"} of equal files, ` +
      `${formatCount(report.files)} files, ${formatSize(report.reclaim)} to reclaim`;
  if (report.skipped > 0 || report.unreadable > 0) {
    summary.textContent += ` (left out: ${formatCount(report.skipped)} with names that are not valid Unicode, ` +
      `${formatCount(report.unreadable)} unreadable)`;
  }
  const cards = report.groups.map(groupCard);
  if (report.groups.length < count) {
    cards.push(element("li", "more", `and ${formatCount(count - report.groups.length)} smaller groups`));
  }
  groups.replaceChildren(...cards);
  const tree = element("ul", "folders top");
  if (report.reclaim > 0) tree.append(folderItem(report.folders, report.folders.reclaim, 0));
  folders.replaceChildren(tree);
}

// The progress line of a running search.
export function dupesProgressText(dupes) {
  if (dupes.stage === "listing") return `Listing… ${formatCount(dupes.done)} files`;
  const what = dupes.stage === "partial" ? "Comparing" : "Comparing whole files";
  return `${what}… ${formatCount(dupes.done)} of ${formatCount(dupes.total)}`;
}
