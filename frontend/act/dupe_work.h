// Verifying a group of copies byte for byte and acting on the ones that
// passed: act_on_plan gives each of its workers a Runner. The comparison
// and the split into groups of equal files are in dupe_verify.cpp, the
// action on the copies in dupe_apply.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/act/descend.h"
#include "frontend/act/dupe_actions.h"

namespace hsc::app::dupe_work {

// Refusals of our own, beside the system's errors.
inline const std::error_code CHANGED = std::make_error_code(std::errc::resource_unavailable_try_again);
inline const std::error_code DIFFERS = std::make_error_code(std::errc::illegal_byte_sequence);

// Refusals of a copy for what became of the others of its group.
enum class Others { KeptGone = 1, KeptChanged, OnlyOtherGone, OthersGone, OthersChanged };
const std::error_category& others_category();
std::error_code refusal(Others why);

bool same_facts(const EntryFacts& a, const EntryFacts& b);

// One name of a copy, its folder open.
struct ReachedName {
  std::vector<std::string> names;
  std::shared_ptr<const Handle> parent;
  std::error_code error;
};

// What is known of one copy of a group while it is verified.
struct CopyState {
  EntryFacts facts;       // of its file when it was opened to be compared
  std::error_code error;  // why it cannot be acted on
  bool compared = false;  // with another copy that was read as it was
  // Its names as they were reached to be compared, kept to be acted on in
  // a group of a few names (in a larger one, reached again).
  std::vector<ReachedName> reached;
};

// One worker's verifying and acting, every name reached from the scanned
// folder through its own cache of open folders.
struct Runner {
  const ActSetup& setup;
  const ScanRoot& root;
  Trash& trash;
  std::mutex& trash_lock;
  FolderCache folders{root.folder, root.facts.device};

  std::error_code reach(const std::string& path, ReachedName& out);
  std::error_code open_copy(const PlanCopy& copy, std::uint64_t size, Handle& file, EntryFacts& facts,
                            std::vector<ReachedName>* reached = nullptr);
  std::vector<std::size_t> sort_out(const PlanGroup& group, std::vector<CopyState>& state, std::size_t rep,
                                    const std::vector<std::size_t>& others, std::vector<std::size_t>& rest);
  std::error_code kept_still_there(const std::string& path, const EntryFacts& expected);
  void act(GroupOutcome& out, const std::vector<std::size_t>& index, const std::vector<CopyState>& state);
  std::string absolute(const std::vector<std::string>& names);
  GroupOutcome run_kept(const PlanGroup& group);
  std::vector<GroupOutcome> run_split(const PlanGroup& group);
};

}  // namespace hsc::app::dupe_work
