/*
 * Groups a held tree's named files by extension, sums each group, and lists the files behind one
 * extension. Both walks go through node numbers in tree order and jump over a removed node and all
 * below it by way of its `end`. Totals and listing read the extension with one function, so a
 * row's own text finds its files again.
 */
#include "frontend/model/file_kinds.h"

#include <algorithm>
#include <unordered_map>

namespace hsc::app {
namespace {

constexpr std::size_t LONGEST_EXTENSION = 12;

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The next node after `i` that is still there.
std::uint32_t next_present(const HeldTree& tree, std::uint32_t i) {
  ++i;
  while (i < tree.count() && (tree.node(i).flags & NODE_GONE) != 0) i = tree.node(i).end;
  return i;
}

}  // namespace

std::string extension_of(std::string_view name) {
  // Leading dots start a name; they set no extension apart.
  std::size_t start = name.find_first_not_of('.');
  if (start == std::string_view::npos) return {};
  std::string_view rest = name.substr(start);
  // Version numbers at the end ("so.1.2") are passed over.
  while (true) {
    std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string_view part = rest.substr(dot + 1);
    // "libc.so.6" loses its "6" here and comes round as "libc.so", giving "so"; "report.2024"
    // comes round as "report", which has no dot and so no extension.
    if (all_digits(part)) {
      rest = rest.substr(0, dot);
      continue;
    }
    // "a." stops here: its last part is empty, which all_digits does not take for a number.
    if (dot == 0 || part.empty() || part.size() > LONGEST_EXTENSION || part.find(' ') != std::string_view::npos) {
      return {};
    }
    std::string out(part);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
}

FileKinds file_kinds(const HeldTree& tree, std::size_t shown, Measure measure) {
  FileKinds out;
  std::unordered_map<std::string, KindTotal> totals;
  for (std::uint32_t i = 0; i < tree.count(); i = next_present(tree, i)) {
    const HeldTree::Node& n = tree.node(i);
    if (n.kind == NodeKind::SmallFiles) {
      out.grouped_bytes += bytes_of(n, measure);
      out.grouped_files += n.files;
      out.total += bytes_of(n, measure);
    } else if (n.kind == NodeKind::File) {
      KindTotal& t = totals[extension_of(tree.name(i))];
      t.bytes += bytes_of(n, measure);
      ++t.files;
      out.total += bytes_of(n, measure);
    }
  }
  out.kinds.reserve(totals.size());
  for (auto& [ext, t] : totals) {
    t.extension = ext;
    out.kinds.push_back(std::move(t));
  }
  // Extensions are unique, so the tie-break fixes the order and the hash map's own never shows.
  std::sort(out.kinds.begin(), out.kinds.end(), [](const KindTotal& a, const KindTotal& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.extension < b.extension;
  });
  // The files without an extension keep a row of their own.
  auto none = std::find_if(out.kinds.begin(), out.kinds.end(), [](const KindTotal& k) { return k.extension.empty(); });
  // With `shown` 3 and that row at index 5, it moves to index 2 and rows 2 to 4 slip down one, so
  // the former third joins the rest. The check for 0 keeps `shown - 1` from wrapping.
  if (shown > 0 && none != out.kinds.end() && static_cast<std::size_t>(none - out.kinds.begin()) >= shown) {
    std::rotate(out.kinds.begin() + static_cast<std::ptrdiff_t>(shown - 1), none, none + 1);
  }
  for (std::size_t k = shown; k < out.kinds.size(); ++k) {
    ++out.other_kinds;
    out.other_bytes += out.kinds[k].bytes;
    out.other_files += out.kinds[k].files;
  }
  if (out.kinds.size() > shown) out.kinds.resize(shown);
  return out;
}

TreeList files_of_kind(const HeldTree& tree, std::string_view extension, std::uint32_t within, std::size_t limit) {
  TreeList out;
  std::uint32_t end = tree.node(within).end;
  // Starts past `within`, which is not counted itself. The comparison is exact: `extension` must
  // be in lower case without its dot, and "" picks the files with none.
  for (std::uint32_t i = next_present(tree, within); i < end; i = next_present(tree, i)) {
    if (tree.node(i).kind != NodeKind::File || extension_of(tree.name(i)) != extension) continue;
    ++out.count;
    ++out.files;
    if (out.ids.size() < limit) out.ids.push_back(i);
  }
  out.inside = out.ids;
  out.inside_count = out.count;
  return out;
}

}  // namespace hsc::app
