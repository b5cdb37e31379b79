// The lists beside the treemap: the items of the folder shown, the hits of
// Find, the largest files of the scan and the space by kind of file. Each
// draws from what state.js holds; clicks go back through `onAct`. Sizes are in
// the measure shown ("disk" or "apparent"); long lists come a page at a time.
import { entryLabel, formatCount, formatDay, formatPercent, formatSize, tailCut, visibleText } from "./formatting.js";
import { KIND_HUES, pageSize, valueOf } from "./treemap.js";

function cell(text, className) {
  const td = document.createElement("td");
  if (className) td.className = className;
  td.textContent = text;
  return td;
}

// A box to choose `item` to act on, drawn at the start of `holder`; its
// clicks choose and never open.
function selectBox(holder, item, selected, onSelect) {
  const box = document.createElement("input");
  box.type = "checkbox";
  box.className = "pick";
  box.checked = selected.has(item.id);
  box.dataset.id = item.id;
  box.setAttribute("aria-label", `Choose ${visibleText(item.name)}`);
  box.addEventListener("click", (event) => event.stopPropagation());
  box.addEventListener("keydown", (event) => event.stopPropagation());
  box.addEventListener("change", () => onSelect(item, box.checked));
  holder.prepend(box);
}

function makeActive(element, label, act) {
  element.classList.add("opens");
  element.tabIndex = 0;
  element.setAttribute("aria-label", label);
  element.addEventListener("click", act);
  element.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      act();
    }
  });
}

// What an item chooses to act on carries: both sizes, so the bar can count
// in the measure shown.
function itemOf(node, extra) {
  return { id: node.id, name: node.name, kind: node.kind, size: node.size, apparent: node.apparent, link: node.link,
           ...extra };
}

// The size an item is shown with: a further name of a file shows its length
// and says it is counted at another name.
function sizeText(node, measure) {
  if (node.kind === "excluded") return "–";  // never looked at: no size to tell
  return formatSize(valueOf({ ...node, link: false }, measure));
}

const LINK_NOTE = "another name of a file counted at its first name";

// What choosing an item of the folder's list does, or null.
function rowAction(answer, child) {
  if (child.kind === "dir" && (child.has_children || child.denied)) return { open: child.id };
  if (child.kind === "small_files" && child.id !== null) return { files: child.id };
  if (child.kind === "rest") {
    return answer.node.files_of !== undefined ? { files: answer.node.files_of, offset: child.offset }
      : { open: answer.node.id, offset: child.offset };
  }
  return null;
}

// The items of the folder shown in the order asked, with their shares of
// that folder, the files they hold and when they changed; `list` is the
// server's page(s) of them ({ count, items }), or null for the files of a
// group read now, which come in `answer`. `onMore` asks for the next page.
export function drawFolderList(table, note, answer, list, {
  onAct, marked, measure = "disk", onMore = null, selected = null, onSelect = null, canSelect = () => false,
}) {
  const node = answer.node;
  const base = list ? Math.max(valueOf(node, measure), 1) : pageSize(answer, measure);
  const children = list ? [...list.items] : [...(node.children || [])];
  if (!list && node.rest_count > 0) {
    const rest = (measure === "apparent" ? node.rest_apparent : node.rest_size) || 0;
    children.push({ id: null, kind: "rest", name: "", size: rest, apparent: rest, count: node.rest_count,
                    offset: (answer.offset || 0) + (node.children || []).length });
  }
  const rows = children.map((child) => {
    const row = document.createElement("tr");
    const label = entryLabel(child);
    const name = cell(label, "name");
    name.dir = "auto";
    name.title = child.link ? `${label}: ${LINK_NOTE}` : label;
    if (child.link) {
      const mark = document.createElement("span");
      mark.className = "link-mark";
      mark.textContent = "link";
      mark.title = LINK_NOTE;
      name.append(mark);
      row.classList.add("link");
    }
    const value = valueOf(child, measure);
    const files = child.kind === "dir" ? formatCount(child.files) : "";
    row.append(cell(sizeText(child, measure), "num"), cell(formatPercent(value, base), "num"), name,
               cell(files, "num"), cell(child.mtime ? formatDay(child.mtime) : "", "num when"));
    if (child.mtime) row.cells[4].title = new Date(child.mtime * 1000).toLocaleString();
    if (onSelect && canSelect(child)) {
      row.dataset.id = child.id;
      row.classList.toggle("selected", selected.has(child.id));
      selectBox(name, itemOf(child, { names: [child.name] }), selected, onSelect);
    } else if (onSelect) {
      name.prepend(Object.assign(document.createElement("span"), { className: "pick-space" }));
    }
    const action = rowAction(answer, child);
    if (action) makeActive(row, `Open ${label}`, () => onAct(action, false));
    if (marked !== null && child.id === marked) row.classList.add("marked");
    return row;
  });
  const first = list ? list.offset || 0 : 0;
  if (list && first + list.items.length < list.count && onMore) {
    const row = document.createElement("tr");
    row.className = "more-row";
    const td = document.createElement("td");
    td.colSpan = 5;
    const button = document.createElement("button");
    button.type = "button";
    button.className = "more-button";
    const left = list.count - first - list.items.length;
    button.textContent = `Show ${formatCount(Math.min(left, list.page))} more of ${formatCount(left)}`;
    button.addEventListener("click", onMore);
    td.append(button);
    row.append(td);
    rows.push(row);
  }
  table.tBodies[0].replaceChildren(...rows);
  let text = "";
  if (node.files_of !== undefined) {
    text = `Read from disk just now (${new Date(answer.read_at_ms).toLocaleTimeString()}): ` +
      `${formatCount(answer.listed)} files${answer.unreadable ? `, ${formatCount(answer.unreadable)} could not be read` : ""}.`;
    if (answer.error) text = `This folder could not be read now: ${answer.error}`;
  } else if (list) {
    text = `${formatCount(list.count)} ${list.count === 1 ? "item" : "items"}` + (list.items.length >= list.count ? "."
      : first === 0 ? `, the first ${formatCount(list.items.length)} shown.`
        : `; shown: ${formatCount(first + 1)} to ${formatCount(first + list.items.length)}.`);
  }
  if (answer.offset > 0) {
    text += ` The map shows the items from the ${formatCount(answer.offset + 1)}th on, the smaller ones.`;
  }
  if (node.denied) text = "No access: this folder could not be read.";
  note.textContent = text;
  note.hidden = !text;
  const markedRow = table.querySelector("tr.marked");
  if (markedRow) markedRow.scrollIntoView({ block: "nearest" });
}

