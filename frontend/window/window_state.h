// What the window's server holds between requests: the scan of one folder,
// the duplicate search on it, and the folders used last. Each job runs the
// agent on a thread of its own; the server's thread only reads snapshots.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontend/act/scan_binding.h"
#include "frontend/agent_client/child_set.h"
#include "frontend/dupes/dupe_engine.h"
#include "frontend/dupes/keep_plan.h"
#include "frontend/window/dupes_report.h"
#include "frontend/model/entry_reader.h"
#include "frontend/model/held_tree.h"
#include "frontend/saved/scan_exclusions.h"

namespace hsc::app {

// Makes the children of one job: the real agent, or one in memory.
using ChildFactory = std::function<std::unique_ptr<ChildSet>()>;

enum class JobState { Idle, Running, Done, Failed, Stopped };
const char* job_state_name(JobState state);

struct ScanSnapshot {
  JobState state = JobState::Idle;
  std::uint64_t serial = 0;  // counts the scans started, so a page can tell one from the next
  std::string folder;
  std::chrono::steady_clock::time_point started{}, ended{};
  ScanCounts counts;
  std::uint64_t nodes_read = 0;
  std::uint64_t denied = 0;  // folders that could not be read, once done
  std::uint64_t excluded = 0;  // entries left out by the exclusions, once done
  ScanExclusions exclusions;   // what this scan leaves out
  std::string error;
  std::shared_ptr<const HeldTree> tree;  // once done
  // The scanned folder held open from the scan's start, and that moment:
  // what every action on this scan is bound to. None when the folder could
  // not be opened (`bind_error` says why) or the scan was read from a file.
  std::shared_ptr<const ScanBinding> binding;
  std::string bind_error;
  // A scan read from a file: nothing on it is acted on, since its paths
  // were not seen here and now.
  bool read_only = false;
  std::string source;        // the file it was read from
  std::string store_folder;  // the folder as the saved scans name it
  std::string saved_as;      // the saved scan's file name, once saved
  std::string save_error;
  bool saving = false;       // shown, and being saved
  // A folder of the scan being scanned again (its path), while that runs;
  // the tree stays shown meanwhile.
  std::string rescanning;
  std::string rescan_error;  // why the last one put nothing in place
};

// What saving a finished scan gave.
struct SaveOutcome {
  std::string store_folder;
  std::string saved_as;
  std::string error;
};

struct DupesSnapshot {
  JobState state = JobState::Idle;
  std::uint64_t serial = 0;  // counts the searches started
  std::string folder;
  DupeProgress progress;
  std::string error;
  std::shared_ptr<const DupesReport> report;  // once done
  // The report's groups with every name and fact of each copy, the order
  // the same: what acting on duplicates needs.
  std::shared_ptr<const std::vector<PlanGroup>> plan;
};

struct WindowOptions {
  ChildFactory children;
  std::function<bool(const std::string&)> is_folder;
  std::string (*path_prefix)(const std::string& folder) = nullptr;  // the agent's paths' prefix
  unsigned hashers = 1;
  DiskSize disk_size;  // space on disk of a file; its size in bytes when unset
  // Saves every finished scan before it is shown; none when not set.
  std::function<SaveOutcome(const std::string& folder, const HeldTree& tree)> save_scan;
  // The folder of saved scans; empty when there is none.
  std::string store_folder;
  // What a scan leaves out until the page says otherwise: the command line's.
  ScanExclusions exclusions;
};

class WindowState {
 public:
  explicit WindowState(WindowOptions options);
  ~WindowState();  // stops both jobs and ends their agents
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  // Starts scanning `folder` (a relative path starts at the current folder;
  // "~" at its start stands for the home folder), leaving out what
  // `exclusions` name, ending a scan or search that runs; gives an error
  // text when the folder is not one. Its duplicate searches and the folders
  // of it scanned again leave out the same.
  std::string start_scan(const std::string& folder, const ScanExclusions& exclusions = {});
  // Scans folder `node` of the scan numbered `serial` again and puts what
  // it finds in its place, every total above it following; the scan's
  // serial moves on once it is in place, since the ids change. Gives an
  // error text when it may not start.
  std::string start_rescan(std::uint64_t node, std::uint64_t serial);
  // Starts the duplicate search on the folder of the last scan, once that
  // scan has finished.
  std::string start_dupes();
  // Ends whatever runs, and its agents.
  void stop();
  // Shows a scan read from `source`, read-only, as the finished scan of
  // `folder`.
  void show_read_only(std::shared_ptr<const HeldTree> tree, const std::string& folder, const std::string& source);
  const std::string& store_folder() const { return options_.store_folder; }

  ScanSnapshot scan() const;
  DupesSnapshot dupes() const;
  // The last folders scanned, the latest first.
  std::vector<std::string> recent() const;

  // What became of copies of the finished search, told by the actions that
  // changed them: the groups, the report and every total follow, as a new
  // search would find them, and the search's serial moves on, so that a
  // page acting on what it showed before is refused and reads it again.
  // Whole paths, as the search gives them: names (or folders) trashed or
  // deleted, names put back, names made links to the file named `kept`.
  void dupes_names_gone(const std::vector<std::string>& paths);
  void dupes_names_back(const std::vector<std::string>& paths);
  void dupes_names_joined(const std::vector<std::string>& names, const std::string& kept);

  // Changes the finished scan's tree in place; false when there is none.
  // Only the server's thread reads the tree, and this runs on it.
  bool edit_tree(const std::function<void(HeldTree&)>& edit);

  // Waits for the running jobs to end by themselves (for tests).
  void wait_for_jobs();

 private:
  struct Job {
    std::thread thread;
    std::atomic<bool> stop{false};
  };
  void end_job(Job& job);
  // Runs the agent's scan of `folder` on the scan job, its progress shown;
  // throws JobStopped when the job is stopped.
  std::optional<HeldTree> scan_in_job(const std::string& folder, const ScanExclusions& exclusions, std::string& error);
  void run_scan(const std::string& folder, const ScanExclusions& exclusions, std::shared_ptr<const ScanBinding> binding);
  void run_dupes(const std::string& folder, const ScanExclusions& exclusions, std::uint64_t device);
  void run_rescan(std::uint32_t node, std::vector<std::string> names, std::shared_ptr<const HeldTree> tree,
                  std::shared_ptr<const ScanBinding> binding, std::uint64_t serial, const ScanExclusions& exclusions);

  // A new search, or none: what the last one found goes.
  void reset_dupes();
  // The report again from the search's groups and the changes since.
  void dupes_changed();

  WindowOptions options_;
  mutable std::mutex mutex_;  // guards the snapshots and the recent folders
  ScanSnapshot scan_;
  DupesSnapshot dupes_;
  // The finished search's groups as it found them, and what actions did to
  // them since: what the shown report is made of.
  std::shared_ptr<const std::vector<PlanGroup>> searched_;
  CopyChanges changes_;
  std::string searched_prefix_;
  std::vector<std::string> recent_;
  std::uint64_t searches_ = 0;
  Job scan_job_, dupes_job_;
};

}  // namespace hsc::app
