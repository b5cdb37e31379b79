/*
 * Collects facts from records in one pass, then settles what no single record can prove. `add`
 * writes a base record's facts straight into its slot, but only queues names, extensions, list
 * entries and overlay streams, since the records they refer to may come later. Lists held outside
 * their records must be handed to `add_list` before `finish`, or the extensions they name are
 * refused as strays. `finish` then merges the extensions, checks files and names, and builds the
 * index. The first check that fails sets the refusal and stops the work.
 */
#include "scan/file_table/table_builder.h"

#include <algorithm>
#include <tuple>

namespace hsc::file_table {
namespace {

constexpr std::uint32_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t ATTRIBUTE_REPARSE_POINT = 0x400;

// Called after a failed parse. The default takes in `Malformed` and any fault without a reason of
// its own, so a failure never comes out as `Refusal::None`.
Refusal refusal_of(RecordFault fault) {
  switch (fault) {
    case RecordFault::Allocation: return Refusal::Allocation;
    case RecordFault::NoFirstPart: return Refusal::NoFirstPart;
    default: return Refusal::Malformed;
  }
}

// Adds without wrapping. With a sum 9 short of the largest value, adding 20 gives the largest
// value, where plain addition would wrap round to 10 and make a huge total look tiny.
std::uint64_t add_held(std::uint64_t sum, std::uint64_t more) {
  return more > ~std::uint64_t{0} - sum ? ~std::uint64_t{0} : sum + more;
}

}  // namespace

TableBuilder::TableBuilder(std::uint64_t expected, std::uint64_t volume_bytes) : volume_bytes_(volume_bytes) {
  // The expected count is only a hint: at most 1,048,576 slots are reserved up front, and `add`
  // grows the table past that as records arrive.
  table_.files_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected, 1u << 20)));
}

bool TableBuilder::add(std::uint32_t number, std::span<std::uint8_t> record) {
  // An unused record gets its slot too, so a record's number is always its index. Record 40
  // arriving at a table of 12 slots grows it to 41, and those skipped keep their default state.
  if (number >= table_.files_.size()) table_.files_.resize(std::size_t{number} + 1);
  RecordState state = apply_fixups(record, 512);
  if (state == RecordState::Unused) return true;
  if (state == RecordState::Torn) return fail(Refusal::Torn, number);
  bool want_layout = number == RECORD_UPCASE;
  if (!parse_record(record, want_layout, facts_)) return fail(refusal_of(facts_.fault), number);
  // No attribute holds more than the volume; the bad cluster list's stream
  // spans all of it and holds nothing of its own.
  if (facts_.largest_allocation > volume_bytes_) return fail(Refusal::Allocation, number);
  if (number != RECORD_BAD_CLUSTERS) held_ = add_held(held_, facts_.held_bytes);
  if (number == RECORD_UPCASE && !facts_.data_segments.empty()) upcase_runs_ = facts_.data_segments.front().runs;

  // An extension's facts are credited to its base. That number comes from the disk and may lie
  // past the slots so far, so here it is only stored; it is checked before it is used as an index.
  const std::uint32_t owner = facts_.base == 0 ? number : record_of(facts_.base);
  if (facts_.has_attribute_list) {
    // Only a base record lists where its attributes are.
    if (facts_.base != 0) return fail(Refusal::Malformed, number);
    // A resident list is taken in at once; one with runs waits for the caller to read it from the
    // volume.
    if (facts_.attribute_list_runs.empty()) {
      if (!add_list(number, facts_.attribute_list)) return false;
    } else {
      outside_lists_.push_back({number, {facts_.attribute_list_runs, facts_.attribute_list_size}});
    }
  }
  if (facts_.has_reparse_point && facts_.reparse_tag == 0 && facts_.reparse_cluster != ~std::uint64_t{0}) {
    outside_tags_.push_back({facts_.reparse_cluster, owner});
  }
  if (facts_.has_overlay_data) overlays_.push_back({owner, facts_.overlay_held});
  if (facts_.has_later_overlay) later_overlays_.push_back(owner);
  if (facts_.overlay_expected) overlaid_.push_back(owner);

  if (facts_.base == 0) {
    TableFile& own = table_.files_[number];
    // Starts as the record's own count of names; `check_names` counts it down once for each name
    // found and expects to end at zero.
    own.names_unmet = facts_.link_count;
    own.sequence = facts_.sequence;
    own.state |= FILE_IN_USE | FILE_BASE;
    if (facts_.directory) own.state |= FILE_DIRECTORY;
    if (facts_.has_later_data) own.state |= FILE_HAS_LATER_DATA;
    if (facts_.has_index) own.state |= FILE_HAS_INDEX;
    if (!merge(number, facts_.has_standard_information, facts_.attributes, facts_.has_data, facts_.data_size,
               facts_.allocated_size, facts_.has_reparse_point, facts_.reparse_tag)) {
      return fail(Refusal::GivenTwice, number);
    }
  } else {
    // Merged once every record is in, since the base may come later.
    extensions_.push_back({number, facts_.sequence, record_of(facts_.base), sequence_of(facts_.base),
                           facts_.has_standard_information, facts_.attributes, facts_.has_index, facts_.has_data,
                           facts_.has_later_data, facts_.data_size, facts_.allocated_size, facts_.has_reparse_point,
                           facts_.reparse_tag});
  }
  return add_names(owner);
}

