#include "frontend/act/dupe_actions.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "frontend/act/descend.h"

namespace hsc::app {
namespace {

constexpr std::size_t BLOCK = 1 << 20;
// Copies compared against one read of the kept file; a larger group reads
// the kept file once per batch.
constexpr std::size_t BATCH = 16;

// Refusals of our own, beside the system's errors.
const std::error_code CHANGED = std::make_error_code(std::errc::resource_unavailable_try_again);
const std::error_code DIFFERS = std::make_error_code(std::errc::illegal_byte_sequence);

bool unchanged(const EntryFacts& now, const PlanCopy& copy, std::uint64_t size) {
  return now.kind == EntryKind::File && now.size == size && now.modified == copy.modified &&
         (copy.file_id == 0 || (now.device == copy.device && now.file_id == copy.file_id));
}

bool same_facts(const EntryFacts& a, const EntryFacts& b) {
  return a.kind == b.kind && a.device == b.device && a.file_id == b.file_id && a.size == b.size &&
         a.modified == b.modified && a.modified_ns == b.modified_ns;
}

// Reads `want` bytes unless the file ends first.
std::error_code read_full(const Handle& file, std::uint64_t offset, char* buffer, std::size_t want,
                          std::size_t& got) {
  got = 0;
  while (got < want) {
    std::size_t n = 0;
    if (std::error_code e = read_at(file, offset + got, buffer + got, want - got, n)) return e;
    if (n == 0) break;
    got += n;
  }
  return {};
}

// One name of a copy, opened.
struct OpenName {
  std::string path;
  std::vector<std::string> names;
  Handle parent;
  Handle file;
  EntryFacts facts;
  std::error_code error;
};

struct Runner {
  const ActSetup& setup;
  const ScanRoot& root;
  Trash& trash;
  std::mutex& trash_lock;

  void open_name(const std::string& path, const PlanCopy& copy, std::uint64_t size, OpenName& out) {
    out.path = path;
    if (!path.starts_with(setup.prefix)) {
      out.error = std::make_error_code(std::errc::invalid_argument);
      return;
    }
    out.names = split_relative(std::string_view(path).substr(setup.prefix.size()), path_separator());
    if (out.names.empty()) {
      out.error = std::make_error_code(std::errc::invalid_argument);
      return;
    }
    if ((out.error = open_parent(root.folder, root.facts.device, out.names, out.parent))) return;
    if ((out.error = open_file(out.parent, out.names.back(), out.file))) return;
    if ((out.error = handle_facts(out.file, out.facts))) return;
    if (!unchanged(out.facts, copy, size)) out.error = CHANGED;
  }

  // Still the file that was compared, at its name and in its content's facts.
  std::error_code still_there(const OpenName& n) {
    EntryFacts at_name, now;
    if (std::error_code e = entry_facts(n.parent, n.names.back(), at_name)) return e;
    if (std::error_code e = handle_facts(n.file, now)) return e;
    if (!same_facts(at_name, n.facts) || !same_facts(now, n.facts)) return CHANGED;
    return {};
  }

  std::string absolute(const OpenName& n) {
    std::string out = root.absolute;
    for (const std::string& name : n.names) {
      if (out.empty() || out.back() != path_separator()) out.push_back(path_separator());
      out += name;
    }
    return out;
  }

