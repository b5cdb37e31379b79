/*
 * Runs the search for duplicate files on a thread of its own and keeps its result in step with
 * what is later done to the files. The plan as searched is kept unchanged beside a record of
 * changes; whenever a name goes, returns or is joined, the shown plan and report are worked out
 * afresh from both. The job and the callers share these members under mutex_, and a new serial
 * marks each new result.
 */
#include <memory>

#include "frontend/window/stoppable_children.h"
#include "frontend/window/window_state.h"

namespace hsc::app {

std::string WindowState::start_dupes() {
  std::string folder;
  ScanExclusions exclusions;
  std::uint64_t device = 0;
  {
    // One lock gives a folder, exclusions and device of the same scan. The checks below call
    // scan(), which locks mutex_ itself, so they must stay outside this block.
    std::lock_guard lock(mutex_);
    folder = scan_.folder;
    exclusions = scan_.exclusions;
    if (scan_.binding) device = scan_.binding->root.facts.device;
  }
  if (folder.empty()) return "scan a folder first";
  if (scan().state == JobState::Running) return "wait for the scan to finish";
  if (!scan().tree) return "the last scan did not finish: scan again first";
  // Must run without mutex_, since a finishing search takes it. It also joins a finished thread:
  // assigning over a joinable std::thread would terminate the program.
  end_job(dupes_job_);
  {
    std::lock_guard lock(mutex_);
    reset_dupes();
    dupes_.state = JobState::Running;
    dupes_.serial = ++searches_;
    dupes_.folder = folder;
  }
  dupes_job_.thread = std::thread([this, folder, exclusions, device] { run_dupes(folder, exclusions, device); });
  return {};
}

void WindowState::run_dupes(const std::string& folder, const ScanExclusions& exclusions, std::uint64_t device) {
  DupeOptions options;
  options.folder = folder;
  options.path_prefix = options_.path_prefix ? options_.path_prefix(folder) : folder + "/";
  options.hashers = options_.hashers;
  // What the scan left out is left out of its duplicates too.
  options.exclusions = Exclusions(exclusions.patterns);
  // The device is passed on only if the scan itself kept to one file system.
  if (exclusions.one_file_system) options.device = device;
  std::shared_ptr<const DupesReport> report;
  std::shared_ptr<const std::vector<PlanGroup>> plan;
  std::string error;
  bool stopped = false;
  try {
    StoppableChildren children(options_.children(), dupes_job_.stop);
    // Progress arrives on the job's thread, hence the lock around each update.
    DupeResult result = find_dupes(children, options, [&](const DupeProgress& p) {
      std::lock_guard lock(mutex_);
      dupes_.progress = p;
    });
    error = result.error;
    if (error.empty()) {
      auto groups = std::make_shared<std::vector<PlanGroup>>(plan_groups(result, {}));
      measure_copies(*groups, options_.disk_size);
      report = std::make_shared<const DupesReport>(
          make_dupes_report(*groups, result.skipped, result.unreadable, folder, options.path_prefix));
      plan = std::move(groups);
    }
  } catch (const JobStopped&) {
    stopped = true;
  }
  std::lock_guard lock(mutex_);
  dupes_.state = stopped ? JobState::Stopped : error.empty() ? JobState::Done : JobState::Failed;
  dupes_.error = error;
  dupes_.report = std::move(report);
  dupes_.plan = plan;
  // Shares one plan with dupes_.plan at first. Later changes replace the shown plan, while this
  // one stays as the base they are applied to. After a stop or a failure both are null.
  searched_ = std::move(plan);
  searched_prefix_ = options.path_prefix;
}

void WindowState::reset_dupes() {
  dupes_ = DupesSnapshot{};
  searched_.reset();
  changes_ = CopyChanges{};
  searched_prefix_.clear();
}

// The caller holds mutex_ and has checked that searched_ and the report exist. Starting from the
// searched plan each time is what lets a removed name come back. The separator is the prefix's
// last character: "/data/" gives '/'.
void WindowState::dupes_changed() {
  char separator = searched_prefix_.empty() ? '/' : searched_prefix_.back();
  auto plan = std::make_shared<const std::vector<PlanGroup>>(plan_after(*searched_, changes_, separator));
  dupes_.report = std::make_shared<const DupesReport>(make_dupes_report(
      *plan, dupes_.report->skipped, dupes_.report->unreadable, dupes_.folder, searched_prefix_));
  dupes_.plan = std::move(plan);
  dupes_.serial = ++searches_;
}

void WindowState::dupes_names_gone(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  // Without a finished search there is nothing to adjust; while one runs, reset_dupes has already
  // cleared searched_.
  if (!searched_ || !dupes_.report || paths.empty()) return;
  changes_.gone.insert(paths.begin(), paths.end());
  dupes_changed();
}

void WindowState::dupes_names_back(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  if (!searched_ || !dupes_.report) return;
  std::size_t erased = 0;
  for (const std::string& path : paths) erased += changes_.gone.erase(path);
  // Names that were not recorded as gone change nothing, so the plan and its serial are left
  // alone.
  if (erased > 0) dupes_changed();
}

void WindowState::dupes_names_joined(const std::vector<std::string>& names, const std::string& kept) {
  std::lock_guard lock(mutex_);
  if (!searched_ || !dupes_.report || names.empty()) return;
  changes_.joined.push_back({names, kept});
  dupes_changed();
}

}  // namespace hsc::app
