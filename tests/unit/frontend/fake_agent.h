// An agent in memory for the engine's tests: dupes-list children replay a
// fixed record stream, dupes-hash children answer requests from a table of
// file contents, as the real agent would read them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frontend/agent_client/child_set.h"

namespace hsc::app::test {

struct FakeAgent final : ChildSet {
  // dupes-list: its whole output, its errors and its exit status.
  std::string list_output;
  std::string list_errors;
  int list_status = 0;
  // Files the hashers can read, by path.
  std::map<std::string, std::string> files;
  // After this many replies in all, the hasher about to answer dies.
  std::size_t replies_before_death = SIZE_MAX;
  // Output is handed over in pieces of this many bytes.
  std::size_t piece = 5;

  // What the engine did.
  std::vector<std::vector<std::string>> started;
  std::vector<std::string> requests;  // every request line, as written
  std::size_t most_in_flight = 0;     // the most requests one child held unanswered

  std::error_code start(const std::vector<std::string>& args, bool input, ChildId& id) override;
  void send(ChildId id, std::string_view bytes) override;
  void close_input(ChildId id) override;
  bool wait(int timeout_ms) override;
  std::string& output(ChildId id) override { return children_[id].taken; }
  const std::string& errors(ChildId id) const override { return children_[id].errors; }
  bool ended(ChildId id) const override { return children_[id].ended; }
  int status(ChildId id) const override { return children_[id].status; }

 private:
  struct Child {
    bool hasher = false;
    std::string input;     // sent, not yet answered
    bool input_closed = false;
    std::string pending;   // output not yet handed over
    std::string taken;     // output handed over
    std::string errors;
    bool ended = false;
    int status = -1;
    int exit_status = 0;   // once `pending` is all handed over
    bool exiting = false;
  };
  std::string reply(const std::string& line);
  std::vector<Child> children_;
  std::size_t replies_ = 0;
};

// An F record line; `path` is escaped here.
std::string file_record(std::uint64_t size, std::uint64_t device, std::uint64_t file_id, const std::string& path);

}  // namespace hsc::app::test
