/*
 * Answers searches over the held tree by walking node numbers upward, with next_present stepping
 * over subtrees that are gone, and gathers ids and tallies in a TreeList. Hits by name and by size
 * pass through Best, a bounded heap, so the tallies cover every hit while the ids stay within the
 * limit. Ordered lists share ranks_before, whose last resort is the node number: two different
 * nodes never tie, so an item's rank from item_rank is also its offset in folder_items. A
 * NamePattern folds its text once; names are folded only when the shortcuts for ASCII bytes cannot
 * answer.
 */
#include "frontend/model/tree_lists.h"

#include <algorithm>

namespace hsc::app {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The simple case folding of one code point, for the scripts people name
// files in most; anything else folds to itself.
char32_t fold_code_point(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if (c == 0xB5) return 0x3BC;                                               // micro sign
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;                    // Latin-1
  if (c >= 0x100 && c <= 0x17F) {                                            // Latin Extended-A
    // Kept out of the even-to-odd rule below, which would turn 0x130 into 0x131 and 0x138 into
    // 0x139, letters that are not case pairs.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    // Capitals sit on even numbers here except in these two runs, where they sit on odd ones:
    // 0x100 folds to 0x101, 0x139 to 0x13A, while 0x13A is already small and stays.
    bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    return (c % 2 == (odd_upper ? 1u : 0u)) ? c + 1 : c;
  }
  if (c == 0x386) return 0x3AC;                                              // Greek
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c == 0x3C2) return 0x3C3;                                              // final sigma
  if (c >= 0x400 && c <= 0x40F) return c + 80;                               // Cyrillic
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return c % 2 == 0 ? c + 1 : c;
  if (c >= 0x531 && c <= 0x556) return c + 48;                               // Armenian
  if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return c % 2 == 0 ? c + 1 : c;
  if (c == 0x1E9E) return 0xDF;                                              // capital sharp s
  if (c == 0x212A) return 'k';                                               // Kelvin sign
  if (c == 0x212B) return 0xE5;                                              // Angstrom sign
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;                             // full-width Latin
  return c;
}

// The length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  // Below 0xC2 are ASCII, continuation bytes and 0xC0 and 0xC1, which could only start an overlong
  // form; from 0xF5 on the code point would lie past 0x10FFFF. Each of these counts as one byte,
  // so a caller always moves forward.
  if (lead < 0xC2) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF5 ? 4 : 1;
}

// The lead byte carries the top bits and each following byte six more: 0x3BC gives 0xC0 | 0x0E and
// 0x80 | 0x3C, the bytes CE BC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Replaces what `out` held, in two stages: ASCII bytes up to the first byte beyond ASCII, then the
// rest one character at a time. `text` must not be a view into `out`, which is resized and
// overwritten while `text` is still being read.
void fold_into(std::string& out, std::string_view text) {
  // Most names are ASCII: folded in place at their own length, no
  // allocation once the buffer has grown.
  out.resize(text.size());
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) break;
    // One comparison does for both ends of A to Z: anything below 'A' wraps to a huge unsigned
    // value. 'C' gives 2 and becomes 'c'; '0' gives -17, which wraps, and stays.
    out[at] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c);
  }
  // Drops the places not yet filled, as the rest is appended and may fold to another length. For
  // an all-ASCII name this changes nothing and the loop below does not run.
  out.resize(at);
  while (at < text.size()) {
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      out.push_back(ascii_lower(text[at++]));
      continue;
    }
    std::size_t length = sequence_length(lead);
    // A sequence cut off by the end of the name is not whole, which also keeps the loop below from
    // reading past `text`.
    bool whole = length > 1 && at + length <= text.size();
    // Strips the length marker from the lead byte. For C3 89 that leaves 3, and the loop makes (3
    // << 6) | 9 = 0xC9, which folds to 0xE9 and is written as C3 A9.
    char32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; whole && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xC0) != 0x80) whole = false;
      c = (c << 6) | (next & 0x3F);
    }
    // Only the one bad byte is copied, and reading resumes right after it, so a good character
    // behind a broken lead byte is still folded.
    if (!whole) {
      out.push_back(text[at++]);
      continue;
    }
    // The folded form can be shorter than what was read: the Kelvin sign takes three bytes and its
    // 'k' one. So `at` moves by the length read, not the length written.
    append_utf8(out, fold_code_point(c));
    at += length;
  }
}