bool TableBuilder::add_names(std::uint32_t owner) {
  for (const RecordName& n : facts_.names) {
    // Only the file and folder of a short name are kept, which is enough to look for its long
    // partner later.
    if (n.space == NameSpace::Dos) {
      // Short names stand beside a long one and are never listed.
      short_names_.push_back({owner, record_of(n.parent)});
      continue;
    }
    Name name;
    name.child = owner;
    name.parent = record_of(n.parent);
    name.parent_sequence = sequence_of(n.parent);
    name.length = static_cast<std::uint8_t>(n.length);
    name.long_name = n.space == NameSpace::Win32;
    // Keeps a name's offset and end within 32 bits: a name of 255 units still fits when
    // 4,294,967,040 are stored, and not with one more.
    if (table_.name_units_.size() > 0xFFFFFFFFu - n.length) return fail(Refusal::TooManyRecords);
    name.offset = static_cast<std::uint32_t>(table_.name_units_.size());
    table_.name_units_.insert(table_.name_units_.end(), facts_.name_units.begin() + n.offset,
                              facts_.name_units.begin() + n.offset + n.length);
    names_.push_back(name);
  }
  return true;
}

bool TableBuilder::add_list(std::uint32_t base, std::span<const std::uint8_t> list) {
  entries_.clear();
  if (!parse_attribute_list(list, entries_)) return fail(Refusal::AttributeList, base);
  for (const AttributeListEntry& e : entries_) {
    std::uint32_t record = record_of(e.record);
    // Entries for attributes in the base itself need no extension. An extension holding three
    // attributes is listed three times here; `check_extensions` drops the repeats.
    if (record != base) listed_.push_back({record, base, sequence_of(e.record)});
  }
  return true;
}

// An owner past the table is ignored, since it can come from an extension's unchecked base
// reference; `check_extensions` refuses such an extension.
void TableBuilder::set_reparse_tag(std::uint32_t owner, std::uint32_t tag) {
  if (owner < table_.files_.size()) table_.files_[owner].reparse_tag = tag;
}

// Adds what one record holds to its file; false when two records claim
// the same attribute.
bool TableBuilder::merge(std::uint32_t owner, bool has_information, std::uint32_t attributes, bool has_data,
                         std::uint64_t data_size, std::uint64_t allocated_size, bool has_reparse,
                         std::uint32_t reparse_tag) {
  TableFile& file = table_.files_[owner];
  if (has_information) {
    // Each kind of attribute may be given once per file, whichever records hold it. The state bit
    // remembers that, so a second claim fails instead of overwriting the first.
    if ((file.state & FILE_HAS_INFORMATION) != 0) return false;
    file.state |= FILE_HAS_INFORMATION;
    file.attributes |= attributes;
  }
  if (has_data) {
    if ((file.state & FILE_HAS_DATA) != 0) return false;
    file.state |= FILE_HAS_DATA;
    file.data_size = data_size;
    file.allocated_size = allocated_size;
  }
  if (has_reparse) {
    if ((file.state & FILE_HAS_REPARSE) != 0) return false;
    file.state |= FILE_HAS_REPARSE;
    file.reparse_tag = reparse_tag;
  }
  return true;
}

// Every extension record belongs to a base record in use that lists it,
// and every record a base lists is an extension of that base.
bool TableBuilder::check_extensions() {
  auto& files = table_.files_;
  const auto count = static_cast<std::uint32_t>(files.size());
  // Sorting by record first lets the loop below walk the lists and the extensions side by side,
  // and brings equal entries together for `unique`.
  std::sort(listed_.begin(), listed_.end(), [](const Listed& a, const Listed& b) {
    return std::tie(a.record, a.base, a.sequence) < std::tie(b.record, b.base, b.sequence);
  });
  listed_.erase(std::unique(listed_.begin(), listed_.end(),
                            [](const Listed& a, const Listed& b) {
                              return a.record == b.record && a.base == b.base && a.sequence == b.sequence;
                            }),
                listed_.end());
  // Extensions came in order of their records.
  std::size_t l = 0;
  for (const Extension& e : extensions_) {
    if (e.base >= count) return fail(Refusal::ExtensionOfNothing, e.record);
    const TableFile& f = files[e.base];
    // The sequence number tells a base from a later file in the same slot: a reference made at
    // sequence 3 does not match a record now at 4.
    if ((f.state & FILE_BASE) == 0 || f.sequence != e.base_sequence) {
      return fail(Refusal::ExtensionOfNothing, e.record);
    }
    // A listed record that is no extension comes before this one.
    if (l < listed_.size() && listed_[l].record < e.record) return fail(Refusal::StrayExtension, listed_[l].record);
    if (l == listed_.size() || listed_[l].record != e.record || listed_[l].base != e.base ||
        listed_[l].sequence != e.sequence) {
      return fail(Refusal::StrayExtension, e.record);
    }
    ++l;
    // Another base listing the same record claims it too.
    if (l < listed_.size() && listed_[l].record == e.record) return fail(Refusal::StrayExtension, e.record);
    if (!merge(e.base, e.has_information, e.attributes, e.has_data, e.data_size, e.allocated_size, e.has_reparse,
               e.reparse_tag)) {
      return fail(Refusal::GivenTwice, e.record);
    }
    if (e.has_later_data) files[e.base].state |= FILE_HAS_LATER_DATA;
    if (e.has_index) files[e.base].state |= FILE_HAS_INDEX;
  }
  // What is left lies beyond the last extension, so nothing claimed it.
  if (l < listed_.size()) return fail(Refusal::StrayExtension, listed_[l].record);
  return true;
}

