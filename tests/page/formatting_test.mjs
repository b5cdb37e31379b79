// The page's number formatting against the text tree's, on the table that
// format_table prints: every text must be the same.
//   node formatting_test.mjs <format_table program> <page folder>
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

const [table, page] = process.argv.slice(2);
const source = readFileSync(`${page}/formatting.js`, "utf8");
const { formatCount, formatGrowth, formatPercent, formatSize, visibleText } =
  await import(`data:text/javascript;base64,${Buffer.from(source).toString("base64")}`);

let passed = 0;
const failures = [];
for (const line of execFileSync(table, { encoding: "utf8", maxBuffer: 1 << 26 }).split("\n")) {
  if (!line) continue;
  const row = JSON.parse(line);
  let got;
  let what;
  if (row.size !== undefined) {
    // The page gets sizes as JSON numbers: the nearest double, as the C++
    // converts them too.
    got = formatSize(Number(row.size));
    what = `formatSize(${row.size})`;
  } else if (row.share !== undefined) {
    got = formatPercent(row.share[0], row.share[1]);
    what = `formatPercent(${row.share[0]}, ${row.share[1]})`;
  } else {
    got = formatCount(row.count);
    what = `formatCount(${row.count})`;
  }
  if (got === row.text) {
    passed += 1;
  } else {
    failures.push(`${what}: the page writes "${got}", the text tree "${row.text}"`);
  }
}
// Names as shown: controls and direction marks become visible escapes, and
// nothing else changes.
const NAMES = [
  ["photo\u202Egpj.exe", "photo\\u202Egpj.exe"],
  ["line\nfeed\ttab\rreturn", "line\\nfeed\\ttab\\rreturn"],
  ["\u0001\u001F\u007F\u0085\u009F", "\\u0001\\u001F\\u007F\\u0085\\u009F"],
  ["\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C", "\\u202A\\u202B\\u202C\\u202D" +
    "\\u2066\\u2067\\u2068\\u2069\\u200E\\u200F\\u061C"],
  ["a\u2028b\u2029c", "a\\u2028b\\u2029c"],
  ["Ünïcödé ✓ 日本 עברית", "Ünïcödé ✓ 日本 עברית"],
  ["back\\slash and \u00A0space", "back\\slash and \u00A0space"],
];
for (const [name, shown] of NAMES) {
  const got = visibleText(name);
  if (got === shown) passed += 1;
  else failures.push(`visibleText(${JSON.stringify(name)}): "${got}", not "${shown}"`);
}
// Growth: a sign, then the size as it is written everywhere else on the page.
const GROWTHS = [[0, "0 B"], [999, "+999 B"], [-1000, "-1.0 KB"], [-4096, "-4.1 KB"], [123456789, "+123 MB"],
  [-4096000000, "-4.1 GB"]];
for (const [growth, text] of GROWTHS) {
  const got = formatGrowth(growth);
  if (got === text) passed += 1;
  else failures.push(`formatGrowth(${growth}): "${got}", not "${text}"`);
}
for (const failure of failures.slice(0, 20)) console.log(failure);
console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 && passed > 0 ? 0 : 1);