// True when all of `name` matches `pattern`: `*` any run of characters, `?`
// one character (a whole UTF-8 sequence). Goes back only to the last `*`,
// so the time stays in proportion to the two lengths' product at worst.
// `fold` gives a name's byte as compared: itself for a folded name, in
// lower case for an ASCII name read as it is.
template <typename Fold>
bool glob_matches(std::string_view pattern, std::string_view name, Fold fold) {
  // `star` is the pattern position just after the last `*` met, and `resume` the place in the name
  // where the run taken by that `*` ends for now.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so a `*` in the pattern stays a wildcard even where
    // the name has a `*` too. Its run starts out empty.
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      // Clamped because a lead byte at the very end of a name may promise more bytes than are
      // left.
      n = std::min(name.size(), n + sequence_length(static_cast<unsigned char>(name[n])));
    } else if (p < pattern.size() && pattern[p] == fold(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Lets the last `*` take one more character and tries again from there. With "*.log" and
      // "a.b.log", the first dot matches but 'b' is not 'l', so the run grows past "a." and then
      // 'b', and ".log" matches at the end. It grows by whole characters so that a later `?` never
      // starts inside one.
      p = star;
      resume = std::min(name.size(), resume + sequence_length(static_cast<unsigned char>(name[resume])));
      n = resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over may stand for nothing, but whatever else remains needs characters the name
  // lacks: "a*?" does not match "a".
  return p == pattern.size();
}

// -1, 0 or 1 as name `x` sorts before, with or after `y`, ASCII letters
// without regard to case.
int compare_names(std::string_view x, std::string_view y) {
  // Stops at the first difference or at the end of the shorter name. Names that differ only in
  // ASCII case give 0, and ranks_before then falls back on the node number.
  auto mismatch = std::mismatch(x.begin(), x.end(), y.begin(), y.end(),
                                [](char l, char r) { return ascii_lower(l) == ascii_lower(r); });
  if (mismatch.first == x.end()) return mismatch.second == y.end() ? 0 : -1;
  if (mismatch.second == y.end()) return 1;
  // Compared as unsigned, so that bytes beyond ASCII sort after the ASCII ones also where char is
  // signed.
  return static_cast<unsigned char>(ascii_lower(*mismatch.first)) <
                 static_cast<unsigned char>(ascii_lower(*mismatch.second))
             ? -1
             : 1;
}

// Refers to the tree without owning it, so the tree has to outlive it.
struct Ranking {
  const HeldTree& tree;
  ListOptions options;
  bool before(std::uint32_t a, std::uint32_t b) const { return ranks_before(tree, options, a, b); }
};

// Keeps the `limit` first of the nodes offered in the order asked.
class Best {
  struct RanksBefore {
    const Ranking* ranking;
    bool operator()(std::uint32_t a, std::uint32_t b) const { return ranking->before(a, b); }
  };

 public:
  Best(const HeldTree& tree, std::size_t limit, ListOptions options) : ranking_{tree, options}, limit_(limit) {}
  void offer(std::uint32_t i) {
    // Counted before the limit is looked at, so the tallies hold for items that are not kept, and
    // for a limit of 0 as well.
    ++count_;
    if (ranking_.tree.node(i).kind == NodeKind::Dir) {
      ++folders_;
    } else if (ranking_.tree.node(i).kind == NodeKind::File) {
      ++files_;
    }
    // Without this a limit of 0 would reach heap_.front() on an empty heap.
    if (limit_ == 0) return;
    // The heap keeps the one ranking last on top.
    if (heap_.size() < limit_) {
      heap_.push_back(i);
      std::push_heap(heap_.begin(), heap_.end(), RanksBefore{&ranking_});
    } else if (ranking_.before(i, heap_.front())) {
      // The one ranking last is moved to the back and overwritten there, so the heap never grows
      // beyond `limit_`.
      std::pop_heap(heap_.begin(), heap_.end(), RanksBefore{&ranking_});
      heap_.back() = i;
      std::push_heap(heap_.begin(), heap_.end(), RanksBefore{&ranking_});
    }
  }
  // Meant as the last call: it turns the heap into a list with the first-ranking item in front and
  // moves it out.
  TreeList take() {
    std::sort_heap(heap_.begin(), heap_.end(), RanksBefore{&ranking_});
    TreeList out;
    out.ids = std::move(heap_);
    out.count = count_;
    out.files = files_;
    out.folders = folders_;
    return out;
  }

 private:
  Ranking ranking_;
  std::size_t limit_;
  std::vector<std::uint32_t> heap_;
  std::uint64_t count_ = 0, files_ = 0, folders_ = 0;
};

// The next node after `i` that is still there: a node trashed or deleted
// since the scan is passed over with everything below it.
std::uint32_t next_present(const HeldTree& tree, std::uint32_t i) {
  // A folder's number is followed by those of everything below it, up to its `end`. Adding one
  // therefore goes down into a folder, and jumping to `end` skips it whole, again and again while
  // the next one is gone too. Node 0 is not tested by the walks that start there;
  // TreeEdit::take_out refuses the root.
  ++i;
  while (i < tree.count() && (tree.node(i).flags & NODE_GONE) != 0) i = tree.node(i).end;
  return i;
}

}  // namespace

