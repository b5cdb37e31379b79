/*
 * Runs the window's scans on a thread of their own and publishes their progress and results as
 * snapshots under one mutex. A new scan first ends both jobs, then replaces the snapshot and
 * starts its thread; a rescan reads one folder, checks that it is the one seen before, and swaps
 * in a tree with that part replaced. The scan's serial ties node ids and late results to the scan
 * they came from. Starting or stopping a job joins its thread, so it must happen without the
 * mutex, which the job itself takes to publish.
 */
#include "frontend/window/window_state.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "frontend/agent_client/records.h"
#include "frontend/platform/system.h"
#include "frontend/act/descend.h"
#include "frontend/model/tree_splice.h"
#include "frontend/saved/fresh_scan.h"
#include "frontend/window/stoppable_children.h"

namespace hsc::app {
namespace {

constexpr std::size_t RECENT_KEPT = 8;

// The folders of a tree that could not be read, and the entries it left out.
void count_denied_and_excluded(const HeldTree& tree, std::uint64_t& denied, std::uint64_t& excluded) {
  // Both totals start again at zero, so a caller may pass counters that still hold an earlier
  // tree's figures, as run_rescan does.
  denied = excluded = 0;
  for (std::uint32_t i = 0; i < tree.count(); ++i) {
    const HeldTree::Node& n = tree.node(i);
    if (n.kind == NodeKind::Dir && (n.flags & NODE_DENIED) != 0) ++denied;
    if (n.kind == NodeKind::Excluded) ++excluded;
  }
}

}  // namespace

const char* job_state_name(JobState state) {
  switch (state) {
    case JobState::Idle: return "idle";
    case JobState::Running: return "running";
    case JobState::Done: return "done";
    case JobState::Failed: return "failed";
    case JobState::Stopped: return "stopped";
  }
  // Reached only by a value outside the enum, since the switch handles each named state.
  return "idle";
}

WindowState::WindowState(WindowOptions options) : options_(std::move(options)) {
  // Read from the member, because the parameter has just been moved from. The snapshot thus shows
  // the command line's exclusions before a first scan.
  scan_.exclusions = options_.exclusions;
}

// The job threads use this object, and destroying a std::thread that is still joinable ends the
// program, so both are joined first.
WindowState::~WindowState() { stop(); }

// The flag asks the job to stop, the join waits until it has, and only then is the flag cleared
// for the next job. Calling this with mutex_ held would deadlock, as the job needs that mutex to
// publish its end. With no thread to join it does nothing lasting.
void WindowState::end_job(Job& job) {
  job.stop = true;
  if (job.thread.joinable()) job.thread.join();
  job.stop = false;
}

void WindowState::stop() {
  end_job(scan_job_);
  end_job(dupes_job_);
}

// Leaves the stop flags alone, so each job runs to its own end.
void WindowState::wait_for_jobs() {
  if (scan_job_.thread.joinable()) scan_job_.thread.join();
  if (dupes_job_.thread.joinable()) dupes_job_.thread.join();
}

// Every check on the name comes before stop(), so a refused folder leaves the running scan and its
// results as they were. An empty text means the scan has started.
std::string WindowState::start_scan(const std::string& typed, const ScanExclusions& exclusions) {
  std::string folder = typed;
  if (folder.empty()) return "choose a folder to scan";
  // No system call can take such a name: it would be cut at the NUL.
  if (folder.find('\0') != std::string::npos) return "a folder's name cannot hold a NUL character";
  // Only a lone ~ or one followed by a separator is expanded: with a home of /home/u, "~/music"
  // becomes "/home/u/music", the separator coming from substr(1). A name such as "~music" stays an
  // ordinary relative path.
  if (folder == "~" || folder.starts_with("~/") || folder.starts_with("~\\")) {
    std::optional<std::string> home = environment_variable("HOME");
    if (!home || home->empty()) home = environment_variable("USERPROFILE");
    if (!home || home->empty()) return "~ stands for your home folder, but this system does not say where that is";
    folder = *home + folder.substr(1);
  }
  // Built from char8_t so that the bytes are read as UTF-8 on every platform, not in the system's
  // narrow encoding.
  std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
  // A relative path (from the command line or the page alike) starts at the
  // program's current folder, and the whole path is what is scanned and
  // shown. ".." is left to the system, which follows links to reach the
  // folder above; "." and doubled separators only go.
  if (!path.has_root_directory()) {
    bool up = std::any_of(path.begin(), path.end(), [](const std::filesystem::path& p) { return p == ".."; });
    std::error_code error;
    std::filesystem::path whole = std::filesystem::absolute(path, error);
    if (error) return "cannot tell where " + folder + " is: the current folder is unknown (" + error.message() + ")";
    whole = whole.lexically_normal();
    // A typed "music/" still ends in a separator here, and parent_path drops it. A bare root has
    // no relative part and keeps its separator.
    if (!whole.has_filename() && whole.has_relative_path()) whole = whole.parent_path();
    std::u8string text = whole.u8string();
    folder.assign(text.begin(), text.end());
    if (up) {
      std::string resolved = resolved_folder(folder);
      if (!resolved.empty()) folder = resolved;
    }
    path = std::filesystem::path(std::u8string(folder.begin(), folder.end()));
  }
  if (options_.is_folder && !options_.is_folder(folder)) {
    std::error_code error;
    // symlink_status does not follow the last link, so a link whose target is missing is told as
    // "not a folder", not as missing.
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found) {
      return folder + " does not exist";
    }
    return folder + " is not a folder";
  }
  // Outside the lock, and before the thread is assigned below: assigning over a joinable
  // std::thread ends the program.
  stop();
  // Held from before the scan starts, so that what the scan read is what
  // actions reach, and anything stamped later is known to be new.
  auto binding = std::make_shared<ScanBinding>();
  std::string bind_error;
  // A failed binding does not refuse the scan. It runs unbound, with the reason kept in the
  // snapshot; run_scan then skips its check of the folder and start_rescan refuses.
  if (std::error_code e = bind_scan(folder, *binding)) {
    bind_error = e.message();
    binding.reset();
  }
  {
    std::lock_guard lock(mutex_);
    // A search of the last scan no longer applies: it goes, and one that was
    // running is told as stopped.
    bool search_stopped = dupes_.state == JobState::Stopped && !dupes_.report;
    std::string searched = dupes_.folder;
    // Taken before the snapshot is reset, which would set the serial back to zero.
    std::uint64_t serial = scan_.serial + 1;
    scan_ = ScanSnapshot{};
    scan_.state = JobState::Running;
    scan_.serial = serial;
    scan_.folder = folder;
    scan_.started = std::chrono::steady_clock::now();
    scan_.binding = binding;
    scan_.bind_error = bind_error;
    scan_.exclusions = exclusions;
    reset_dupes();
    // The counter lives outside the snapshot, so a reset never makes a search number come round
    // again.
    dupes_.serial = ++searches_;
    if (search_stopped) {
      dupes_.state = JobState::Stopped;
      dupes_.folder = searched;
    }
    // Removed first so that a folder appears once: with A, B, C kept, scanning C gives C, A, B.
    // Beyond eight, the oldest falls off the end.
    std::erase(recent_, folder);
    recent_.insert(recent_.begin(), folder);
    if (recent_.size() > RECENT_KEPT) recent_.resize(RECENT_KEPT);
  }
  // The thread gets its own copies, since the caller's strings may be gone before it ends.
  scan_job_.thread = std::thread([this, folder, exclusions, binding] { run_scan(folder, exclusions, binding); });
  return {};
}

