// Numbers as the command line's text tree writes them, so the window and the
// terminal agree to the character.

const UNITS = ["KB", "MB", "GB", "TB", "PB"];

// `value` with `decimals` (0 or 1) digits after the point, rounded from the
// double's exact value with ties to the even digit.
function fixed(value, decimals) {
  const scale = decimals === 0 ? 1 : 10;
  // Only an odd number of halves (no decimal) or of quarters (one decimal)
  // is an exact tie: no other tie has a binary value. toFixed rounds those
  // up, so they are rounded here; every other value it rounds exactly.
  const parts = decimals === 0 ? value * 2 : value * 4;
  const tie = Number.isInteger(parts) && parts % 2 === 1;
  if (!tie) return value.toFixed(decimals);
  let scaled = Math.floor(value * scale);
  if (scaled % 2 === 1) scaled += 1;
  return decimals === 0 ? String(scaled) : `${Math.floor(scaled / 10)}.${scaled % 10}`;
}

// Bytes in units of 1000: whole bytes below 1000, one decimal below 100 of a
// unit, none from 100 up ("999 B", "4.1 KB", "123 MB").
export function formatSize(bytes) {
  if (bytes < 1000) return `${bytes} B`;
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 1000 && unit + 1 < UNITS.length) {
    value /= 1000;
    unit += 1;
  }
  return `${fixed(value, value >= 100 ? 0 : 1)} ${UNITS[unit]}`;
}

// A change in size with its sign, as the command line's diff writes it:
// "+4.1 KB", "-123 MB", "0 B".
export function formatGrowth(growth) {
  if (growth === 0) return "0 B";
  return `${growth < 0 ? "-" : "+"}${formatSize(Math.abs(growth))}`;
}

// A moment given in seconds since 1970, in the reader's own words and time
// zone.
export function formatWhen(seconds) {
  return new Date(seconds * 1000).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "medium" });
}

// The day of a moment given in seconds since 1970, in the reader's time
// zone, short and in the order that sorts: "2026-12-17".
export function formatDay(seconds) {
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

// Digits in groups of three: "1,234,567".
export function formatCount(count) {
  const digits = String(count);
  let text = "";
  for (let i = 0; i < digits.length; i += 1) {
    if (i !== 0 && (digits.length - i) % 3 === 0) text += ",";
    text += digits[i];
  }
  return text;
}

// A share of the whole scan with no decimals, "71%"; a total of 0 counts
// as 1, so an empty scan shows 0%.
export function formatPercent(size, total) {
  return `${fixed((size * 100) / (total > 0 ? total : 1), 0)}%`;
}

// Characters that would change how a name reads rather than show in it: C0
// and C1 controls (a line feed splits a label), the line and paragraph
// separators, and the direction controls that can make "photo\u202Egpj.exe"
// read as "photoexe.jpg".
const HIDDEN_CHARACTERS = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u2028-\u202e\u2066-\u2069]/g;
const SHORT_ESCAPES = { "\n": "\\n", "\r": "\\r", "\t": "\\t" };

// A name or path as it may be shown: every such character as a visible
// escape ("\n", "\u202E"). Only for showing; the true text is what is copied.
export function visibleText(text) {
  return String(text).replace(HIDDEN_CHARACTERS, (c) =>
    SHORT_ESCAPES[c] || `\\u${c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0")}`);
}

// The label the text tree gives an entry, with its name made visible.
export function entryLabel(node) {
  if (node.kind === "small_files") return `(${formatCount(node.files)} smaller files)`;
  if (node.kind === "rest") return `… ${formatCount(node.count)} more`;
  if (node.kind === "own") return "(the folder's own entries)";
  let label = visibleText(node.name);
  if (node.kind === "dir" || node.kind === "mount") label += "/";
  if (node.denied) label += "  (no access)";
  if (node.kind === "excluded") label += "  (left out)";
  return label;
}

// A path in an element that cuts it at its start when it is too long (the
// class "tail-cut"), so the names that tell paths apart stay in view; the
// whole path shows on hover.
export function tailCut(element, text) {
  const inner = document.createElement("span");
  inner.dir = "auto";
  inner.textContent = text;
  element.classList.add("tail-cut");
  element.title = text;
  element.replaceChildren(inner);
  return element;
}
