// The names of a checked table: every name must hang from the root, or
// from the file system's own folder, whose contents are not listed; every
// file in use must have one. Then each folder's names are sorted as its
// index sorts them.
#include <algorithm>

#include "scan/file_table/table_builder.h"

namespace hsc::file_table {

bool TableBuilder::check_names(std::uint32_t count) {
  auto& files = table_.files_;
  // Each name counts off one of the names its file's record counts.
  auto count_off = [&](std::uint32_t child) {
    if (files[child].names_unmet == 0) {
      files[child].state |= FILE_MORE_NAMES;
    } else {
      --files[child].names_unmet;
    }
  };
  // Each short name has a long name of the same file in the same folder:
  // without it, the file would vanish from that folder unseen.
  if (!short_names_.empty()) {
    std::vector<std::uint32_t> short_in(count, NONE);
    for (const ShortName& s : short_names_) {
      if (s.child >= count) return fail(Refusal::ExtensionOfNothing, s.child);
      short_in[s.child] = s.parent;
      files[s.child].state |= FILE_NAMED;
      count_off(s.child);
    }
    for (const Name& n : names_) {
      if (n.long_name && n.child < count && short_in[n.child] == n.parent) files[n.child].state |= FILE_LONG_BESIDE;
    }
    for (const ShortName& s : short_names_) {
      if (s.child >= FIRST_USER_RECORD && (files[s.child].state & FILE_LONG_BESIDE) == 0) {
        return fail(Refusal::LoneShortName, s.child);
      }
    }
  }

  // The file system's own files and the folder that holds its newer ones
  // are not listed; nor is the root's name for itself.
  const std::uint16_t folder = FILE_IN_USE | FILE_BASE | FILE_DIRECTORY;
  parent_of_.assign(count, NONE);
  std::size_t kept = 0;
  for (const Name& n : names_) {
    if (n.child >= count) return fail(Refusal::ExtensionOfNothing, n.child);
    files[n.child].state |= FILE_NAMED;
    count_off(n.child);
    if (n.child < FIRST_USER_RECORD) continue;
    if (n.parent >= count) return fail(Refusal::MissingFolder, n.child);
    const TableFile& parent = files[n.parent];
    if ((parent.state & folder) != folder) return fail(Refusal::MissingFolder, n.child);
    if (parent.sequence != n.parent_sequence) return fail(Refusal::ReusedFolder, n.child);
    const TableFile& child = files[n.child];
    if ((child.state & FILE_HAS_INFORMATION) == 0) return fail(Refusal::NoInformation, n.child);
    if ((child.state & FILE_DIRECTORY) != 0) {
      // A folder has one place; a second would list it twice.
      if (parent_of_[n.child] != NONE) return fail(Refusal::FolderTwice, n.child);
      parent_of_[n.child] = n.parent;
    }
    names_[kept++] = n;
  }
  names_.resize(kept);
  // A file in use has a name, and as many as its record counts: without
  // them it, or one of its links, would vanish unseen.
  for (std::uint32_t r = FIRST_USER_RECORD; r < count; ++r) {
    const std::uint16_t in_use = FILE_IN_USE | FILE_BASE;
    if ((files[r].state & (in_use | FILE_NAMED)) == in_use) return fail(Refusal::NoName, r);
    if ((files[r].state & in_use) == in_use && (files[r].names_unmet != 0 || (files[r].state & FILE_MORE_NAMES) != 0)) {
      return fail(Refusal::LinkCount, r);
    }
  }
  return true;
}

std::optional<FileTable> TableBuilder::index(const std::vector<char16_t>& upcase) {
  const auto count = static_cast<std::uint32_t>(table_.files_.size());
  // Every folder must lead to the root, or into the file system's own
  // folder, whose contents are not listed; never round in a circle.
  constexpr std::uint8_t UNKNOWN = 0, VISITING = 1, TO_ROOT = 2, TO_SYSTEM = 3;
  std::vector<std::uint8_t> lead(count, UNKNOWN);
  lead[RECORD_ROOT] = TO_ROOT;
  for (std::uint32_t r = 0; r < FIRST_USER_RECORD && r < count; ++r) {
    if (r != RECORD_ROOT) lead[r] = TO_SYSTEM;
  }
  std::vector<std::uint32_t> chain;
  auto resolve = [&](std::uint32_t start) -> std::uint8_t {
    chain.clear();
    std::uint32_t at = start;
    while (lead[at] == UNKNOWN) {
      lead[at] = VISITING;
      chain.push_back(at);
      at = parent_of_[at];
      if (at == NONE) break;
    }
    std::uint8_t result = at == NONE || lead[at] == VISITING ? UNKNOWN : lead[at];
    for (std::uint32_t c : chain) lead[c] = result;
    return result;
  };
  std::vector<std::uint32_t> counts(count + std::size_t{1}, 0);
  std::size_t listed = 0;
  for (Name& n : names_) {
    std::uint8_t where = n.parent == RECORD_ROOT ? TO_ROOT : lead[n.parent];
    if (where == UNKNOWN || where == VISITING) where = resolve(n.parent);
    if (where == UNKNOWN) {
      fail(Refusal::LeadsNowhere, n.child);
      return std::nullopt;
    }
    if (where == TO_SYSTEM) {
      n.child = NONE;
      continue;
    }
    // What is listed is a folder with its index, or a file with its data:
    // without them its size would be lost unseen.
    const std::uint16_t state = table_.files_[n.child].state;
    if ((state & FILE_DIRECTORY) != 0 ? (state & FILE_HAS_INDEX) == 0 : (state & FILE_HAS_DATA) == 0) {
      fail((state & FILE_DIRECTORY) != 0 ? Refusal::NoIndex : Refusal::NoData, n.child);
      return std::nullopt;
    }
    ++counts[n.parent];
    ++listed;
  }

  auto& first = table_.first_child_;
  first.assign(count + std::size_t{1}, 0);
  std::uint32_t sum = 0;
  for (std::uint32_t r = 0; r < count; ++r) {
    first[r] = sum;
    sum += counts[r];
  }
  first[count] = sum;
  auto& entries = table_.entries_;
  entries.assign(listed, {});
  std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
  for (const Name& n : names_) {
    if (n.child == NONE) continue;
    entries[fill[n.parent]++] = {n.child, n.offset, n.length};
  }

  const char16_t* units = table_.name_units_.data();
  auto upper = [&upcase](char16_t c) { return upcase.empty() ? c : upcase[c]; };
  auto before = [&](const TableEntry& a, const TableEntry& b) {
    std::size_t n = std::min(a.name_length, b.name_length);
    for (std::size_t i = 0; i < n; ++i) {
      char16_t x = upper(units[a.name_offset + i]), y = upper(units[b.name_offset + i]);
      if (x != y) return x < y;
    }
    if (a.name_length != b.name_length) return a.name_length < b.name_length;
    return std::lexicographical_compare(units + a.name_offset, units + a.name_offset + a.name_length,
                                        units + b.name_offset, units + b.name_offset + b.name_length);
  };
  for (std::uint32_t r = 0; r < count; ++r) {
    if (first[r + 1] - first[r] > 1) std::sort(entries.begin() + first[r], entries.begin() + first[r + 1], before);
  }
  return std::move(table_);
}

}  // namespace hsc::file_table