std::optional<HeldTree> WindowState::scan_in_job(const std::string& folder, const ScanExclusions& exclusions,
                                                 std::string& error) {
  // Ties the children to the scan job's stop flag; a stop comes out of the scan as JobStopped,
  // which the callers catch.
  StoppableChildren children(options_.children(), scan_job_.stop);
  return scan_with_agent(children, folder, exclusions, [&](const ScanCounts& counts, std::uint64_t entries) {
    std::lock_guard lock(mutex_);
    // A part scanned again keeps the way the whole scan went.
    std::string way = counts.way.empty() ? std::move(scan_.counts.way) : counts.way;
    // Replaces all the counts, which is why the earlier way is moved out just above.
    scan_.counts = counts;
    scan_.counts.way = std::move(way);
    scan_.nodes_read = entries;
  }, error);
}

void WindowState::run_scan(const std::string& folder, const ScanExclusions& exclusions,
                           std::shared_ptr<const ScanBinding> binding) {
  std::optional<HeldTree> read;
  std::string error;
  bool stopped = false;
  try {
    read = scan_in_job(folder, exclusions, error);
  } catch (const JobStopped&) {
    // Has to be caught here, because an exception that leaves a thread's function ends the
    // program.
    stopped = true;
  }
  // The folder read must be the one held: one swapped meanwhile (or a
  // folder above it) gave a tree of something else.
  if (!stopped && error.empty() && binding) {
    if (std::string why = check_scanned_folder(*binding); !why.empty()) error = why;
  }
  std::shared_ptr<const HeldTree> tree;
  std::uint64_t denied = 0, excluded = 0;
  // Saved as it was read, once it is shown: actions may change the tree
  // shown, never the copy.
  std::optional<HeldTree> to_save;
  if (!stopped && error.empty()) {
    tree = std::make_shared<HeldTree>(std::move(*read));
    // Walks every node, so it is done before the lock is taken and holds up no reader of the
    // snapshots.
    count_denied_and_excluded(*tree, denied, excluded);
    if (options_.save_scan) to_save = *tree;
  }
  std::uint64_t serial;
  {
    // State, totals and tree change under one lock, so a reader sees either a running scan or the
    // whole outcome.
    std::lock_guard lock(mutex_);
    serial = scan_.serial;
    scan_.denied = denied;
    scan_.excluded = excluded;
    // A stop wins over an error. In both cases the tree stays null.
    scan_.state = stopped ? JobState::Stopped : error.empty() ? JobState::Done : JobState::Failed;
    scan_.ended = std::chrono::steady_clock::now();
    scan_.error = error;
    scan_.tree = std::move(tree);
    scan_.saving = to_save.has_value();
  }
  if (!to_save) {
    return_free_memory();
    return;
  }
  // Runs without the lock, so the finished scan can be read meanwhile. The stop flag is not passed
  // on, so end_job waits for a save under way.
  SaveOutcome saved = options_.save_scan(folder, *to_save);
  // The copy goes first, so that its memory is among what is given back.
  to_save.reset();
  return_free_memory();
  std::lock_guard lock(mutex_);
  if (scan_.serial != serial) return;
  scan_.saving = false;
  scan_.store_folder = saved.store_folder;
  scan_.saved_as = saved.saved_as;
  scan_.save_error = saved.error;
}

