// The squarified treemap of one folder: a tile per item, its area in
// proportion to its size on disk, nested a few levels, coloured by kind and
// lighter with depth. Drawn as positioned boxes, so text can be clipped and
// the tiles can take the keyboard.
import { entryLabel, formatPercent, formatSize, visibleText } from "./formatting.js";

const HUES = {
  dir: [212, 52],
  file: [165, 42],
  small_files: [38, 70],
  hidden: [275, 22],
  denied: [2, 62],
  link: [200, 8],
  mount: [200, 8],
  rest: [220, 10],
  own: [212, 18],
};
const LABEL_BAND = 17;  // px above a folder's own tiles, for its name
const MIN_LABEL_WIDTH = 36;

// The colours of kinds of files, when the treemap is coloured by them: the
// first hues for the extensions taking the most space, grey for the rest.
export const KIND_HUES = [4, 28, 50, 95, 150, 180, 200, 235, 265, 300, 330, 15];

export function kindOf(node) {
  return node.denied ? "denied" : node.kind;
}

// The extension a file is counted under ("" when it has none), as the
// server counts it: the text after the last dot, in lower case, when the
// dot is not the name's first character.
export function extensionOf(name) {
  const dot = name.lastIndexOf(".");
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : "";
}

// The bytes of the page of a folder shown: all of it, or on a later page of
// a long folder the items from there on.
export function pageSize(answer) {
  const node = answer.node;
  if (!answer.offset) return node.size;
  return (node.children || []).reduce((sum, c) => sum + c.size, 0) + (node.rest_size || 0);
}

export function tileColour(node, depth, extensionHues) {
  const lightness = Math.min(34 + (depth - 1) * 12, 82);
  if (extensionHues && node.kind === "small_files") {
    // Their names are not known: no kind, so no colour of a kind.
    return { fill: `hsl(220 8% ${Math.max(lightness, 62)}%)`, dark: true };
  }
  if (extensionHues && node.kind === "file") {
    const hue = extensionHues.get(extensionOf(node.name));
    const fill = hue === undefined ? `hsl(220 6% ${Math.max(lightness, 58)}%)` : `hsl(${hue} 58% ${Math.max(lightness, 40)}%)`;
    return { fill, dark: true };
  }
  const [hue, saturation] = HUES[kindOf(node)] || HUES.rest;
  // Dark text from where white would read poorly.
  return { fill: `hsl(${hue} ${saturation}% ${lightness}%)`, dark: lightness >= 45 };
}

// The tree of the server's answer, made without recursion: the rest of a
// long list of children becomes one tile of its true size, which opens the
// next page of that folder, and a folder's own bytes are kept apart from its
// children's.
function toHierarchy(answer) {
  const top = answer.node;
  const root = { ...top, own: 0 };
  const stack = [[top, root]];
  while (stack.length) {
    const [node, copy] = stack.pop();
    const children = [];
    for (const child of node.children || []) {
      const c = { ...child };
      children.push(c);
      stack.push([child, c]);
    }
    if (node.rest_count > 0) {
      const shownBefore = (node === top ? answer.offset || 0 : 0) + (node.children || []).length;
      children.push({
        id: null, kind: "rest", name: "", size: node.rest_size, own: node.rest_size, files: 0,
        count: node.rest_count, folder: node.id, offset: shownBefore, files_of: node.files_of,
      });
    }
    if (copy === root) {
      // The folder's own entries (a folder's listing takes space too): a
      // tile of their own, so the tiles add up to the folder.
      const inChildren = children.reduce((sum, c) => sum + c.size, 0);
      const own = node.size - (answer.offset_size || 0) - inChildren;
      if (own > 0 && !node.denied && !answer.offset) {
        children.push({ id: null, kind: "own", name: "", size: own, own, files: 0 });
      }
    }
    copy.children = children.length ? children : undefined;
    if (copy !== root) {
      const inChildren = children.reduce((sum, c) => sum + c.size, 0);
      copy.own = children.length ? Math.max(node.size - inChildren, 0) : node.size;
    }
  }
  return root;
}

