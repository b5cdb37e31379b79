#include "frontend/act/scan_binding.h"

namespace hsc::app {
namespace {

// How far ahead of this computer's clock a time may be before the clocks
// are taken to disagree (a share whose server's clock runs ahead).
constexpr std::int64_t CLOCK_SLACK_SECONDS = 2;

FileTime changed_of(const EntryFacts& f) { return {f.changed, f.changed_ns}; }
FileTime modified_of(const EntryFacts& f) { return {f.modified, f.modified_ns}; }

}  // namespace

const char* const SCANNED_FOLDER_REPLACED = "the scanned folder was replaced; scan again";
const char* const CHANGED_SINCE_SCAN = "changed since the scan; scan again to act on it";

std::error_code bind_scan(const std::string& folder, ScanBinding& binding) {
  binding.folder = folder;
  file_clock_now(binding.started.seconds, binding.started.ns);
  return open_scan_root(folder, binding.root);
}

std::string check_scanned_folder(const ScanBinding& binding) {
  EntryFacts held;
  if (std::error_code e = handle_facts(binding.root.folder, held)) return "the scanned folder cannot be read: " + e.message();
  if (held.links == 0) return "the scanned folder was deleted; scan again";
  // The path, followed as the scan followed it, must still lead to the
  // folder held: a folder moved away and another (or a link to one) put in
  // its place, here or above it, is not what was scanned.
  Handle again;
  EntryFacts now;
  std::error_code e = open_root_folder(binding.folder, again);
  if (!e) e = handle_facts(again, now);
  if (e == std::errc::no_such_file_or_directory) return "the scanned folder was moved or deleted; scan again";
  if (e) return "the scanned folder cannot be opened: " + e.message();
  if (now.device != held.device || now.file_id != held.file_id || held.device != binding.root.facts.device ||
      held.file_id != binding.root.facts.file_id) {
    return SCANNED_FOLDER_REPLACED;
  }
  return {};
}

void OwnChanges::note(const Handle& handle) {
  EntryFacts facts;
  if (!handle_facts(handle, facts)) note(facts);
}

void OwnChanges::note(const EntryFacts& facts) {
  std::lock_guard lock(mutex_);
  left_[{facts.device, facts.file_id}] = {changed_of(facts), modified_of(facts)};
}

void OwnChanges::clear() {
  std::lock_guard lock(mutex_);
  left_.clear();
}

std::string OwnChanges::check(const ScanBinding& binding, const EntryFacts& now) const {
  const FileTime changed = changed_of(now), modified = modified_of(now);
  // A change stamped in the very tick the scan started may have come after
  // it: only what is stamped before is surely what the scan saw.
  if (changed < binding.started && modified < binding.started) return {};
  {
    std::lock_guard lock(mutex_);
    auto found = left_.find({now.device, now.file_id});
    if (found != left_.end() && found->second.first == changed && found->second.second == modified) return {};
  }
  FileTime clock;
  file_clock_now(clock.seconds, clock.ns);
  clock.seconds += CLOCK_SLACK_SECONDS;
  if (clock < changed || clock < modified) {
    return "its times are later than this computer's clock, so whether it changed since the scan cannot be told "
           "(does the volume's clock run ahead?): left alone";
  }
  return CHANGED_SINCE_SCAN;
}

std::string OwnChanges::check_identity(std::uint64_t device, std::uint64_t file_id, std::int64_t changed_ns,
                                       const EntryFacts& now) const {
  if (now.device != device || now.file_id != file_id) return CHANGED_SINCE_SCAN;
  if (now.changed * 1000000000 + now.changed_ns == changed_ns) return {};
  std::lock_guard lock(mutex_);
  auto found = left_.find({now.device, now.file_id});
  if (found != left_.end() && found->second.first == changed_of(now) && found->second.second == modified_of(now)) {
    return {};
  }
  return CHANGED_SINCE_SCAN;
}

}  // namespace hsc::app