// A strict order, as the heap and the sorts need: a node never ranks before itself, and of two
// different nodes exactly one ranks before the other.
bool ranks_before(const HeldTree& tree, ListOptions options, std::uint32_t a, std::uint32_t b) {
  const HeldTree::Node &na = tree.node(a), &nb = tree.node(b);
  switch (options.order) {
    case ListOrder::Size: {
      std::uint64_t sa = bytes_of(na, options.measure), sb = bytes_of(nb, options.measure);
      if (sa != sb) return sa > sb;
      break;
    }
    case ListOrder::Name:
      break;
    case ListOrder::Count:
      if (na.files != nb.files) return na.files > nb.files;
      break;
    case ListOrder::Time:
      if (na.modified != nb.modified) return na.modified > nb.modified;
      break;
  }
  if (int by_name = compare_names(tree.name(a), tree.name(b)); by_name != 0) return by_name < 0;
  return a < b;
}

std::string fold_case(std::string_view text) {
  std::string out;
  fold_into(out, text);
  return out;
}

// Both flags are read from the folded text, because folding can make a pattern ASCII: the Kelvin
// sign becomes a plain 'k'.
NamePattern::NamePattern(std::string_view text) : folded_(fold_case(text)) {
  glob_ = folded_.find_first_of("*?") != std::string::npos;
  ascii_ = std::none_of(folded_.begin(), folded_.end(), [](char c) { return (c & 0x80) != 0; });
}

namespace {

// Whether ASCII `name` holds ASCII `lower`, letters compared in lower
// case; nothing when the name has a byte beyond ASCII (it is folded first).
std::optional<bool> ascii_holds(std::string_view name, std::string_view lower) {
  std::size_t n = name.size(), m = lower.size();
  if (m > n) {
    for (char c : name) {
      if ((c & 0x80) != 0) return std::nullopt;
    }
    return false;
  }
  for (std::size_t at = 0; at + m <= n; ++at) {
    char c = name[at];
    // Reached only while nothing has matched yet. A match found earlier stands whatever follows,
    // since ASCII bytes fold on their own.
    if ((c & 0x80) != 0) return std::nullopt;
    // Needs a pattern that is not empty, which `matches` has made sure of.
    if (ascii_lower(c) != lower[0]) continue;
    std::size_t k = 1;
    while (k < m && ascii_lower(name[at + k]) == lower[k]) ++k;
    if (k == m) return true;
  }
  // The last m - 1 bytes were never starting places, so they are checked here. Take "ab" and a
  // long s (four bytes in all) against "abs": starts 0 and 1 fail, and byte 2 sends the name to be
  // folded, where it does match.
  for (std::size_t at = n - m + 1; at < n; ++at) {
    if ((name[at] & 0x80) != 0) return std::nullopt;
  }
  return false;
}

}  // namespace

// Tries the ways that need no copy first and folds the name into `scratch_` only when they cannot
// decide. Though const, it writes that buffer, so one pattern must not be used by two threads at
// once.
bool NamePattern::matches(std::string_view name) const {
  if (folded_.empty()) return false;
  if (glob_ && std::none_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; })) {
    return glob_matches(folded_, name, ascii_lower);
  }
  if (!glob_ && ascii_) {
    if (std::optional<bool> held = ascii_holds(name, folded_)) return *held;
  }
  fold_into(scratch_, name);
  if (glob_) return glob_matches(folded_, scratch_, [](char c) { return c; });
  return scratch_.find(folded_) != std::string::npos;
}