std::string WindowState::start_rescan(std::uint64_t id, std::uint64_t serial) {
  std::shared_ptr<const HeldTree> tree;
  std::shared_ptr<const ScanBinding> binding;
  std::string folder;
  ScanExclusions exclusions;
  {
    std::lock_guard lock(mutex_);
    if (scan_.state == JobState::Running) return "wait for the scan to finish";
    if (!scan_.tree) return "scan a folder first";
    if (serial != scan_.serial) return "the scan changed; look again";
    if (scan_.read_only) return "a scan read from a file cannot be scanned again in part: scan its folder";
    if (!scan_.binding) return "the scanned folder could not be held open when the scan started; scan it again";
    // The shared pointers keep this tree and binding alive for the rescan even if the snapshot
    // moves on.
    tree = scan_.tree;
    binding = scan_.binding;
    folder = scan_.folder;
    exclusions = scan_.exclusions;
  }
  // Compared at 64 bits before it is narrowed: 4294967297 would otherwise wrap to node 1.
  if (id >= tree->count() || tree->node(static_cast<std::uint32_t>(id)).kind != NodeKind::Dir) {
    return "only a folder of the scan can be scanned again";
  }
  auto node = static_cast<std::uint32_t>(id);
  // Node 0 is the scanned folder itself, so this becomes a whole new scan with a new binding.
  if (node == 0) return start_scan(folder, exclusions);
  std::vector<std::uint32_t> chain = tree->ancestors(node);
  std::vector<std::string> names;
  // Starts at 1 to leave out the root, so names holds the path below it, for example "docs",
  // "sub". It cannot be empty here, which run_rescan relies on when it takes the last name.
  for (std::size_t k = 1; k < chain.size(); ++k) {
    if ((tree->node(chain[k]).flags & NODE_GONE) != 0) return "it is no longer there";
    names.emplace_back(tree->name(chain[k]));
  }
  // The state may be Done while the scan's thread is still saving, so it is joined before the
  // thread is used again.
  end_job(scan_job_);
  {
    std::lock_guard lock(mutex_);
    // Checked a second time because the lock was let go since the first.
    if (serial != scan_.serial) return "the scan changed; look again";
    scan_.state = JobState::Running;
    scan_.started = std::chrono::steady_clock::now();
    scan_.rescanning = folder;
    for (const std::string& n : names) {
      // A root such as "/" already ends in a separator and gets no second one.
      if (scan_.rescanning.back() != path_separator()) scan_.rescanning.push_back(path_separator());
      scan_.rescanning += n;
    }
    scan_.rescan_error.clear();
  }
  // Its patterns match as they did in the whole scan.
  exclusions.base.clear();
  // The names "docs" and "sub" give the base "docs/sub", with "/" on every platform.
  for (const std::string& n : names) exclusions.base += (exclusions.base.empty() ? "" : "/") + n;
  scan_job_.thread = std::thread([this, node, names, tree, binding, serial, exclusions] {
    run_rescan(node, names, tree, binding, serial, exclusions);
  });
  return {};
}

