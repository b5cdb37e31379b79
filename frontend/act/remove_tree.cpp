#include "frontend/act/remove_tree.h"

#include <utility>

namespace hsc::app {
namespace {

// One folder on the way down: its handle and the names it held when it was
// entered, read whole first so that deleting them never disturbs the listing.
struct Level {
  Handle folder;  // closed in the middle of a deep chain, opened again on the way up
  std::string name;  // in the level above
  std::uint64_t file_id = 0;
  std::vector<std::string> names;
  std::size_t next = 0;
};

// However deep the folder, this many folders at its top and this many
// around the one being emptied stay open: a chain deeper than the limit of
// open files is deleted too.
constexpr std::size_t HELD_AT_TOP = 8;
constexpr std::size_t HELD_AT_BOTTOM = 40;

std::string joined(const std::vector<std::string>& below, std::string_view last = {}) {
  std::string out;
  for (const std::string& name : below) {
    if (!out.empty()) out.push_back(path_separator());
    out += name;
  }
  if (!last.empty()) {
    if (!out.empty()) out.push_back(path_separator());
    out.append(last);
  }
  return out;
}

class Walk {
 public:
  Walk(std::uint64_t device, const EntryCheck& check, const EntryRemoved& removed, bool deleting, RemoveResult& result)
      : device_(device), check_(check), removed_(removed), deleting_(deleting), result_(result) {}

  // Goes through the folder `name` in `parent`; false when it stopped.
  bool run(const Handle& parent, std::string_view name) {
    Level top;
    if (!enter(parent, name, top)) return false;
    stack_.push_back(std::move(top));
    while (!stack_.empty()) {
      Level& level = stack_.back();
      if (level.next == level.names.size()) {
        if (!leave()) return false;
        continue;
      }
      const std::string& entry = level.names[level.next++];
      EntryFacts facts;
      if (std::error_code e = entry_facts(level.folder, entry, facts)) {
        if (e == std::errc::no_such_file_or_directory) continue;  // gone meanwhile, by itself
        return stop(e.message(), entry);
      }
      if (std::string why = check_(facts); !why.empty()) return stop(why, entry);
      if (facts.kind == EntryKind::Folder) {
        if (facts.device != device_) return stop("another volume is mounted here", entry);
        Level next;
        if (!enter(level.folder, entry, next)) return false;
        next.name = entry;
        below_.push_back(entry);
        stack_.push_back(std::move(next));
        if (stack_.size() > HELD_AT_TOP + HELD_AT_BOTTOM) stack_[stack_.size() - 1 - HELD_AT_BOTTOM].folder.reset();
        continue;
      }
      if (!deleting_) continue;
      if (std::error_code e = remove_entry(level.folder, entry)) return stop(e.message(), entry);
      count(facts, entry);
    }
    return true;
  }

 private:
  bool enter(const Handle& parent, std::string_view name, Level& level) {
    if (std::error_code e = open_subfolder(parent, name, level.folder)) return stop(e.message(), name);
    EntryFacts facts;
    if (std::error_code e = handle_facts(level.folder, facts)) return stop(e.message(), name);
    if (facts.device != device_) return stop("another volume is mounted here", name);
    level.file_id = facts.file_id;
    if (std::error_code e = list_names(level.folder, level.names)) return stop(e.message(), name);
    return true;
  }

  // Opens again the folder `at` of the stack, closed on the way down: from
  // the nearest one open above it, one name at a time, each the very folder
  // that was entered.
  bool reopen(std::size_t at) {
    std::size_t from = at;
    while (from > 0 && !stack_[from].folder.is_open()) --from;
    Handle carried;
    const Handle* current = &stack_[from].folder;
    for (std::size_t k = from + 1; k <= at; ++k) {
      Handle next;
      EntryFacts facts;
      std::error_code e = open_subfolder(*current, stack_[k].name, next);
      if (!e) e = handle_facts(next, facts);
      if (e) return stop(e.message(), {});
      if (facts.device != device_ || facts.file_id != stack_[k].file_id) {
        return stop("a folder in it was replaced while it was deleted", {});
      }
      if (k + HELD_AT_BOTTOM > at) {
        stack_[k].folder = std::move(next);
        current = &stack_[k].folder;
      } else {
        carried = std::move(next);
        current = &carried;
      }
    }
    return true;
  }

  // The folder on top of the stack is done: deleted now that it is empty.
  bool leave() {
    Level done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) return true;  // the item itself: its caller deletes it
    std::string name = std::move(below_.back());
    below_.pop_back();
    if (!stack_.back().folder.is_open() && !reopen(stack_.size() - 1)) return false;
    if (!deleting_) return true;
    EntryFacts facts;
    if (std::error_code e = handle_facts(done.folder, facts)) return stop(e.message(), name);
    done.folder.reset();
    if (std::error_code e = remove_empty_folder(stack_.back().folder, name)) {
      // Something came into it after it was read: left, with what came.
      if (e == std::errc::directory_not_empty) return stop("something new is inside it", name);
      return stop(e.message(), name);
    }
    count(facts, name);
    return true;
  }

  void count(const EntryFacts& facts, std::string_view name) {
    result_.started = true;
    ++result_.items;
    if (facts.kind == EntryKind::File && facts.links <= 1) result_.bytes += facts.disk_size;
    if (removed_) {
      below_.emplace_back(name);
      removed_(below_, facts);
      below_.pop_back();
    }
  }

  bool stop(std::string why, std::string_view entry) {
    result_.error = std::move(why);
    result_.where = joined(below_, entry);
    return false;
  }

  std::uint64_t device_;
  const EntryCheck& check_;
  const EntryRemoved& removed_;
  bool deleting_;
  RemoveResult& result_;
  std::vector<Level> stack_;
  std::vector<std::string> below_;  // the names from the item down to the folder on top
};

}  // namespace

RemoveResult remove_tree(const Handle& parent, std::string_view name, std::uint64_t device, const EntryCheck& check,
                         const EntryRemoved& removed) {
  RemoveResult result;
  EntryFacts top;
  if (std::error_code e = entry_facts(parent, name, top)) {
    result.error = e.message();
    return result;
  }
  if (std::string why = check(top); !why.empty()) {
    result.error = std::move(why);
    return result;
  }
  if (top.kind == EntryKind::Folder) {
    // Everything inside is looked at before anything goes.
    if (top.device != device) {
      result.error = "another volume is mounted here";
      return result;
    }
    if (!Walk(device, check, removed, false, result).run(parent, name)) return result;
    if (!Walk(device, check, removed, true, result).run(parent, name)) return result;
    if (std::error_code e = remove_empty_folder(parent, name)) {
      result.error = e == std::errc::directory_not_empty ? "something new is inside it" : e.message();
      return result;
    }
  } else if (std::error_code e = remove_entry(parent, name)) {
    result.error = e.message();
    return result;
  }
  result.whole = true;
  result.started = true;
  ++result.items;
  if (top.kind == EntryKind::File && top.links <= 1) result.bytes += top.disk_size;
  if (removed) removed({}, top);
  return result;
}

}  // namespace hsc::app
