#include "frontend/window/window_state.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "frontend/agent_client/records.h"
#include "frontend/platform/system.h"
#include "frontend/saved/fresh_scan.h"

namespace hsc::app {
namespace {

constexpr std::size_t RECENT_KEPT = 8;
// How long a job's wait may last before it looks at its stop flag.
constexpr int STOP_CHECK_MS = 100;

struct JobStopped {};

// The children of one job, ended as soon as the job is told to stop: every
// wait is cut into short slices, and a stop found between them unwinds the
// job; the set's destructor then ends its children.
class StoppableChildren final : public ChildSet {
 public:
  StoppableChildren(std::unique_ptr<ChildSet> inner, const std::atomic<bool>& stop)
      : inner_(std::move(inner)), stop_(stop) {}
  std::error_code start(const std::vector<std::string>& args, bool input, ChildId& id) override {
    if (stop_) throw JobStopped();
    return inner_->start(args, input, id);
  }
  void send(ChildId id, std::string_view bytes) override { inner_->send(id, bytes); }
  void close_input(ChildId id) override { inner_->close_input(id); }
  bool wait(int timeout_ms) override {
    if (stop_) throw JobStopped();
    return inner_->wait(timeout_ms < 0 || timeout_ms > STOP_CHECK_MS ? STOP_CHECK_MS : timeout_ms);
  }
  std::string& output(ChildId id) override { return inner_->output(id); }
  const std::string& errors(ChildId id) const override { return inner_->errors(id); }
  bool ended(ChildId id) const override { return inner_->ended(id); }
  int status(ChildId id) const override { return inner_->status(id); }

 private:
  std::unique_ptr<ChildSet> inner_;
  const std::atomic<bool>& stop_;
};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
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
  return "idle";
}

WindowState::WindowState(WindowOptions options) : options_(std::move(options)) {}

WindowState::~WindowState() { stop(); }

void WindowState::end_job(Job& job) {
  job.stop = true;
  if (job.thread.joinable()) job.thread.join();
  job.stop = false;
}

void WindowState::stop() {
  end_job(scan_job_);
  end_job(dupes_job_);
}

void WindowState::wait_for_jobs() {
  if (scan_job_.thread.joinable()) scan_job_.thread.join();
  if (dupes_job_.thread.joinable()) dupes_job_.thread.join();
}

std::string WindowState::start_scan(const std::string& typed) {
  std::string folder = typed;
  if (folder.empty()) return "choose a folder to scan";
  // No system call can take such a name: it would be cut at the NUL.
  if (folder.find('\0') != std::string::npos) return "a folder's name cannot hold a NUL character";
  if (folder == "~" || folder.starts_with("~/") || folder.starts_with("~\\")) {
    std::optional<std::string> home = environment_variable("HOME");
    if (!home || home->empty()) home = environment_variable("USERPROFILE");
    if (!home || home->empty()) return "~ stands for your home folder, but this system does not say where that is";
    folder = *home + folder.substr(1);
  }
  std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
  // A path from a root (/home, C:\Users, \\server\share, or \Users on the
  // current drive) is the user's; one relative to a working folder the user
  // cannot see is not.
  if (!path.has_root_directory()) {
    return folder + " is not a full path: start it at the root (such as /home) or with ~ for your home folder";
  }
  if (options_.is_folder && !options_.is_folder(folder)) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found) {
      return folder + " does not exist";
    }
    return folder + " is not a folder";
  }
  stop();
  // Held from before the scan starts, so that what the scan read is what
  // actions reach, and anything stamped later is known to be new.
  auto binding = std::make_shared<ScanBinding>();
  std::string bind_error;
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
    std::uint64_t serial = scan_.serial + 1;
    scan_ = ScanSnapshot{};
    scan_.state = JobState::Running;
    scan_.serial = serial;
    scan_.folder = folder;
    scan_.started = std::chrono::steady_clock::now();
    scan_.binding = binding;
    scan_.bind_error = bind_error;
    dupes_ = DupesSnapshot{};
    dupes_.serial = ++searches_;
    if (search_stopped) {
      dupes_.state = JobState::Stopped;
      dupes_.folder = searched;
    }
    std::erase(recent_, folder);
    recent_.insert(recent_.begin(), folder);
    if (recent_.size() > RECENT_KEPT) recent_.resize(RECENT_KEPT);
  }
  scan_job_.thread = std::thread([this, folder, binding] { run_scan(folder, binding); });
  return {};
}