// What a click on a tile does: a folder opens, the rest opens its next
// page, the smaller files are listed; anything else opens the folder it is in.
function actionOf(d) {
  const node = d.data;
  if (node.kind === "dir" && (node.has_children || node.denied) && node.id !== null && node.id !== undefined) {
    return { open: node.id };
  }
  if (node.kind === "rest") {
    return node.files_of !== undefined ? { files: node.files_of, offset: node.offset } : { open: node.folder, offset: node.offset };
  }
  if (node.kind === "small_files" && node.id !== null && node.id !== undefined) return { files: node.id };
  if (d.parent && d.parent.depth > 0 && d.parent.data.kind === "dir" && d.parent.data.id !== null) return { open: d.parent.data.id };
  return null;
}

// Moves the focus from `tile` to the nearest tile of the same level in the
// direction of an arrow key.
function moveFocus(box, tile, key) {
  const from = tile.getBoundingClientRect();
  const cx = (from.left + from.right) / 2;
  const cy = (from.top + from.bottom) / 2;
  const [dx, dy] = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[key];
  let best = null;
  let bestScore = Infinity;
  for (const other of box.querySelectorAll(`.tile[data-depth="${tile.dataset.depth}"][tabindex]`)) {
    if (other === tile) continue;
    const r = other.getBoundingClientRect();
    const ox = (r.left + r.right) / 2 - cx;
    const oy = (r.top + r.bottom) / 2 - cy;
    const along = ox * dx + oy * dy;
    if (along <= 0) continue;
    const across = Math.abs(ox * dy) + Math.abs(oy * dx);
    const score = along + 2 * across;
    if (score < bestScore) {
      bestScore = score;
      best = other;
    }
  }
  if (best) best.focus();
}

// The look of the Space view's tiles: sizes on disk, coloured by kind (or
// files by their extension), with shares of the scan and of the folder.
function spaceLook(answer, extensionHues) {
  const total = answer.total;
  const base = pageSize(answer);
  const folderName = visibleText(answer.node.name);
  return {
    kind: kindOf,
    colour: (node, depth) => tileColour(node, depth, extensionHues),
    label: entryLabel,
    sizeText: (node) => formatSize(node.size),
    share: (node) => (base === total
      ? `${formatPercent(node.size, total)} of the scan`
      : `${formatPercent(node.size, total)} of the scan, ${formatPercent(node.size, base)} of ${folderName}/`),
    action: actionOf,
    empty: (root) => (answer.node.denied
      ? "No access: this folder could not be read, so its size is not known."
      : root.children ? "Nothing here takes space on disk." : "This folder is empty."),
  };
}

// Lays out `answer.node` in `box` and draws it. `actions.onAct(action)` is
// called for a tile chosen by click or keyboard, `actions.onHover(info|null)`
// for the tooltip. `marked` is a node id to outline; `extensionHues` colours
// files by kind. `selected` holds the ids chosen to act on; a click with Ctrl,
// Cmd or Shift calls `onSelect(item)` for an item that can be chosen
// (`canSelect`). Gives the layout's time and the kinds of tiles drawn.
export function drawTreemap(box, answer, { extensionHues = null, ...actions }) {
  return drawTiles(box, toHierarchy(answer), spaceLook(answer, extensionHues), actions);
}

