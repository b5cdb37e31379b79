// Lists over the whole held tree, for the page's finding tools: items by
// their name, the largest files, the folders that could not be read, a
// folder's items in the order asked. Each is one pass over the nodes and
// keeps nothing once it has answered.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/model/held_tree.h"

namespace hsc::app {

// Which of a node's sizes the page counts: on disk or the files' lengths.
enum class Measure : std::uint8_t { Disk, Apparent };

// The bytes `n` counts for in `measure`. A further name of a file counts
// nothing: its bytes are counted at the name that holds them.
inline std::uint64_t bytes_of(const HeldTree::Node& n, Measure measure) {
  if ((n.flags & NODE_LINK) != 0) return 0;
  return measure == Measure::Apparent ? n.apparent : n.size;
}

// How a list is ordered: the most bytes, by name (A to Z, without regard to
// the case of ASCII letters), the most files, the newest first. Ties go by
// name, then by the tree's order.
enum class ListOrder : std::uint8_t { Size, Name, Count, Time };

struct ListOptions {
  Measure measure = Measure::Disk;
  ListOrder order = ListOrder::Size;
};

// True when node `a` comes before node `b` in the order asked.
bool ranks_before(const HeldTree& tree, ListOptions options, std::uint32_t a, std::uint32_t b);

// `text` with its letters folded to one case: ASCII and the simple
// one-to-one foldings of Latin, Greek, Cyrillic, Armenian and full-width
// letters. Bytes that are not UTF-8 are kept as they are.
std::string fold_case(std::string_view text);

// What Find looks for: a part of the name, or with `*` (any run of
// characters) or `?` (one character) a pattern the whole name must match;
// both without regard to case.
class NamePattern {
 public:
  explicit NamePattern(std::string_view text);
  bool empty() const { return folded_.empty(); }
  bool glob() const { return glob_; }
  bool matches(std::string_view name) const;

 private:
  std::string folded_;
  bool glob_ = false;
  bool ascii_ = false;  // the pattern is ASCII: ASCII names need no folding
  mutable std::string scratch_;  // the name folded, reused from one name to the next
};

struct TreeList {
  std::vector<std::uint32_t> ids;  // the first by the order asked (ties: in tree order)
  std::uint64_t count = 0;         // of all the items that qualified
  std::uint64_t files = 0;         // of those, files (further names of a file included)
  std::uint64_t folders = 0;       // and folders
  std::uint64_t excluded = 0;      // and entries the scan left out by an exclusion
  // Of the items that qualified, those below the folder asked about
  // (`within`), in tree order, the first `within_limit`; and how many there are.
  std::vector<std::uint32_t> inside;
  std::uint64_t inside_count = 0;
  // The folders below that one holding some of `inside`, and how many.
  struct Holding {
    std::uint32_t folder = 0;
    std::uint32_t count = 0;
  };
  std::vector<Holding> holding;
};

// Where a list also gathers the items below one folder, to be outlined.
struct Within {
  std::uint32_t folder = 0;
  std::size_t limit = 0;
};

// Files, folders, links and mounts whose name `pattern` matches; the first
// `limit` in the order asked. Groups of smaller files and hidden space have
// no names of their own and are never hits.
TreeList find_by_name(const HeldTree& tree, const NamePattern& pattern, std::size_t limit, ListOptions options = {},
                      std::optional<Within> within = std::nullopt);
inline TreeList find_by_name(const HeldTree& tree, std::string_view text, std::size_t limit, ListOptions options = {}) {
  return find_by_name(tree, NamePattern(text), limit, options);
}

// For `items` below folder `within` (in tree order), `within` and each
// folder below it that holds some of them, with how many it holds at any
// depth; in tree order, the first `limit`. What is too small to draw is shown by the
// folder it is in: these say which of those hold what is outlined.
std::vector<TreeList::Holding> folders_holding(const HeldTree& tree, std::uint32_t within,
                                               std::span<const std::uint32_t> items, std::size_t limit);

// The `limit` largest files of the tree in `measure`.
TreeList largest_files(const HeldTree& tree, std::size_t limit, Measure measure = Measure::Disk);

// The folders whose listing failed, in tree order, the first `limit`.
TreeList denied_folders(const HeldTree& tree, std::size_t limit);

// The entries the scan left out by an exclusion, in tree order, the first
// `limit`; `count` is of all of them.
TreeList excluded_entries(const HeldTree& tree, std::size_t limit);

// The items of `folder` (without those gone since the scan) in the order
// asked, from the `offset`th, at most `limit`; `count` is of all of them.
TreeList folder_items(const HeldTree& tree, std::uint32_t folder, std::uint64_t offset, std::size_t limit,
                      ListOptions options = {});

// Where `child` ranks among the items of `folder` in the order asked;
// nothing when it is not one of them.
std::optional<std::uint64_t> item_rank(const HeldTree& tree, std::uint32_t folder, std::uint32_t child,
                                       ListOptions options = {});

// The path of node `i`: the root's name (the folder scanned) and the names
// down to `i`, joined with `separator`.
std::string node_path(const HeldTree& tree, std::uint32_t i, char separator);

}  // namespace hsc::app
