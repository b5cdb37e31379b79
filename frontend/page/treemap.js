// The squarified treemap of one folder: a tile per item, its area in
// proportion to its size on disk, nested a few levels, coloured by kind and
// lighter with depth. Drawn as positioned boxes, so text can be clipped and
// the tiles can take the keyboard.
import { entryLabel, formatPercent, formatSize } from "./formatting.js";

const HUES = {
  dir: [212, 52],
  file: [165, 42],
  small_files: [38, 70],
  hidden: [275, 22],
  denied: [2, 62],
  link: [200, 8],
  mount: [200, 8],
  rest: [220, 6],
};
const LABEL_BAND = 17;  // px above a folder's own tiles, for its name
const MIN_LABEL_WIDTH = 36;

export function kindOf(node) {
  return node.denied ? "denied" : node.kind;
}

export function tileColour(node, depth) {
  const [hue, saturation] = HUES[kindOf(node)] || HUES.rest;
  const lightness = Math.min(34 + (depth - 1) * 12, 82);
  // Dark text from where white would read poorly.
  return { fill: `hsl(${hue} ${saturation}% ${lightness}%)`, dark: lightness >= 45 };
}

// The tree of the server's answer with the rest of a long list of children
// as one tile, and a folder's own bytes kept apart from its children's.
function toHierarchy(node) {
  const children = (node.children || []).map(toHierarchy);
  if (node.rest_count > 0 && node.rest_size > 0) {
    children.push({ id: null, name: `(${node.rest_count} more)`, kind: "rest", size: node.rest_size, files: 0 });
  }
  const copy = { ...node, children: children.length ? children : undefined };
  const inChildren = children.reduce((sum, c) => sum + c.size, 0);
  copy.own = children.length ? Math.max(node.size - inChildren, 0) : node.size;
  return copy;
}

// Lays out `answer.node` in `box` and draws it. `onOpen(id)` is called for a
// folder chosen by click or keyboard, `onHover(text|null)` for the tooltip.
export function drawTreemap(box, answer, { onOpen, onHover }) {
  const started = performance.now();
  const width = box.clientWidth;
  const height = box.clientHeight;
  const total = answer.total;
  const base = answer.node.size;
  const root = d3.hierarchy(toHierarchy(answer.node), (d) => d.children)
    .sum((d) => d.own)
    .sort((a, b) => b.value - a.value);
  d3.treemap()
    .tile(d3.treemapSquarify)
    .size([width, height])
    .paddingInner(1)
    .paddingOuter(2)
    .paddingTop((d) => (d.depth > 0 && d.x1 - d.x0 > MIN_LABEL_WIDTH && d.y1 - d.y0 > 2 * LABEL_BAND ? LABEL_BAND : 2))
    .round(true)(root);

  const fragment = document.createDocumentFragment();
  for (const d of root.descendants()) {
    if (d.depth === 0) continue;
    const w = d.x1 - d.x0;
    const h = d.y1 - d.y0;
    if (w < 1 || h < 1) continue;
    const node = d.data;
    const tile = document.createElement("div");
    const { fill, dark } = tileColour(node, d.depth);
    tile.className = `tile kind-${kindOf(node)}${dark ? " dark" : ""}${d.children ? " parent" : ""}`;
    tile.style.left = `${d.x0}px`;
    tile.style.top = `${d.y0}px`;
    tile.style.width = `${w}px`;
    tile.style.height = `${h}px`;
    tile.style.background = fill;
    tile.dataset.depth = d.depth;
    tile.dataset.name = node.name;
    tile.dataset.kind = node.kind;
    tile.dataset.size = node.size;
    const share = base === total
      ? `${formatPercent(node.size, total)} of the scan`
      : `${formatPercent(node.size, total)} of the scan, ${formatPercent(node.size, base)} of ${answer.node.name}/`;
    const label = entryLabel(node);
    const openable = node.kind === "dir" && node.has_children && node.id !== null;
    if (w > MIN_LABEL_WIDTH && h > 14) {
      const text = document.createElement("span");
      text.className = "tile-label";
      text.textContent = w > 90 && h > 30 && !d.children ? `${label}\n${formatSize(node.size)}` : label;
      tile.append(text);
    }
    if (d.depth === 1) {
      tile.tabIndex = 0;
      tile.setAttribute("role", openable ? "button" : "img");
      tile.setAttribute("aria-label", `${label}, ${formatSize(node.size)}, ${share}`);
    }
    const opens = openable ? node.id : d.parent.depth > 0 && d.parent.data.kind === "dir" ? d.parent.data.id : null;
    if (opens !== null) tile.classList.add("opens");
    tile.addEventListener("click", (event) => {
      event.stopPropagation();
      if (opens !== null) onOpen(opens);
    });
    tile.addEventListener("keydown", (event) => {
      if ((event.key === "Enter" || event.key === " ") && openable) {
        event.preventDefault();
        onOpen(node.id);
      }
    });
    tile.addEventListener("mousemove", (event) => {
      event.stopPropagation();
      onHover({ label, size: formatSize(node.size), share, x: event.clientX, y: event.clientY });
    });
    fragment.append(tile);
  }
  if (!fragment.childNodes.length) {
    // Nothing below this folder takes space: say so rather than leave a blank box.
    const note = document.createElement("p");
    note.className = "empty";
    note.textContent = root.children ? "Nothing here takes space on disk." : "This folder is empty.";
    fragment.append(note);
  }
  box.replaceChildren(fragment);
  box.onmouseleave = () => onHover(null);
  return performance.now() - started;
}