  GroupOutcome run(const PlanGroup& group) {
    GroupOutcome outcome;
    const PlanCopy& kept_copy = group.copies[group.keep];
    OpenName kept;
    open_name(kept_copy.paths.front(), kept_copy, group.size, kept);
    // Every name of every other copy, opened and checked.
    struct Copy {
      std::vector<OpenName> names;
      std::error_code error;  // for the whole copy
    };
    std::vector<Copy> copies;
    for (std::size_t c = 0; c < group.copies.size(); ++c) {
      if (c == group.keep) continue;
      Copy& copy = copies.emplace_back();
      for (const std::string& path : group.copies[c].paths) {
        OpenName& n = copy.names.emplace_back();
        open_name(path, group.copies[c], group.size, n);
        if (n.error && !copy.error) copy.error = n.error;
        // All names of one copy must be one file, the kept copy's never.
        if (!copy.error && (n.facts.device != copy.names.front().facts.device ||
                            n.facts.file_id != copy.names.front().facts.file_id)) {
          copy.error = CHANGED;
        }
        if (!copy.error && !kept.error && n.facts.device == kept.facts.device &&
            n.facts.file_id == kept.facts.file_id) {
          copy.error = CHANGED;
        }
      }
      if (kept.error && !copy.error) copy.error = kept.error == CHANGED ? CHANGED : kept.error;
    }
    // The bytes decide.
    if (!kept.error) {
      for (std::size_t from = 0; from < copies.size(); from += BATCH) {
        std::vector<const Handle*> files;
        std::vector<std::size_t> which;
        for (std::size_t c = from; c < std::min(copies.size(), from + BATCH); ++c) {
          if (copies[c].error) continue;
          files.push_back(&copies[c].names.front().file);
          which.push_back(c);
        }
        if (files.empty()) continue;
        std::vector<bool> same;
        std::error_code e = compare_files(kept.file, files, group.size, same);
        for (std::size_t k = 0; k < which.size(); ++k) {
          if (e) {
            copies[which[k]].error = e;
          } else if (!same[k]) {
            copies[which[k]].error = DIFFERS;
          }
        }
      }
      // The kept copy must not have changed while it was read.
      EntryFacts now;
      if (handle_facts(kept.file, now) || !same_facts(now, kept.facts)) {
        for (Copy& c : copies) {
          if (!c.error) c.error = CHANGED;
        }
      }
    }
    for (Copy& copy : copies) {
      bool freed_counted = false;
      std::error_code clone_result;
      // Every name is checked first, then every handle on the copy closed:
      // a file held open cannot be replaced or removed on every system.
      std::vector<std::error_code> checks(copy.names.size());
      for (std::size_t i = 0; i < copy.names.size(); ++i) {
        if (!copy.error) checks[i] = still_there(copy.names[i]);
      }
      for (OpenName& n : copy.names) n.file.reset();
      for (std::size_t i = 0; i < copy.names.size(); ++i) {
        OpenName& n = copy.names[i];
        NameOutcome& out = outcome.names.emplace_back();
        out.path = n.path;
        std::error_code e = copy.error;
        if (!e) e = checks[i];
        if (!e) {
          switch (setup.action) {
            case DupeAction::Trash: {
              TrashedItem item;
              std::lock_guard lock(trash_lock);
              e = trash.move_in(n.parent, n.names.back(), absolute(n), item);
              break;
            }
            case DupeAction::Delete:
              e = remove_entry(n.parent, n.names.back());
              break;
            case DupeAction::Link:
              e = replace_with_link(kept.file, kept.parent, kept.names.back(), n.parent, n.names.back(), n.facts);
              break;
            case DupeAction::Clone:
              // One file: its blocks are shared once, whatever its names.
              e = i == 0 ? replace_with_clone(kept.file, n.parent, n.names.back(), n.facts) : clone_result;
              if (i == 0) clone_result = e;
              break;
          }
        }
        if (e) {
          out.error = refusal_text(setup.action, e);
          // The other names of a copy that could not go stay too: the
          // space would not come back.
          if (setup.action != DupeAction::Clone) copy.error = e;
        } else {
          out.done = true;
          // Its space comes back once every name of the file went.
          if (!freed_counted && (setup.action == DupeAction::Clone || i + 1 == copy.names.size())) {
            out.freed = n.facts.disk_size;
            freed_counted = true;
          }
        }
      }
    }
    return outcome;
  }
};

}  // namespace

const char* dupe_action_verb(DupeAction action) {
  switch (action) {
    case DupeAction::Trash: return "trash";
    case DupeAction::Link: return "link";
    case DupeAction::Clone: return "clone";
    case DupeAction::Delete: return "delete";
  }
  return "";
}

const char* dupe_action_done(DupeAction action) {
  switch (action) {
    case DupeAction::Trash: return "trashed";
    case DupeAction::Link: return "linked";
    case DupeAction::Clone: return "cloned";
    case DupeAction::Delete: return "deleted";
  }
  return "";
}

std::error_code compare_files(const Handle& kept, const std::vector<const Handle*>& copies, std::uint64_t size,
                              std::vector<bool>& same) {
  same.assign(copies.size(), true);
  auto buffer = std::make_unique_for_overwrite<char[]>(BLOCK);
  auto other = std::make_unique_for_overwrite<char[]>(BLOCK);
  std::size_t alive = copies.size();
  for (std::uint64_t offset = 0; offset < size && alive > 0;) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, size - offset));
    std::size_t got = 0;
    if (std::error_code e = read_full(kept, offset, buffer.get(), want, got)) return e;
    if (got != want) {
      // The kept file is shorter than it was: none can be called equal.
      std::fill(same.begin(), same.end(), false);
      return {};
    }
    for (std::size_t k = 0; k < copies.size(); ++k) {
      if (!same[k]) continue;
      std::size_t read = 0;
      if (std::error_code e = read_full(*copies[k], offset, other.get(), want, read)) return e;
      if (read != want || std::memcmp(buffer.get(), other.get(), want) != 0) {
        same[k] = false;
        --alive;
      }
    }
    offset += want;
  }
  // Nothing past the end either.
  char extra;
  std::size_t got = 0;
  if (std::error_code e = read_at(kept, size, &extra, 1, got)) return e;
  if (got != 0) std::fill(same.begin(), same.end(), false);
  for (std::size_t k = 0; k < copies.size(); ++k) {
    if (!same[k]) continue;
    if (std::error_code e = read_at(*copies[k], size, &extra, 1, got)) return e;
    if (got != 0) same[k] = false;
  }
  return {};
}

std::string refusal_text(DupeAction action, std::error_code error) {
  if (error == CHANGED) return "changed since the search";
  if (error == DIFFERS) return "changed since the search: its bytes differ from the kept copy's";
  if (error == std::errc::not_a_directory) return "changed since the search: a folder on its way is not a folder";
  if (error == std::errc::invalid_argument) return "not a regular file below the folder";
  if (error == std::errc::cross_device_link) {
    if (action == DupeAction::Trash) return "no trash can be used on its volume (--delete deletes it for good)";
    return "on another volume than the kept copy";
  }
  if (error == std::errc::operation_not_supported) {
    return "its file system cannot share blocks between files (clones need btrfs, XFS or the like)";
  }
  return error.message();
}

std::vector<GroupOutcome> act_on_plan(const std::vector<PlanGroup>& plan, const ActSetup& setup, Trash& trash,
                                      std::string& error) {
  ScanRoot root;
  if (std::error_code e = open_scan_root(setup.folder, root)) {
    error = "cannot open " + setup.folder + ": " + e.message();
    return {};
  }
  std::vector<GroupOutcome> outcomes(plan.size());
  std::mutex trash_lock;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    Runner runner{setup, root, trash, trash_lock};
    for (std::size_t g; (g = next++) < plan.size();) outcomes[g] = runner.run(plan[g]);
  };
  unsigned workers = std::max(1u, std::min<unsigned>(setup.workers, static_cast<unsigned>(plan.size())));
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  return outcomes;
}

}  // namespace hsc::app
