// Acting on the copies a keep plan gives up. The digests found the groups;
// the bytes decide: just before the copies are acted on, they and the kept
// copy are read and compared byte for byte, each is checked to be the very
// file the walk listed (device, file id, size, modified time), and each name
// is checked to still be that file when it is acted on. Any difference
// refuses that copy, never the group, and never the kept copy: it is only
// ever read: right before each copy goes, the kept copy is looked up again by
// its name and must still be the file that was compared, so a copy is never
// the last one left. Whatever the size of a group, a few dozen files are open
// at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/act/descend.h"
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
  std::string note;   // said of a name that was done, when something is worth saying
  // Of a name moved to the trash: where it was below the scanned folder,
  // and what the trash holds of it, so that it can be put back.
  std::vector<std::string> names;
  TrashedItem trashed;
};

struct GroupOutcome {
  PlanGroup group;                 // the group acted on, with its kept copy
  std::vector<NameOutcome> names;  // of every copy but the kept one, in the group's order
};

struct ActSetup {
  DupeAction action = DupeAction::Trash;
  std::string folder;   // the scanned folder, as given to the walk
  std::string prefix;   // the text every path of the walk starts with
  unsigned workers = 1; // groups verified and acted on at once
  // Whether the groups are candidates (files of one size whose digests of
  // a part agree): then the bytes split each into groups of equal files,
  // and each of those keeps the copy these rules choose. Otherwise each
  // group's kept copy is the one given, and every other copy must equal it.
  bool split = false;
  std::vector<KeepRule> rules;
  // Compare and plan, change nothing: the names that would be acted on
  // come back done.
  bool dry_run = false;
  // Called with each name of a copy right before it is acted on, after the
  // comparison and before the kept copy is looked up again; empty but in tests.
  std::function<void(const std::string& path)> before_acting;
  // The scanned folder as the caller holds it (opened before the search):
  // everything is reached from it. Opened by `folder` when not given.
  const ScanRoot* root = nullptr;
};
// Compares the open files byte for byte in large blocks, reading each once;
// `same[i]` tells whether `copies[i]` equals `kept`. Gives an error when a
// read failed.
std::error_code compare_files(const Handle& kept, const std::vector<const Handle*>& copies, std::uint64_t size,
                              std::vector<bool>& same);

// Carries out the plan on every group; `trash` is used for DupeAction::Trash.
// Gives one outcome per group, in order, or with `split` one per group of
// equal files the bytes gave, in the order groups are shown; an error text
// when the scanned folder itself cannot be opened.
std::vector<GroupOutcome> act_on_plan(const std::vector<PlanGroup>& plan, const ActSetup& setup, Trash& trash,
                                      std::string& error);

// The reason shown for a refused copy.
std::string refusal_text(DupeAction action, std::error_code error);

}  // namespace hsc::app
