// The lists beside the treemap: the items of the folder shown, the hits of
// the name filter, the largest files of the scan and the space by kind of
// file. Each draws from what app.js holds; clicks go back through `onAct`.
import { entryLabel, formatCount, formatPercent, formatSize, tailCut, visibleText } from "./formatting.js";
import { KIND_HUES, pageSize } from "./treemap.js";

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

// What choosing an item of the folder's list does, or null.
function rowAction(answer, child) {
  if (child.kind === "dir" && child.has_children) return { open: child.id };
  if (child.kind === "dir" && child.denied) return { open: child.id };
  if (child.kind === "small_files" && child.id !== null) return { files: child.id };
  if (child.kind === "rest") {
    return answer.node.files_of !== undefined ? { files: answer.node.files_of, offset: child.offset }
      : { open: answer.node.id, offset: child.offset };
  }
  return null;
}

// The items of the folder shown, the largest first, with their shares of
// that folder, and the rest as "… N more".
export function drawFolderList(table, note, answer, { onAct, marked, selected = null, onSelect = null, canSelect = () => false }) {
  const node = answer.node;
  const base = pageSize(answer);
  const children = [...(node.children || [])];
  if (node.rest_count > 0) {
    children.push({ id: null, kind: "rest", name: "", size: node.rest_size, count: node.rest_count,
                    offset: (answer.offset || 0) + (node.children || []).length });
  }
  const listed = children.reduce((sum, c) => sum + c.size, 0);
  if (!node.denied && base - listed > 0) children.push({ id: null, kind: "own", name: "", size: base - listed });
  const rows = children.map((child) => {
    const row = document.createElement("tr");
    const label = entryLabel(child);
    const name = cell(label, "name");
    name.dir = "auto";
    name.title = label;
    row.append(cell(formatSize(child.size), "num"), cell(formatPercent(child.size, base), "num"), name);
    if (onSelect && canSelect(child)) {
      row.dataset.id = child.id;
      row.classList.toggle("selected", selected.has(child.id));
      selectBox(name, { id: child.id, name: child.name, kind: child.kind, size: child.size, names: [child.name] },
                selected, onSelect);
    } else if (onSelect) {
      name.prepend(Object.assign(document.createElement("span"), { className: "pick-space" }));
    }
    const action = rowAction(answer, child);
    if (action) makeActive(row, `Open ${label}`, () => onAct(action, false));
    if (marked !== null && child.id === marked) row.classList.add("marked");
    return row;
  });
  table.tBodies[0].replaceChildren(...rows);
  let text = "";
  if (node.files_of !== undefined) {
    text = `Read from disk just now (${new Date(answer.read_at_ms).toLocaleTimeString()}): ` +
      `${formatCount(answer.listed)} files${answer.unreadable ? `, ${formatCount(answer.unreadable)} could not be read` : ""}.`;
    if (answer.error) text = `This folder could not be read now: ${answer.error}`;
  }
  if (answer.offset > 0) {
    const first = answer.offset + 1;
    text += `${text ? " " : ""}Items ${formatCount(first)} to ${formatCount(answer.offset + (node.children || []).length)}` +
      ` of ${formatCount(answer.offset + (node.children || []).length + (node.rest_count || 0))}, the largest first; ` +
      "shares are of the items from here on.";
  }
  if (node.denied) text = "No access: this folder could not be read.";
  note.textContent = text;
  note.hidden = !text;
  const markedRow = table.querySelector("tr.marked");
  if (markedRow) markedRow.scrollIntoView({ block: "nearest" });
}

// Hits of the name filter, or the largest files: size, name and path; a
// click opens the folder that holds the item, with the item marked.
export function drawHits(list, hits, onAct, { selected = null, onSelect = null, canSelect = () => false } = {}) {
  const items = hits.map((hit) => {
    const li = document.createElement("li");
    const size = document.createElement("span");
    size.className = "hit-size";
    size.textContent = formatSize(hit.size);
    const name = document.createElement("span");
    name.className = "hit-name";
    name.dir = "auto";
    name.textContent = visibleText(hit.name) + (hit.kind === "dir" ? "/" : "");
    name.title = name.textContent;
    const path = tailCut(document.createElement("span"), visibleText(hit.path));
    path.classList.add("hit-path");
    li.append(size, name, path);
    if (onSelect) {
      li.classList.add("choosable");
      if (canSelect(hit)) {
        li.dataset.id = hit.id;
        li.classList.toggle("selected", selected.has(hit.id));
        selectBox(li, { id: hit.id, name: hit.name, kind: hit.kind, size: hit.size, path: hit.path }, selected, onSelect);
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

// The colour of each of the extensions taking the most space.
export function extensionHues(kinds) {
  const hues = new Map();
  kinds.kinds.filter((k) => k.extension !== "").slice(0, KIND_HUES.length)
    .forEach((k, i) => hues.set(k.extension, KIND_HUES[i]));
  return hues;
}

// Space by kind of file: the extensions taking the most space, with their
// file counts; files held only inside a group are "(grouped)".
export function drawKinds(table, kinds, hues) {
  const rows = [];
  const add = (label, bytes, files, hue) => {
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
    rows.push(row);
  };
  for (const k of kinds.kinds) {
    add(k.extension === "" ? "(no extension)" : `.${visibleText(k.extension)}`, k.bytes, k.files, hues.get(k.extension));
  }
  if (kinds.other_files > 0) add(`${formatCount(kinds.other_kinds)} other kinds`, kinds.other_bytes, kinds.other_files);
  if (kinds.grouped_files > 0) add("(grouped)", kinds.grouped_bytes, kinds.grouped_files, null);
  table.tBodies[0].replaceChildren(...rows);
}