// Hits of Find, or the largest files: size, name, path, the files a folder
// holds and when it changed; a click opens the folder that holds the item,
// with the item marked.
export function drawHits(list, hits, onAct, {
  measure = "disk", selected = null, onSelect = null, canSelect = () => false,
} = {}) {
  const items = hits.map((hit) => {
    const li = document.createElement("li");
    const size = document.createElement("span");
    size.className = "hit-size";
    size.textContent = sizeText(hit, measure);
    const name = document.createElement("span");
    name.className = "hit-name";
    name.dir = "auto";
    name.textContent = visibleText(hit.name) + (hit.kind === "dir" ? "/" : "");
    name.title = name.textContent;
    const path = tailCut(document.createElement("span"), visibleText(hit.path));
    path.classList.add("hit-path");
    const meta = document.createElement("span");
    meta.className = "hit-meta";
    const facts = [];
    if (hit.kind === "dir") facts.push(`${formatCount(hit.files)} ${hit.files === 1 ? "file" : "files"}`);
    if (hit.mtime) facts.push(`changed ${formatDay(hit.mtime)}`);
    if (hit.link) facts.push("link: counted at another name");
    meta.textContent = facts.join(" · ");
    li.append(size, name, path, meta);
    if (onSelect) {
      li.classList.add("choosable");
      if (canSelect(hit)) {
        li.dataset.id = hit.id;
        li.classList.toggle("selected", selected.has(hit.id));
        selectBox(li, itemOf(hit, { path: hit.path }), selected, onSelect);
      } else {
        li.prepend(Object.assign(document.createElement("span"), { className: "pick-space" }));
      }
    }
    if (hit.folder !== null && hit.folder !== undefined) {
      makeActive(li, `Show ${name.textContent} in its folder`, () => onAct({ open: hit.folder, mark: hit.id }, false));
    }
    return li;
  });
  list.replaceChildren(...items);
}

// Hits in the order asked: the server ranks Find's over the whole scan; the
// hundred largest files are put in order here.
export function sortHits(hits, sort, measure) {
  const by = {
    size: (a, b) => valueOf(b, measure) - valueOf(a, measure),
    name: (a, b) => a.name.toLowerCase() < b.name.toLowerCase() ? -1 : a.name.toLowerCase() > b.name.toLowerCase() ? 1 : 0,
    count: (a, b) => b.files - a.files,
    time: (a, b) => b.mtime - a.mtime,
  }[sort];
  return [...hits].sort((a, b) => by(a, b) || a.id - b.id);
}

// The colour of each of the extensions taking the most space.
export function extensionHues(kinds) {
  const hues = new Map();
  kinds.kinds.filter((k) => k.extension !== "").slice(0, KIND_HUES.length)
    .forEach((k, i) => hues.set(k.extension, KIND_HUES[i]));
  return hues;
}

// Space by kind of file: the extensions taking the most space, with their
// file counts; files held only inside a group (of an old saved scan) are
// "(grouped)". A click on a kind outlines its files in the treemap
// (`onKind(extension)`; `chosen` is the kind outlined now).
export function drawKinds(table, kinds, hues, { onKind = null, chosen = null } = {}) {
  const rows = [];
  const add = (label, bytes, files, hue, extension) => {
    const row = document.createElement("tr");
    const name = cell("", "name");
    if (hue !== undefined) {
      const swatch = document.createElement("span");
      swatch.className = "swatch";
      swatch.style.background = hue === null ? "hsl(220 8% 62%)" : `hsl(${hue} 58% 40%)`;
      name.append(swatch);
    }
    name.append(label);
    name.title = label;
    row.append(name, cell(formatSize(bytes), "num"), cell(formatPercent(bytes, kinds.total), "num"),
               cell(formatCount(files), "num"));
    if (extension !== undefined && onKind) {
      row.dataset.extension = extension;
      row.classList.toggle("marked", chosen === extension);
      row.setAttribute("aria-pressed", String(chosen === extension));
      makeActive(row, `Outline the ${label} files in the treemap`, () => onKind(extension));
    }
    rows.push(row);
  };
  for (const k of kinds.kinds) {
    add(k.extension === "" ? "(no extension)" : `.${visibleText(k.extension)}`, k.bytes, k.files,
        hues.get(k.extension), k.extension);
  }
  if (kinds.other_files > 0) add(`${formatCount(kinds.other_kinds)} other kinds`, kinds.other_bytes, kinds.other_files);
  if (kinds.grouped_files > 0) add("(grouped)", kinds.grouped_bytes, kinds.grouped_files, null);
  table.tBodies[0].replaceChildren(...rows);
}