TreeList find_by_name(const HeldTree& tree, const NamePattern& pattern, std::size_t limit, ListOptions options,
                      std::optional<Within> within) {
  Best kept(tree, limit, options);
  std::vector<std::uint32_t> inside;
  std::uint64_t inside_count = 0;
  if (!pattern.empty()) {
    // Without `within` both ends are 0 and no number passes the test below, so `within->limit` is
    // never read. The folder itself is not among the items inside, as the test starts past `from`.
    std::uint32_t from = within ? within->folder : 0, to = within ? tree.node(within->folder).end : 0;
    for (std::uint32_t i = 0; i < tree.count(); i = next_present(tree, i)) {
      NodeKind kind = tree.node(i).kind;
      if (kind == NodeKind::SmallFiles || kind == NodeKind::Hidden) continue;
      if (!pattern.matches(tree.name(i))) continue;
      kept.offer(i);
      if (i > from && i < to) {
        ++inside_count;
        // Filled in walking order up to its own limit, apart from what the heap keeps, so an item
        // may be in `inside` and not in `ids`.
        if (inside.size() < within->limit) inside.push_back(i);
      }
    }
  }
  TreeList out = kept.take();
  out.inside = std::move(inside);
  out.inside_count = inside_count;
  return out;
}

TreeList largest_files(const HeldTree& tree, std::size_t limit, Measure measure) {
  Best kept(tree, limit, {measure, ListOrder::Size});
  for (std::uint32_t i = 0; i < tree.count(); i = next_present(tree, i)) {
    // Further names of a file are offered and counted too; bytes_of gives them 0, so they rank
    // behind every file that has bytes.
    if (tree.node(i).kind == NodeKind::File) kept.offer(i);
  }
  return kept.take();
}

TreeList denied_folders(const HeldTree& tree, std::size_t limit) {
  TreeList out;
  for (std::uint32_t i = 0; i < tree.count(); i = next_present(tree, i)) {
    if (tree.node(i).kind != NodeKind::Dir || (tree.node(i).flags & NODE_DENIED) == 0) continue;
    // The walk already goes in tree order, so the first ones met are the ones kept, and counting
    // goes on past the limit.
    if (out.ids.size() < limit) out.ids.push_back(i);
    ++out.count;
    ++out.folders;
  }
  return out;
}

TreeList excluded_entries(const HeldTree& tree, std::size_t limit) {
  TreeList out;
  for (std::uint32_t i = 0; i < tree.count(); i = next_present(tree, i)) {
    if (tree.node(i).kind != NodeKind::Excluded) continue;
    if (out.ids.size() < limit) out.ids.push_back(i);
    ++out.count;
    ++out.excluded;
  }
  return out;
}

TreeList folder_items(const HeldTree& tree, std::uint32_t folder, std::uint64_t offset, std::size_t limit,
                      ListOptions options) {
  std::vector<std::uint32_t> items = tree.children(folder);
  Ranking ranking{tree, options};
  // An offset past the end gives an empty page with the tallies still right. With 10 items, offset
  // 8 and limit 5, the page runs from 8 to 10.
  auto first = std::min<std::uint64_t>(offset, items.size());
  auto last = std::min<std::uint64_t>(first + limit, items.size());
  auto before = [&](std::uint32_t a, std::uint32_t b) { return ranking.before(a, b); };
  // Everything up to `last` is sorted, not just the page, since the items ahead of the page decide
  // where it starts. What lies behind it stays unsorted.
  std::partial_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(last), items.end(), before);
  TreeList out;
  out.count = items.size();
  for (std::uint32_t c : items) {
    if (tree.node(c).kind == NodeKind::Dir) ++out.folders;
    if (tree.node(c).kind == NodeKind::File) ++out.files;
    if (tree.node(c).kind == NodeKind::Excluded) ++out.excluded;
  }
  out.ids.assign(items.begin() + static_cast<std::ptrdiff_t>(first), items.begin() + static_cast<std::ptrdiff_t>(last));
  return out;
}

std::optional<std::uint64_t> item_rank(const HeldTree& tree, std::uint32_t folder, std::uint32_t child,
                                       ListOptions options) {
  // A quick refusal by number. A node deeper inside `folder` passes it, but is not met among the
  // children, so `found` stays false.
  if (child <= folder || child >= tree.node(folder).end) return std::nullopt;
  Ranking ranking{tree, options};
  std::uint64_t before = 0;
  bool found = false;
  for (std::uint32_t c : tree.children(folder)) {
    if (c == child) {
      found = true;
    } else if (ranking.before(c, child)) {
      // The rank is the number of items ahead, from 0, found without sorting.
      ++before;
    }
  }
  if (!found) return std::nullopt;
  return before;
}

std::string node_path(const HeldTree& tree, std::uint32_t i, char separator) {
  std::string path;
  for (std::uint32_t a : tree.ancestors(i)) {
    // A root name that already ends in the separator gets no second one: "/" and "usr" give
    // "/usr".
    if (!path.empty() && path.back() != separator) path.push_back(separator);
    path.append(tree.name(a));
  }
  return path;
}

}  // namespace hsc::app