// Lays out `tree` in `box`, squarified, and draws a tile for each node of
// a pixel or more. Each node of `tree` has `own`, the part of its area that
// is its own, and `children`; a node's area is its own plus its children's.
// `look` says how a node shows: `kind(node)` (its class, "kind-…", and the
// key gathered for the legend), `colour(node, depth)` ({ fill, dark }),
// `label(node)`, `sizeText(node)` on a tile that has room, `share(node)` for
// the tooltip and screen readers, `action(d)` for a click (null: none), and
// `empty(root)`, the text when nothing is drawn. Gives the layout's time and
// the kinds of tiles drawn.
export function drawTiles(box, tree, look, {
  onAct, onHover, marked = null, selected = null, onSelect = null, canSelect = () => false,
}) {
  const started = performance.now();
  const width = box.clientWidth;
  const height = box.clientHeight;
  const root = d3.hierarchy(tree, (d) => d.children)
    .sum((d) => d.own)
    .sort((a, b) => b.value - a.value);
  d3.treemap()
    .tile(d3.treemapSquarify)
    .size([width, height])
    .paddingInner(1)
    .paddingOuter(2)
    .paddingTop((d) => (d.depth > 0 && d.x1 - d.x0 > MIN_LABEL_WIDTH && d.y1 - d.y0 > 2 * LABEL_BAND ? LABEL_BAND : 2))
    .round(true)(root);

  const kinds = new Set();
  const fragment = document.createDocumentFragment();
  for (const d of root.descendants()) {
    if (d.depth === 0) continue;
    const w = d.x1 - d.x0;
    const h = d.y1 - d.y0;
    if (w < 1 || h < 1) continue;
    const node = d.data;
    const kind = look.kind(node);
    kinds.add(kind);
    const tile = document.createElement("div");
    const { fill, dark } = look.colour(node, d.depth);
    tile.className = `tile kind-${kind}${dark ? " dark" : ""}${d.children ? " parent" : ""}`;
    tile.style.left = `${d.x0}px`;
    tile.style.top = `${d.y0}px`;
    tile.style.width = `${w}px`;
    tile.style.height = `${h}px`;
    tile.style.backgroundColor = fill;
    tile.dataset.depth = d.depth;
    tile.dataset.name = node.name;
    tile.dataset.kind = node.kind;
    tile.dataset.size = node.size;
    if (node.id !== null && node.id !== undefined) tile.dataset.id = node.id;
    if (look.describe) look.describe(tile, node);
    if (marked !== null && node.id === marked) tile.classList.add("marked");
    if (selected && selected.has(node.id) && canSelect(node)) tile.classList.add("selected");
    const share = look.share(node);
    const label = look.label(node);
    const sizeText = look.sizeText(node);
    const action = look.action(d);
    if (w > MIN_LABEL_WIDTH && h > 14) {
      const text = document.createElement("span");
      text.className = "tile-label";
      const name = document.createElement("span");
      name.className = "tile-name";
      name.dir = "auto";
      name.textContent = label;
      text.append(name);
      if (w > 60 && h > 30 && !d.children) {
        const size = document.createElement("span");
        size.className = "tile-size";
        size.textContent = sizeText;
        text.append(size);
      }
      tile.append(text);
    }
    // The items of this level take the keyboard; an item deeper down that
    // opens can take the focus by pointer or script.
    const opensItself = action && (action.files !== undefined || action.open === node.id || node.kind === "rest");
    if (d.depth === 1) {
      tile.tabIndex = 0;
    } else if (opensItself) {
      tile.tabIndex = -1;
    }
    if (tile.hasAttribute("tabindex")) {
      tile.setAttribute("role", opensItself ? "button" : "img");
      tile.setAttribute("aria-label", `${label}, ${sizeText}, ${share}`);
    }
    if (action) tile.classList.add("opens");
    tile.addEventListener("click", (event) => {
      event.stopPropagation();
      if (event.ctrlKey || event.metaKey || event.shiftKey) {
        // Choosing, not opening: the nearest item that can be chosen.
        let at = d;
        while (at.depth > 0 && !canSelect(at.data)) at = at.parent;
        if (at.depth > 0 && onSelect) {
          const names = at.ancestors().reverse().slice(1).map((a) => a.data.name);
          onSelect({ id: at.data.id, name: at.data.name, kind: at.data.kind, size: at.data.size, names });
        }
        return;
      }
      if (action) onAct(action, true);
    });
    tile.addEventListener("keydown", (event) => {
      if ((event.key === "Enter" || event.key === " ") && opensItself) {
        event.preventDefault();
        event.stopPropagation();
        onAct(action, true);
      } else if (event.key.startsWith("Arrow")) {
        event.preventDefault();
        moveFocus(box, tile, event.key);
      }
    });
    tile.addEventListener("mousemove", (event) => {
      event.stopPropagation();
      onHover({ label, size: sizeText, share, x: event.clientX, y: event.clientY });
    });
    fragment.append(tile);
  }
  if (!fragment.childNodes.length) {
    // Nothing to draw: say so rather than leave a blank box.
    const note = document.createElement("p");
    note.className = "empty";
    note.textContent = look.empty(root);
    fragment.append(note);
  }
  box.replaceChildren(fragment);
  box.onmouseleave = () => onHover(null);
  return { ms: performance.now() - started, kinds };
}
