// Acting on the copies a keep plan gives up. The digests found the groups;
// the bytes decide: just before a copy is acted on, it and the kept copy are
// read and compared byte for byte, and each is checked to be the very file
// the walk listed (device, file id, size, modified time). Any difference
// refuses that copy, never the group, and never the kept copy: it is only
// ever read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/dupes/keep_plan.h"
#include "frontend/platform/act.h"

namespace hsc::app {

enum class DupeAction { Trash, Link, Clone, Delete };
const char* dupe_action_verb(DupeAction action);  // "trash", "link", ...
const char* dupe_action_done(DupeAction action);  // "trashed", "linked", ...

// What became of one name of a copy.
struct NameOutcome {
  std::string path;
  bool done = false;
  std::string error;  // why it was refused
  std::uint64_t freed = 0;  // bytes its file held, counted once per file
};

struct GroupOutcome {
  std::vector<NameOutcome> names;  // of every copy but the kept one, in plan order
};

struct ActSetup {
  DupeAction action = DupeAction::Trash;
  std::string folder;   // the scanned folder, as given to the walk
  std::string prefix;   // the text every path of the walk starts with
  unsigned workers = 1; // groups verified and acted on at once
};

// Compares the open files byte for byte in large blocks, reading each once;
// `same[i]` tells whether `copies[i]` equals `kept`. Gives an error when a
// read failed.
std::error_code compare_files(const Handle& kept, const std::vector<const Handle*>& copies, std::uint64_t size,
                              std::vector<bool>& same);

// Carries out the plan on every group; `trash` is used for DupeAction::Trash.
// Gives one outcome per group, in order; an error text when the scanned
// folder itself cannot be opened.
std::vector<GroupOutcome> act_on_plan(const std::vector<PlanGroup>& plan, const ActSetup& setup, Trash& trash,
                                      std::string& error);

// The reason shown for a refused copy.
std::string refusal_text(DupeAction action, std::error_code error);

}  // namespace hsc::app
