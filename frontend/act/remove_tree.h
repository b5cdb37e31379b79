// Deleting an item for good, a folder with everything inside it. Nothing
// below the folder is deleted unseen: every entry is checked first, and
// nothing at all goes when one fails; then each is checked again right
// before it goes, and a change found then stops the deletion, which says
// exactly what went before it stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/platform/act.h"

namespace hsc::app {

// Why an entry may not be deleted; empty when it may.
using EntryCheck = std::function<std::string(const EntryFacts& facts)>;
// Told of each entry deleted: its names below the item (empty for the item
// itself) and its facts right before it went.
using EntryRemoved = std::function<void(const std::vector<std::string>& below, const EntryFacts& facts)>;

struct RemoveResult {
  bool whole = false;       // the item went, with everything inside it
  bool started = false;     // something went
  std::string error;        // why it stopped, when not whole
  std::string where;        // the entry it stopped at, below the item, names joined by the separator
  std::uint64_t items = 0;  // entries deleted, folders included
  std::uint64_t bytes = 0;  // space on disk freed: a file counts when its last name goes
};

// Deletes `name` in `parent`; a folder is emptied one level at a time,
// never following a link and never entering another volume than `device`.
// `check` is asked about the item and every entry below it.
RemoveResult remove_tree(const Handle& parent, std::string_view name, std::uint64_t device, const EntryCheck& check,
                         const EntryRemoved& removed = {});

}  // namespace hsc::app
