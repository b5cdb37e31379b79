/*
 * Formats sizes and counts as text and draws the shown part of a tree as lines. walk_view chooses
 * the nodes and their order and calls TextLines, which writes a line on enter and, where children
 * were cut off, a closing summary line on leave. One prefix string is shared by all lines: it is
 * cut back to the length recorded for the level at hand and extended when a node's children are
 * about to be written.
 */
#include "tree/text_tree.h"

#include <array>
#include <charconv>
#include <vector>

#include "common/text.h"

namespace hsc {
namespace {

constexpr std::string_view BRANCH_MID = "\xE2\x94\x9C\xE2\x94\x80 ";   // "├─ "
constexpr std::string_view BRANCH_LAST = "\xE2\x94\x94\xE2\x94\x80 ";  // "└─ "
constexpr std::string_view PREFIX_MID = "\xE2\x94\x82  ";              // "│  "
constexpr std::string_view PREFIX_LAST = "   ";
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

// `value` with `decimals` digits after the point, rounded exactly from the
// double's value with ties to even.
void append_fixed(std::string& out, double value, int decimals) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  out.append(buffer, result.ptr);
}

void append_right(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

void append_size_and_percent(std::string& out, std::uint64_t size, std::uint64_t total) {
  append_right(out, format_size(size), 9);
  out.push_back(' ');
  std::string percent;
  // Sizes are padded to 9 columns and percentages to 4, so the branches line up: 1 of 3 bytes
  // gives "33" after two spaces. Longer text is not cut.
  append_fixed(percent, static_cast<double>(size) * 100.0 / static_cast<double>(total), 0);
  append_right(out, percent, 4);
  out.append("%  ");
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  static constexpr std::array<std::string_view, 5> UNITS = {"KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // 123,456,789 bytes start as 123,456.789 KB, are divided once more to 123.456789 MB and print as
  // "123 MB". Values past the last unit stay in PB.
  while (value >= 1000.0 && unit + 1 < UNITS.size()) {
    value /= 1000.0;
    ++unit;
  }
  std::string text;
  append_fixed(text, value, value >= 100.0 ? 0 : 1);
  text.push_back(' ');
  text.append(UNITS[unit]);
  return text;
}

std::string format_count(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string text;
  text.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: for 1234567 that is before
    // the 2, with six left, and before the 5, with three left.
    if (i != 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(digits[i]);
  }
  return text;
}

namespace {

// Writes one line per shown node below the start; `prefix` holds what
// stands before the branches of the lines being written.
struct TextLines {
  std::string& out;
  const ScanTree& tree;
  std::uint64_t total;
  bool for_terminal;
  std::string prefix;
  std::vector<std::size_t> child_prefix;  // per open level: the prefix length of its children's lines

  void enter(std::uint32_t index, std::uint64_t level, bool last, const ChildSelection* children) {
    if (level > 0) {
      const ScanNode& node = tree.node(index);
      // Drops whatever deeper levels appended, back to the length the parent recorded when it was
      // entered.
      prefix.resize(child_prefix[level - 1]);
      append_size_and_percent(out, static_cast<std::uint64_t>(node.size), total);
      out.append(prefix);
      // Children of the start are drawn flush left without a branch, so level 1 adds nothing to
      // the prefix below either.
      if (level != 1) out.append(last ? BRANCH_LAST : BRANCH_MID);
      // The group's line is built from its file count; its stored name is not printed.
      if (node.kind == EntryKind::SmallFiles) {
        out.append("(");
        out.append(format_count(node.files));
        out.append(" smaller files)");
      } else {
        if (for_terminal) {
          out.append(visible_controls(tree.name(node)));
        } else {
          out.append(tree.name(node));
        }
        if (node.kind == EntryKind::Folder || node.kind == EntryKind::Mount) out.push_back('/');
        if ((node.flags & FLAG_DENIED) != 0) out.append("  (no access)");
      }
      out.push_back('\n');
    }
    if (children == nullptr) return;
    // Below a last sibling the column stays blank; otherwise the vertical line runs on to the next
    // sibling.
    if (level > 1) prefix.append(last ? PREFIX_LAST : PREFIX_MID);
    // Removes entries left by deeper levels already closed, so the push lands at index `level`,
    // where the children's lines and leave() look it up.
    child_prefix.resize(level);
    child_prefix.push_back(prefix.size());
  }

  void leave(std::uint32_t, std::uint64_t level, const ChildSelection& children) {
    if (children.more_count == 0) return;
    prefix.resize(child_prefix[level]);
    append_size_and_percent(out, children.more_size, total);
    out.append(prefix);
    // This line ends the list of children, which is why walk_view gives none of them `last` when
    // some were cut off.
    if (level != 0) out.append(BRANCH_LAST);
    out.append(ELLIPSIS);
    out.push_back(' ');
    out.append(std::to_string(children.more_count));
    out.append(" more\n");
  }
};

}  // namespace

void render_text_tree(std::string& out, const ScanTree& tree, std::uint32_t index, const ViewOptions& options,
                      std::uint64_t total, bool for_terminal) {
  // The start itself gets no line, but its children are listed even with a depth of 0.
  walk_view(tree, index, options, true, TextLines{out, tree, total, for_terminal, {}, {}});
}

}  // namespace hsc