void WindowState::run_rescan(std::uint32_t node, std::vector<std::string> names, std::shared_ptr<const HeldTree> tree,
                             std::shared_ptr<const ScanBinding> binding, std::uint64_t serial,
                             const ScanExclusions& exclusions) {
  const HeldTree::Node& seen = tree->node(node);
  const char sep = path_separator();
  std::string path = binding->root.absolute;
  for (const std::string& n : names) {
    if (path.empty() || path.back() != sep) path.push_back(sep);
    path += n;
  }
  // The folder must be the very one the scan saw, reached one name at a
  // time from the folder held, before it is read and after.
  auto replaced = [&](std::uint64_t device, std::uint64_t file_id) {
    // A file_id of 0 leaves nothing to compare, so the folder then passes.
    return seen.file_id != 0 && (device != tree->device() || file_id != seen.file_id);
  };
  std::string error = check_scanned_folder(*binding);
  if (error.empty()) {
    Handle parent;
    EntryFacts facts;
    std::error_code e = open_parent(binding->root.folder, binding->root.facts.device, names, parent);
    if (!e) e = entry_facts(parent, names.back(), facts);
    if (e) {
      error = e.message();
    } else if (facts.kind != EntryKind::Folder || replaced(facts.device, facts.file_id)) {
      error = "it was replaced since the scan; scan the whole folder again";
    }
  }
  std::optional<HeldTree> fresh;
  bool stopped = false;
  if (error.empty()) {
    try {
      fresh = scan_in_job(path, exclusions, error);
    } catch (const JobStopped&) {
      stopped = true;
    }
  }
  // The agent was given a path, which may lead elsewhere by the time it is read, so the root of
  // what it read is compared too.
  if (fresh && replaced(fresh->device(), fresh->node(0).file_id)) {
    error = "it was replaced while it was scanned again; scan the whole folder again";
  }
  std::optional<HeldTree> spliced;
  if (fresh && error.empty() && !stopped) spliced = splice_subtree(*tree, node, *fresh, error);
  std::lock_guard lock(mutex_);
  if (scan_.serial != serial) return;  // another scan took its place meanwhile
  scan_.state = JobState::Done;
  scan_.ended = std::chrono::steady_clock::now();
  scan_.rescanning.clear();
  if (!spliced) {
    scan_.rescan_error = stopped ? "stopped" : error;
    // Progress of the failed attempt has overwritten these figures. They are taken again from the
    // tree still shown, and the state returns to Done, with only rescan_error telling of the
    // failure.
    scan_.counts.files = scan_.tree->node(0).files;
    scan_.counts.bytes = scan_.tree->node(0).size;
    scan_.nodes_read = scan_.tree->count();
    return;
  }
  auto done = std::make_shared<const HeldTree>(std::move(*spliced));
  count_denied_and_excluded(*done, scan_.denied, scan_.excluded);
  scan_.counts.files = done->node(0).files;
  scan_.counts.bytes = done->node(0).size;
  scan_.nodes_read = done->count();
  scan_.tree = std::move(done);
  // Ids held by a page belong to the old tree; with the new serial, start_rescan refuses them.
  scan_.serial = serial + 1;
}

void WindowState::show_read_only(std::shared_ptr<const HeldTree> tree, const std::string& folder,
                                 const std::string& source) {
  stop();
  std::lock_guard lock(mutex_);
  std::uint64_t serial = scan_.serial + 1;
  scan_ = ScanSnapshot{};
  scan_.serial = serial;
  scan_.state = JobState::Done;
  scan_.folder = folder;
  scan_.counts.files = tree->node(0).files;
  // The totals are read before the tree is moved into the snapshot below.
  scan_.counts.bytes = tree->node(0).size;
  scan_.nodes_read = tree->count();
  count_denied_and_excluded(*tree, scan_.denied, scan_.excluded);
  scan_.tree = std::move(tree);
  scan_.read_only = true;
  scan_.source = source;
  scan_.store_folder = folder;
  reset_dupes();
  dupes_.serial = ++searches_;
}

// Refuses while a folder is scanned again, because run_rescan reads the same tree on its own
// thread without the lock.
bool WindowState::edit_tree(const std::function<void(HeldTree&)>& edit) {
  std::shared_ptr<const HeldTree> tree;
  {
    std::lock_guard lock(mutex_);
    // A scan read from a file is never changed.
    if (!scan_.read_only && scan_.rescanning.empty()) tree = scan_.tree;
  }
  if (!tree) return false;
  // Made without const in run_scan; held const so that readers cannot
  // change it by mistake.
  edit(const_cast<HeldTree&>(*tree));
  return true;
}

// Gives a copy whose shared pointers keep the tree and binding alive after a later scan replaces
// them.
ScanSnapshot WindowState::scan() const {
  std::lock_guard lock(mutex_);
  return scan_;
}

DupesSnapshot WindowState::dupes() const {
  std::lock_guard lock(mutex_);
  return dupes_;
}

std::vector<std::string> WindowState::recent() const {
  std::lock_guard lock(mutex_);
  return recent_;
}

}  // namespace hsc::app
