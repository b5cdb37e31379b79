/*
 * Prints the difference between two scans, as an indented tree for reading or as JSON. Both
 * renderers ask the TreeDiff for a folder's changed children through the same helper, which cuts
 * the list to `cut.top` entries and sums up the rest, and both go down only as far as `cut.depth`.
 * Each walks depth first with its own stack of frames, where a frame holds one folder's children
 * and the index of the next one to print. A frame is popped once its children are done, after the
 * line or fields for what was cut.
 */
#include "frontend/cli/diff_output.h"

#include <cmath>
#include <optional>
#include <vector>

#include "common/text.h"
#include "frontend/cli/dupes_output.h"
#include "frontend/platform/store_system.h"
#include "frontend/model/diff_json.h"

namespace hsc::app {
namespace {

std::string pad_left(const std::string& text, std::size_t width) {
  // Widths count characters; the texts here are ASCII but for the ellipsis.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The sign is added after rounding, so a change that rounds to nothing is a bare "0": growth -30
// of 400 changed gives 7.5 and "-8", growth -1 of 1000 gives 0.1 and "0". A zero `changed` returns
// early, before the division.
std::string share(std::int64_t growth, std::uint64_t changed) {
  if (changed == 0 || growth == 0) return "0";
  double percent = std::nearbyint(static_cast<double>(magnitude(growth)) * 100.0 / static_cast<double>(changed));
  std::string digits = std::to_string(static_cast<long long>(percent));
  if (digits == "0") return "0";
  return (growth < 0 ? "-" : "+") + digits;
}

// The shown children of one folder: the largest changes, and what is cut.
struct Shown {
  std::vector<DiffItem> items;
  std::uint64_t more_count = 0;
  // A net sum: cut children of +40 and -30 leave 10.
  std::int64_t more_growth = 0;
};

// A `top` of 0 means no limit. Which children are kept rests on the order `changed_children`
// returns them in. With five children and a `top` of 3, the first three stay, `more_count` is 2
// and `more_growth` sums the last two, which must be added up before the resize drops them.
Shown shown_children(const TreeDiff& diff, const DiffItem& item, std::uint64_t top) {
  Shown s;
  s.items = diff.changed_children(item);
  if (top != 0 && s.items.size() > top) {
    for (std::size_t k = top; k < s.items.size(); ++k) s.more_growth += s.items[k].growth;
    s.more_count = s.items.size() - top;
    s.items.resize(top);
  }
  return s;
}

bool expandable(const TreeDiff& diff, const DiffItem& item) {
  NodeKind kind = diff.kind(item);
  return (kind == NodeKind::Dir || kind == NodeKind::Hidden) && diff.has_changed_children(item);
}

std::string label(const TreeDiff& diff, const DiffItem& item, bool for_terminal) {
  NodeKind kind = diff.kind(item);
  std::string out;
  if (kind == NodeKind::SmallFiles) {
    const HeldTree::Node& n = item.new_node != NO_NODE ? diff.newer().node(item.new_node)
                                                       : diff.older().node(item.old_node);
    std::optional<std::uint32_t> other = diff.files_in_place_of(item);
    if (!other) {
      out = "(" + format_count(n.files) + " smaller files)";
    } else {
      // A group against the files it stands for in the other scan.
      bool older_grouped = item.old_node != NO_NODE;
      // A group found only in the older scan, with 12 files against 15 in the newer one, reads "12
      // then, 15 now"; for a group found only in the newer scan the two counts swap places.
      out = "(smaller files: " + format_count(older_grouped ? n.files : *other) + " then, " +
            format_count(older_grouped ? *other : n.files) + " now)";
    }
  } else {
    std::string_view name = diff.name(item);
    out = for_terminal ? visible_controls(name) : std::string(name);
    if (kind == NodeKind::Dir || kind == NodeKind::Mount) out += "/";
    if (diff.denied(item)) out += "  (no access)";
    if (kind == NodeKind::Excluded) out += "  (excluded)";
  }
  if (item.change == Change::New) out += "  (new)";
  if (item.change == Change::Removed) out += "  (removed)";
  return out;
}

// A scan whose time is zero or negative is shown by its size alone.
std::string side_text(const DiffSide& side) {
  return format_size(side.facts.size) + (side.facts.time > 0 ? " on " + local_time_text(side.facts.time) : "");
}

}  // namespace

// `format_size` is given the magnitude, so the sign is put in front here; zero has none.
std::string format_growth(std::int64_t growth) {
  if (growth == 0) return "0 B";
  return (growth < 0 ? "-" : "+") + format_size(magnitude(growth));
}

std::string render_diff_text(const TreeDiff& diff, const DiffSide& older, const DiffSide& newer, const DiffCut& cut,
                             bool for_terminal) {
  DiffItem root = diff.root();
  std::string folder = newer.facts.folder;
  std::string out = (for_terminal ? visible_controls(folder) : folder) + ": " + format_growth(root.growth) +
                    ", from " + side_text(older) + " to " + side_text(newer) + "; " +
                    format_count(diff.new_count()) + " new, " + format_count(diff.removed_count()) + " removed, " +
                    format_size(diff.changed_bytes()) + " changed\n";
  for (const DiffSide* side : {&older, &newer}) {
    if (!side->facts.grouped) continue;
    out += "note: " + std::string(side == &older ? "the older" : "the newer") + " scan (" +
           (for_terminal ? visible_controls(side->source) : side->source) +
           ") was saved by an earlier version, which grouped the smaller files of each folder";
    // The explanation is added only when one side alone is grouped.
    out += older.facts.grouped && newer.facts.grouped
               ? "\n"
               : ": they are compared with that folder's group, not one by one\n";
  }
  out += "\n";
  // Depth first with an explicit stack: trees may be far deeper than the
  // call stack allows.
  struct Frame {
    Shown shown;
    std::size_t next = 0;
    std::string prefix;  // for the lines of this folder's children
    std::uint64_t level; // of those children
  };
  std::vector<Frame> stack;
  stack.push_back({shown_children(diff, root, cut.top), 0, "", 1});
  while (!stack.empty()) {
    Frame& f = stack.back();
    // The "more" line counts as a line, so with three items and some cut the third still gets the
    // tee and the corner goes to the "more" line.
    std::size_t lines = f.shown.items.size() + (f.shown.more_count > 0 ? 1 : 0);
    if (f.next < f.shown.items.size()) {
      const DiffItem item = f.shown.items[f.next++];
      bool last = f.next == lines;
      std::string branch = f.level == 1 ? "" : last ? "\u2514\u2500 " : "\u251c\u2500 ";
      out += pad_left(format_growth(item.growth), 9) + " " + pad_left(share(item.growth, diff.changed_bytes()), 5) +
             "%  " + f.prefix + branch + label(diff, item, for_terminal) + "\n";
      // A depth of 0 acts as 1, so the root's children are printed whatever the cut. With a depth
      // of 2, items at level 1 are opened and those at level 2 are not.
      if (f.level < std::max<std::uint64_t>(cut.depth, 1) && expandable(diff, item)) {
        std::string prefix = f.level == 1 ? "" : f.prefix + (last ? "   " : "\u2502  ");
        std::uint64_t level = f.level + 1;
        // This may reallocate the stack and leave `f` dangling, so the prefix and level are worked
        // out first and the loop starts over without touching `f`.
        stack.push_back({shown_children(diff, item, cut.top), 0, std::move(prefix), level});
      }
      continue;
    }
    if (f.shown.more_count > 0) {
      std::string branch = f.level == 1 ? "" : "\u2514\u2500 ";
      out += pad_left(format_growth(f.shown.more_growth), 9) + " " +
             pad_left(share(f.shown.more_growth, diff.changed_bytes()), 5) + "%  " + f.prefix + branch +
             "\u2026 " + std::to_string(f.shown.more_count) + " more\n";
    }
    stack.pop_back();
  }
  // Zero growth alone is not enough: +5 MB and -5 MB inside the folder cancel out, yet both are
  // changes.
  if (root.growth == 0 && !diff.has_changed_children(root)) out += "nothing changed\n";
  return out;
}

std::string render_diff_json(const TreeDiff& diff, const DiffSide& older, const DiffSide& newer, const DiffCut& cut) {
  std::string out;
  JsonWriter json(out);
  json.begin_object();
  json.key("old");
  write_scan_json(json, "source", older.source, older.facts);
  json.key("new");
  write_scan_json(json, "source", newer.source, newer.facts);
  write_diff_totals(json, diff);
  json.key("tree");
  // Objects are opened on the way down and closed on the way up, with an
  // explicit stack as in the text.
  struct Frame {
    Shown shown;
    std::size_t next = 0;
    std::uint64_t level;
  };
  std::vector<Frame> stack;
  // Writes one item's object. An item that is not opened is closed at once; otherwise its object
  // and "children" array stay open, and the frame pushed here makes the loop below close them. The
  // root is opened even when it has no changed children, so its array may be empty.
  auto open_item = [&](const DiffItem& item, std::uint64_t level) {
    json.begin_object();
    json.text("name", level == 0 ? std::string_view(newer.facts.folder) : diff.name(item));
    json.text("kind", kind_name(diff.kind(item)));
    json.text("change", change_name(item.change));
    json.number("old_size", diff.old_size(item));
    json.number("new_size", diff.new_size(item));
    json.signed_number("growth", item.growth);
    write_group_files(json, diff, item);
    if (diff.denied(item)) json.boolean("denied", true);
    bool open = level == 0 || (level < std::max<std::uint64_t>(cut.depth, 1) && expandable(diff, item));
    if (!open) {
      json.end_object();
      return;
    }
    json.begin_array("children");
    stack.push_back({shown_children(diff, item, cut.top), 0, level + 1});
  };
  open_item(diff.root(), 0);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.shown.items.size()) {
      const DiffItem item = f.shown.items[f.next++];
      // `open_item` may push a frame and so invalidate `f`: `next` is advanced before the call and
      // `f` is fetched again after it.
      open_item(item, f.level);
      continue;
    }
    // The array ends first because the "more" fields belong to the folder's object, beside
    // "children".
    json.end_array();
    if (f.shown.more_count > 0) {
      json.number("more_count", f.shown.more_count);
      json.signed_number("more_growth", f.shown.more_growth);
    }
    json.end_object();
    stack.pop_back();
  }
  // Closes the outermost object; the root item's own was closed by the loop.
  json.end_object();
  out.push_back('\n');
  return out;
}

}  // namespace hsc::app
