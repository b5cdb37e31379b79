/*
 * Acts on a plan of duplicate groups with several workers, and holds the byte comparison and the
 * refusal texts they use. act_on_plan opens the scanned folder unless the caller holds it, then
 * lets each worker take the next group and run it through its own Runner, while the trash and its
 * lock are shared. Results land in one slot per group and are flattened once the threads are
 * joined. Refusals travel as std::error_code, some in a category of their own, until refusal_text
 * turns them into words.
 */
#include "frontend/act/dupe_actions.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "frontend/act/descend.h"
#include "frontend/act/dupe_work.h"

namespace hsc::app {
namespace dupe_work {
namespace {

class OthersCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "copies"; }
  std::string message(int code) const override {
    switch (static_cast<Others>(code)) {
      case Others::KeptGone: return "the kept copy is gone";
      case Others::KeptChanged: return "the kept copy changed";
      case Others::OnlyOtherGone: return "its only other copy is gone";
      case Others::OthersGone: return "its other copies are gone";
      case Others::OthersChanged: return "no other copy is as the search found it";
    }
    return "?";
  }
};

}  // namespace

const std::error_category& others_category() {
  // One instance for the whole program: error categories are compared by address, and refusal_text
  // tells these refusals from system errors that way.
  static const OthersCategory category;
  return category;
}

std::error_code refusal(Others why) { return {static_cast<int>(why), others_category()}; }

}  // namespace dupe_work

namespace {

constexpr std::size_t BLOCK = 1 << 20;

// Reads `want` bytes unless the file ends first.
std::error_code read_full(const Handle& file, std::uint64_t offset, char* buffer, std::size_t want,
                          std::size_t& got) {
  // A read may give fewer bytes than asked, so it goes on until the block is full. Success with
  // `got` below `want` therefore means that the file ended.
  got = 0;
  while (got < want) {
    std::size_t n = 0;
    if (std::error_code e = read_at(file, offset + got, buffer + got, want - got, n)) return e;
    if (n == 0) break;
    got += n;
  }
  return {};
}

// The order groups are shown in: the most space to give back first, then
// the larger files, then by the paths of the copies.
bool shown_before(const GroupOutcome& a, const GroupOutcome& b) {
  // Three copies of 100 bytes and two of 200 both give back 200, so the next test puts the pair of
  // larger files first. The subtraction is unsigned and needs at least one copy in the group.
  auto reclaimable = [](const PlanGroup& g) { return g.size * (g.copies.size() - 1); };
  if (reclaimable(a.group) != reclaimable(b.group)) return reclaimable(a.group) > reclaimable(b.group);
  if (a.group.size != b.group.size) return a.group.size > b.group.size;
  return std::lexicographical_compare(
      a.group.copies.begin(), a.group.copies.end(), b.group.copies.begin(), b.group.copies.end(),
      [](const PlanCopy& x, const PlanCopy& y) { return x.paths.front() < y.paths.front(); });
}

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
  // Each copy counts as equal until a block, a short read or a byte past the end clears its flag;
  // no flag is ever set again. After an error return the flags are unfinished and must not be
  // used.
  same.assign(copies.size(), true);
  // Kept for the thread's next call: fresh blocks would cost a page fault
  // every few kilobytes of every file compared.
  thread_local std::unique_ptr<char[]> kept_block, other_block;
  if (!kept_block) {
    kept_block = std::make_unique_for_overwrite<char[]>(BLOCK);
    other_block = std::make_unique_for_overwrite<char[]>(BLOCK);
  }
  char* const buffer = kept_block.get();
  char* const other = other_block.get();
  std::size_t alive = copies.size();
  // A size of 2,500,000 is read as two blocks of 1,048,576 and one of 402,848. Once every copy has
  // differed, the rest of the kept file is not read.
  for (std::uint64_t offset = 0; offset < size && alive > 0;) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, size - offset));
    std::size_t got = 0;
    if (std::error_code e = read_full(kept, offset, buffer, want, got)) return e;
    if (got != want) {
      // The kept file is shorter than it was: none can be called equal.
      std::fill(same.begin(), same.end(), false);
      return {};
    }
    for (std::size_t k = 0; k < copies.size(); ++k) {
      if (!same[k]) continue;
      std::size_t read = 0;
      if (std::error_code e = read_full(*copies[k], offset, other, want, read)) return e;
      // The length is tested first: after a short read the tail of `other` does not hold this
      // block's bytes.
      if (read != want || std::memcmp(buffer, other, want) != 0) {
        same[k] = false;
        --alive;
      }
    }
    offset += want;
  }
  // Nothing past the end either.
  char extra;
  std::size_t got = 0;
  // Asking for one byte at `size` finds a file that has grown. For a size of 0 the loop above does
  // not run, and this is the only check.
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
  if (error.category() == dupe_work::others_category()) return error.message();
  if (error == dupe_work::CHANGED) return "changed since the search";
  if (error == dupe_work::DIFFERS) return "changed since the search: its bytes differ from the kept copy's";
  if (error == std::errc::not_a_directory) return "changed since the search: a folder on its way is not a folder";
  if (error == std::errc::invalid_argument) return "not a regular file below the folder";
  if (error == std::errc::cross_device_link) {
    // The same error means another thing for the trash, which needs no kept copy on the volume,
    // only a place to move the file to.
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
  ScanRoot opened;
  if (setup.root == nullptr) {
    if (std::error_code e = open_scan_root(setup.folder, opened)) {
      error = "cannot open " + setup.folder + ": " + e.message();
      return {};
    }
  }
  const ScanRoot& root = setup.root != nullptr ? *setup.root : opened;
  // Sized before the threads start, so each worker writes only the slot of the group it took,
  // without a lock, and the plan's order survives whichever group finishes first.
  std::vector<std::vector<GroupOutcome>> outcomes(plan.size());
  std::mutex trash_lock;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    dupe_work::Runner runner{setup, root, trash, trash_lock};
    // The atomic increment hands each index to one worker only; a worker stops at the first index
    // past the plan.
    for (std::size_t g; (g = next++) < plan.size();) {
      if (setup.split) {
        outcomes[g] = runner.run_split(plan[g]);
      } else {
        outcomes[g].push_back(runner.run_kept(plan[g]));
      }
    }
  };
  // With 8 workers and 3 groups this gives 3: two threads and the calling one. An empty plan still
  // gives 1, whose loop ends at once.
  unsigned workers = std::max(1u, std::min<unsigned>(setup.workers, static_cast<unsigned>(plan.size())));
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  std::vector<GroupOutcome> all;
  for (std::vector<GroupOutcome>& g : outcomes) {
    for (GroupOutcome& o : g) all.push_back(std::move(o));
  }
  if (setup.split) std::stable_sort(all.begin(), all.end(), shown_before);
  return all;
}

}  // namespace hsc::app