std::string WindowState::start_dupes() {
  std::string folder;
  {
    std::lock_guard lock(mutex_);
    folder = scan_.folder;
  }
  if (folder.empty()) return "scan a folder first";
  if (scan().state == JobState::Running) return "wait for the scan to finish";
  if (!scan().tree) return "the last scan did not finish: scan again first";
  end_job(dupes_job_);
  {
    std::lock_guard lock(mutex_);
    dupes_ = DupesSnapshot{};
    dupes_.state = JobState::Running;
    dupes_.serial = ++searches_;
    dupes_.folder = folder;
  }
  dupes_job_.thread = std::thread([this, folder] { run_dupes(folder); });
  return {};
}

void WindowState::run_scan(const std::string& folder, std::shared_ptr<const ScanBinding> binding) {
  std::optional<HeldTree> read;
  std::string error;
  bool stopped = false;
  try {
    StoppableChildren children(options_.children(), scan_job_.stop);
    read = scan_with_agent(children, folder, [&](const ScanCounts& counts, std::uint64_t entries) {
      std::lock_guard lock(mutex_);
      scan_.counts = counts;
      scan_.nodes_read = entries;
    }, error);
  } catch (const JobStopped&) {
    stopped = true;
  }
  // The folder read must be the one held: one swapped meanwhile (or a
  // folder above it) gave a tree of something else.
  if (!stopped && error.empty() && binding) {
    if (std::string why = check_scanned_folder(*binding); !why.empty()) error = why;
  }
  std::shared_ptr<const HeldTree> tree;
  std::uint64_t denied = 0;
  SaveOutcome saved;
  if (!stopped && error.empty()) {
    tree = std::make_shared<HeldTree>(std::move(*read));
    for (std::uint32_t i = 0; i < tree->count(); ++i) {
      if (tree->node(i).kind == NodeKind::Dir && (tree->node(i).flags & NODE_DENIED) != 0) ++denied;
    }
    // Saved before it is shown: once shown, actions may change the tree.
    if (options_.save_scan) saved = options_.save_scan(folder, *tree);
  }
  std::lock_guard lock(mutex_);
  scan_.denied = denied;
  scan_.state = stopped ? JobState::Stopped : error.empty() ? JobState::Done : JobState::Failed;
  scan_.ended = std::chrono::steady_clock::now();
  scan_.error = error;
  scan_.tree = std::move(tree);
  scan_.store_folder = saved.store_folder;
  scan_.saved_as = saved.saved_as;
  scan_.save_error = saved.error;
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
  scan_.counts.bytes = tree->node(0).size;
  scan_.nodes_read = tree->count();
  scan_.tree = std::move(tree);
  scan_.read_only = true;
  scan_.source = source;
  scan_.store_folder = folder;
  dupes_ = DupesSnapshot{};
  dupes_.serial = ++searches_;
}

void WindowState::run_dupes(const std::string& folder) {
  DupeOptions options;
  options.folder = folder;
  options.path_prefix = options_.path_prefix ? options_.path_prefix(folder) : folder + "/";
  options.hashers = options_.hashers;
  std::shared_ptr<const DupesReport> report;
  std::shared_ptr<const std::vector<PlanGroup>> plan;
  std::string error;
  bool stopped = false;
  try {
    StoppableChildren children(options_.children(), dupes_job_.stop);
    DupeResult result = find_dupes(children, options, [&](const DupeProgress& p) {
      std::lock_guard lock(mutex_);
      dupes_.progress = p;
    });
    error = result.error;
    if (error.empty()) {
      plan = std::make_shared<const std::vector<PlanGroup>>(plan_groups(result, {}));
      report = std::make_shared<const DupesReport>(
          make_dupes_report(result, *plan, folder, options.path_prefix, options_.disk_size));
    }
  } catch (const JobStopped&) {
    stopped = true;
  }
  std::lock_guard lock(mutex_);
  dupes_.state = stopped ? JobState::Stopped : error.empty() ? JobState::Done : JobState::Failed;
  dupes_.error = error;
  dupes_.report = std::move(report);
  dupes_.plan = std::move(plan);
}

bool WindowState::edit_tree(const std::function<void(HeldTree&)>& edit) {
  std::shared_ptr<const HeldTree> tree;
  {
    std::lock_guard lock(mutex_);
    // A scan read from a file is never changed.
    if (!scan_.read_only) tree = scan_.tree;
  }
  if (!tree) return false;
  // Made without const in run_scan; held const so that readers cannot
  // change it by mistake.
  edit(const_cast<HeldTree&>(*tree));
  return true;
}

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
