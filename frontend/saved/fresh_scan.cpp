/*
 * Runs one agent process over a folder and feeds its output, line by line, to an EntryReader that
 * builds the tree. Each round waits for events, parses the complete lines, reports progress and
 * then looks for the end. A tree is returned only after a zero exit status and an output without
 * leftovers.
 */
#include "frontend/saved/fresh_scan.h"

#include "frontend/agent_client/records.h"

namespace hsc::app {

std::optional<HeldTree> scan_with_agent(ChildSet& children, const std::string& folder,
                                        const std::function<void(const ScanCounts&, std::uint64_t)>& progress,
                                        std::string& error) {
  // Empty exclusions add no agent arguments.
  return scan_with_agent(children, folder, ScanExclusions{}, progress, error);
}

std::optional<HeldTree> scan_with_agent(ChildSet& children, const std::string& folder,
                                        const ScanExclusions& exclusions,
                                        const std::function<void(const ScanCounts&, std::uint64_t)>& progress,
                                        std::string& error) {
  EntryReader reader;
  ChildId id;
  std::vector<std::string> args{"--agent", "entries", folder};
  append_agent_arguments(exclusions, args);
  if (std::error_code started = children.start(args, false, id)) {
    error = "cannot start the agent: " + started.message();
    return std::nullopt;
  }
  while (true) {
    bool waited = children.wait(-1);
    LineSplitter().take(children.output(id), [&](std::string_view line) { reader.take(line); });
    // A malformed record ends the scan at once, without waiting for the agent to end.
    if (!reader.error().empty()) {
      error = reader.error();
      return std::nullopt;
    }
    if (progress) progress(reader.counts(), reader.entries_read());
    if (children.ended(id)) {
      if (children.status(id) != 0) {
        error = children.errors(id);
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
        if (error.empty()) error = "the agent failed (status " + std::to_string(children.status(id)) + ")";
        return std::nullopt;
      }
      // Complete lines were taken above, so anything left is a last line without its newline.
      if (!children.output(id).empty()) {
        error = "the agent's output ended within a record";
        return std::nullopt;
      }
      std::optional<HeldTree> tree = reader.finish();
      if (!tree) error = reader.error();
      return tree;
    }
    // This is tested last, because wait() also returns false for a child that has already ended.
    if (!waited) {
      error = "the agent stopped answering";
      return std::nullopt;
    }
  }
}

}  // namespace hsc::app
