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
// server counts it: the last part after a dot that is not a version number
// ("libc.so.6" is "so"), at most 12 bytes without a space, never the start
// of the name (".bashrc" has none); in lower case.
export function extensionOf(name) {
  let rest = name.replace(/^\.+/, "");
  for (;;) {
    const dot = rest.lastIndexOf(".");
    if (dot < 0) return "";
    const part = rest.slice(dot + 1);
    if (/^[0-9]+$/.test(part)) {
      rest = rest.slice(0, dot);
      continue;
    }
    const bytes = new TextEncoder().encode(part).length;
    if (dot === 0 || part === "" || bytes > 12 || part.includes(" ")) return "";
    return part.replace(/[A-Z]/g, (c) => c.toLowerCase());
  }
}

// The bytes a node counts for in the measure shown ("disk" or "apparent"):
// a further name of a file counts nothing, its bytes being counted at the
// name that holds them.
export function valueOf(node, measure) {
  if (node.link) return 0;
  return measure === "apparent" && node.apparent !== undefined ? node.apparent : node.size;
}

// The whole scan in the measure shown.
export function totalOf(answer, measure) {
  return measure === "apparent" && answer.total_apparent !== undefined ? answer.total_apparent : answer.total;
}

// The bytes of the page of a folder shown: all of it, or on a later page of
// a long folder the items from there on.
export function pageSize(answer, measure = "disk") {
  const node = answer.node;
  if (!answer.offset) return valueOf(node, measure);
  return (node.children || []).reduce((sum, c) => sum + valueOf(c, measure), 0) + restOf(node, measure);
}

