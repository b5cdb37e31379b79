// The children of one job of the window's state, ended as soon as the job
// is told to stop.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/agent_client/child_set.h"

namespace hsc::app {

// How long a job's wait may last before it looks at its stop flag.
inline constexpr int STOP_CHECK_MS = 100;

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

}  // namespace hsc::app