// Extensions are merged first because the checks below need a file's facts from all its records.
// The overlay sizes must also come after, since `merge` assigns `allocated_size` and would wipe
// out anything added earlier.
bool TableBuilder::check_files() {
  auto& files = table_.files_;
  if (!check_extensions()) return false;
  // A file the system compressed holds its data in a stream of its own,
  // whose first part holds its sizes.
  std::sort(later_overlays_.begin(), later_overlays_.end());
  std::sort(overlaid_.begin(), overlaid_.end());
  for (const Overlay& o : overlays_) {
    if (o.owner >= files.size()) return fail(Refusal::ExtensionOfNothing, o.owner);
    // A file may have queued several later parts, so the whole range of its number goes. Erasing
    // keeps the order the next search relies on, and whatever remains at the end had no first
    // part.
    auto later = std::equal_range(later_overlays_.begin(), later_overlays_.end(), o.owner);
    later_overlays_.erase(later.first, later.second);
    auto expected = std::equal_range(overlaid_.begin(), overlaid_.end(), o.owner);
    overlaid_.erase(expected.first, expected.second);
    TableFile& f = files[o.owner];
    if ((f.state & FILE_HAS_REPARSE) != 0 && f.reparse_tag == TAG_SYSTEM_COMPRESSED) {
      f.allocated_size = add_held(f.allocated_size, o.held);
    }
  }
  if (!later_overlays_.empty()) return fail(Refusal::NoFirstPart, later_overlays_.front());
  if (!overlaid_.empty()) return fail(Refusal::NoOverlay, overlaid_.front());
  for (std::uint32_t r = 0; r < files.size(); ++r) {
    TableFile& f = files[r];
    if ((f.state & FILE_HAS_LATER_DATA) != 0 && (f.state & FILE_HAS_DATA) == 0) {
      return fail(Refusal::NoFirstPart, r);
    }
    // The attribute that says a file is a reparse point goes with its data.
    const std::uint16_t described = FILE_IN_USE | FILE_BASE | FILE_HAS_INFORMATION;
    // Compares two yes-or-no answers: attributes of 0x420 need reparse data, and 0x20 must have
    // none. Files without standard information are passed over here, as their bits are unknown;
    // `check_names` refuses them if they have a name to list.
    if (r >= FIRST_USER_RECORD && (f.state & described) == described &&
        ((f.attributes & ATTRIBUTE_REPARSE_POINT) != 0) != ((f.state & FILE_HAS_REPARSE) != 0)) {
      return fail(Refusal::ReparseMismatch, r);
    }
    // The record says what is a folder, whatever its attribute bits say.
    f.attributes = (f.attributes & ~ATTRIBUTE_DIRECTORY) | ((f.state & FILE_DIRECTORY) != 0 ? ATTRIBUTE_DIRECTORY : 0);
  }
  return true;
}

// Can succeed only once, because `index` moves the table out of the builder. When it gives
// nothing, `refusal` holds the reason.
std::optional<FileTable> TableBuilder::finish(const std::vector<char16_t>& upcase) {
  const auto count = static_cast<std::uint32_t>(table_.files_.size());
  // The root's slot must exist before its state is read; a table of records 0 to 4 stops here.
  if (RECORD_ROOT >= count) {
    fail(Refusal::NoRoot);
    return std::nullopt;
  }
  const std::uint16_t folder = FILE_IN_USE | FILE_BASE | FILE_DIRECTORY;
  if ((table_.files_[RECORD_ROOT].state & folder) != folder) {
    fail(Refusal::NoRoot, RECORD_ROOT);
    return std::nullopt;
  }
  // The order matters: `check_names` reads state bits that `check_files` merges from extensions,
  // and `index` follows the folder links that `check_names` records.
  if (!check_files() || !check_names(count)) return std::nullopt;
  return index(upcase);
}

}  // namespace hsc::file_table