function restOf(node, measure) {
  return (measure === "apparent" ? node.rest_apparent : node.rest_size) || 0;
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

// The tree of the server's answer, made without recursion: what is too
// small to draw in a folder becomes one tile of its true size (a click on the
// shown folder's opens the next page of it), and a folder's own bytes are
// kept apart from its children's.
function toHierarchy(answer, measure) {
  const top = answer.node;
  const root = { ...top, own: 0 };
  const stack = [[top, root]];
  while (stack.length) {
    const [node, copy] = stack.pop();
    const children = [];
    for (const child of node.children || []) {
      const c = { ...child, value: valueOf(child, measure) };
      children.push(c);
      stack.push([child, c]);
    }
    const rest = restOf(node, measure);
    if (node.rest_count > 0 && rest > 0) {
      const shownBefore = (node === top ? answer.offset || 0 : 0) + (node.children || []).length;
      children.push({
        id: null, kind: "rest", name: "", size: rest, value: rest, own: rest, files: 0,
        count: node.rest_count, folder: node.id, offset: shownBefore, files_of: node.files_of,
      });
    }
    const inChildren = children.reduce((sum, c) => sum + c.value, 0);
    if (copy === root) {
      // The folder's own entries (a folder's listing takes space too): a
      // tile of their own, so the tiles add up to the folder.
      const before = measure === "apparent" ? answer.offset_apparent || 0 : answer.offset_size || 0;
      const own = valueOf(node, measure) - before - inChildren;
      if (own > 0 && !node.denied && !answer.offset) {
        children.push({ id: null, kind: "own", name: "", size: own, value: own, own, files: 0 });
      }
    }
    copy.children = children.length ? children : undefined;
    if (copy !== root) copy.own = children.length ? Math.max(copy.value - inChildren, 0) : copy.value;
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

// The look of the Space view's tiles: sizes in the measure shown, coloured
// by kind (or files by their extension), with shares of the scan and of the
// folder.
function spaceLook(answer, extensionHues, measure) {
  const total = totalOf(answer, measure);
  const base = pageSize(answer, measure);
  const folderName = visibleText(answer.node.name);
  const bytes = (node) => (node.value !== undefined ? node.value : valueOf(node, measure));
  return {
    kind: kindOf,
    colour: (node, depth) => tileColour(node, depth, extensionHues),
    label: entryLabel,
    sizeText: (node) => (node.link ? `${formatSize(valueOf({ ...node, link: false }, measure))}, counted at another name`
      : formatSize(bytes(node))),
    share: (node) => (base === total
      ? `${formatPercent(bytes(node), total)} of the scan`
      : `${formatPercent(bytes(node), total)} of the scan, ${formatPercent(bytes(node), base)} of ${folderName}/`),
    action: actionOf,
    empty: (root) => (answer.node.denied
      ? "No access: this folder could not be read, so its size is not known."
      : root.children ? "Nothing here takes space." : "This folder is empty."),
  };
}

// The tiles that stand for outlined items too small to draw: each drawn
// tile that holds some (by `holding`; the rest of a folder holds what the
// folder does less its other items) and has no outline inside it already.
function holdersOf(root, outlined, holding) {
  const holders = new Set();
  if (!outlined || !holding) return holders;
  const hasId = (n) => n.id !== null && n.id !== undefined;
  const below = (n) => (hasId(n) ? (outlined.has(n.id) ? 1 : 0) + (holding.get(n.id) || 0) : 0);
  const holds = (d) => {
    const n = d.data;
    if (n.kind !== "rest") return hasId(n) ? holding.get(n.id) || 0 : 0;
    let left = holding.get(n.folder) || 0;
    for (const sibling of d.parent.children) if (sibling !== d) left -= below(sibling.data);
    return left;
  };
  // Children before their folders: an outline inside a tile is known when
  // the tile is reached.
  const shown = new Set();
  const nodes = root.descendants();
  for (let k = nodes.length - 1; k > 0; --k) {
    const d = nodes[k];
    let shows = shown.has(d);
    if (d.x1 - d.x0 >= 1 && d.y1 - d.y0 >= 1) {
      const hit = hasId(d.data) && outlined.has(d.data.id);
      if (!hit && !shows && holds(d) > 0) holders.add(d);
      shows = shows || hit || holders.has(d);
    }
    if (shows) shown.add(d.parent);
  }
  return holders;
}

// Lays out `answer.node` in `box` and draws it. `actions.onAct(action)` is
// called for a tile chosen by click or keyboard, `actions.onHover(info|null)`
// for the tooltip. `marked` is a node id to outline strongly, `outlined` a set
// of ids to outline (hits of Find, files of a kind), and `holding` a Map of
// folder ids to how many of those are below each: a tile that stands for
// what is too small to draw is outlined when that holds some; `extensionHues` colours
// files by kind; `measure` is the size counted ("disk" or "apparent").
// `selected` holds the ids chosen to act on; a click with Ctrl, Cmd or Shift
// calls `onSelect(item)` for an item that can be chosen (`canSelect`).
// `size` ({ width, height }) is the box's, when known. Gives the layout's
// time and the kinds of tiles drawn.
export function drawTreemap(box, answer, { extensionHues = null, measure = "disk", ...actions }) {
  return drawTiles(box, toHierarchy(answer, measure), spaceLook(answer, extensionHues, measure), actions);
}

// Lays out `tree` in `box`, squarified, and draws a tile for each node of
// a pixel or more. Each node of `tree` has `own`, the part of its area that
// is its own, and `children`; a node's area is its own plus its children's.
// `look` says how a node shows: `kind(node)` (its class, "kind-…", and the
// key gathered for the legend), `colour(node, depth)` ({ fill, dark }),
// `label(node)`, `sizeText(node)` on a tile that has room, `share(node)` for
// the tooltip and screen readers, `action(d)` for a click (null: none), and
// `empty(root)`, the text when nothing is drawn. The box listens once for
// all its tiles, so thousands of tiles cost no more than their boxes. Gives
// the layout's time and the kinds of tiles drawn.
export function drawTiles(box, tree, look, {
  onAct, onHover, marked = null, outlined = null, holding = null, selected = null, onSelect = null,
  canSelect = () => false, size = null,
}) {
  const started = performance.now();
  // The box's size as last observed, when known: asking the box would make
  // the browser lay out the whole page first.
  const width = size ? size.width : box.clientWidth;
  const height = size ? size.height : box.clientHeight;
  const root = d3.hierarchy(tree, (d) => d.children)
    .sum((d) => d.own)
    .sort((a, b) => b.value - a.value);
  d3.treemap()
    .tile(d3.treemapSquarify)
    .size([width, height])
    .paddingInner((d) => (d.x1 - d.x0 > 8 && d.y1 - d.y0 > 8 ? 1 : 0))
    .paddingOuter((d) => (d.x1 - d.x0 > 12 && d.y1 - d.y0 > 12 ? 2 : 0))
    .paddingTop((d) => (d.depth > 0 && d.x1 - d.x0 > MIN_LABEL_WIDTH && d.y1 - d.y0 > 2 * LABEL_BAND ? LABEL_BAND
      : d.x1 - d.x0 > 12 && d.y1 - d.y0 > 12 ? 2 : 0))
    .round(true)(root);

  const holders = holdersOf(root, outlined, holding);
  const kinds = new Set();
  const fragment = document.createDocumentFragment();
  const drawn = new Map();  // tile -> what it shows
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
    tile.style.cssText = `left:${d.x0}px;top:${d.y0}px;width:${w}px;height:${h}px;background-color:${fill}`;
    tile.dataset.depth = d.depth;
    tile.dataset.name = node.name;
    tile.dataset.kind = node.kind;
    tile.dataset.size = node.value !== undefined ? node.value : node.size;
    if (node.link) tile.dataset.link = "";
    const hasId = node.id !== null && node.id !== undefined;
    if (hasId) tile.dataset.id = node.id;
    if (look.describe) look.describe(tile, node);
    if (marked !== null && node.id === marked) tile.classList.add("marked");
    if ((outlined && hasId && outlined.has(node.id)) || holders.has(d)) tile.classList.add("outlined");
    if (selected && selected.has(node.id) && canSelect(node)) tile.classList.add("selected");
    const action = look.action(d);
    // The items of this level take the keyboard; an item deeper down that
    // opens can take the focus by pointer or script.
    const opensItself = Boolean(action && (action.files !== undefined || action.open === node.id || node.kind === "rest"));
    drawn.set(tile, { d, action, opensItself });
    // A folder's name only where its band was kept free of its children.
    const labelWidth = node.kind === "rest" ? 2 * MIN_LABEL_WIDTH : MIN_LABEL_WIDTH;
    if (w > labelWidth && h > (d.children ? 2 * LABEL_BAND : 14)) {
      const text = document.createElement("span");
      text.className = "tile-label";
      const name = document.createElement("span");
      name.className = "tile-name";
      name.dir = "auto";
      name.textContent = look.label(node);
      text.append(name);
      if (w > 60 && h > 30 && !d.children) {
        const size = document.createElement("span");
        size.className = "tile-size";
        size.textContent = look.sizeText(node);
        text.append(size);
      }
      tile.append(text);
    }
    if (d.depth === 1) {
      tile.tabIndex = 0;
    } else if (opensItself) {
      tile.tabIndex = -1;
    }
    if (tile.hasAttribute("tabindex")) {
      tile.setAttribute("role", opensItself ? "button" : "img");
      tile.setAttribute("aria-label", `${look.label(node)}, ${look.sizeText(node)}, ${look.share(node)}`);
    }
    if (action) tile.classList.add("opens");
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
  const tileOf = (event) => {
    const tile = event.target.closest?.(".tile");
    return tile && drawn.has(tile) ? [tile, drawn.get(tile)] : [null, null];
  };
  box.onclick = (event) => {
    const [, info] = tileOf(event);
    if (!info) return;
    if (event.ctrlKey || event.metaKey || event.shiftKey) {
      // Choosing, not opening: the nearest item that can be chosen.
      let at = info.d;
      while (at.depth > 0 && !canSelect(at.data)) at = at.parent;
      if (at.depth > 0 && onSelect) {
        const names = at.ancestors().reverse().slice(1).map((a) => a.data.name);
        const n = at.data;
        onSelect({ id: n.id, name: n.name, kind: n.kind, size: n.size, apparent: n.apparent, link: n.link, names });
      }
      return;
    }
    if (info.action) onAct(info.action, true);
  };
  box.onkeydown = (event) => {
    const [tile, info] = tileOf(event);
    if (!info) return;
    if ((event.key === "Enter" || event.key === " ") && info.opensItself) {
      event.preventDefault();
      event.stopPropagation();
      onAct(info.action, true);
    } else if (event.key.startsWith("Arrow")) {
      event.preventDefault();
      moveFocus(box, tile, event.key);
    }
  };
  box.onmousemove = (event) => {
    const [, info] = tileOf(event);
    if (!info) {
      onHover(null);
      return;
    }
    const node = info.d.data;
    onHover({ label: look.label(node), size: look.sizeText(node), share: look.share(node), x: event.clientX, y: event.clientY });
  };
  box.onmouseleave = () => onHover(null);
  return { ms: performance.now() - started, kinds };
}
