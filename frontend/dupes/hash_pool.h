// Digest requests spread over several dupes-hash children, each fed in a
// pipeline: a few requests stay queued in every child so that none waits for
// us, and a child that finishes early takes the next request, so large files
// do not pile up behind one child.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frontend/agent_client/child_set.h"
#include "frontend/agent_client/records.h"
#include "frontend/dupes/candidates.h"

namespace hsc::app {

enum class HashMode : char { Partial = 'p', Full = 'f' };

// What became of one request.
struct HashReply {
  Digest digest;
  bool failed = false;  // an X reply: the file could not be read as listed
};

class HashPool {
 public:
  HashPool(ChildSet& children, std::vector<ChildId> workers);

  // Asks the digest of `mode` for every file, in this order, and fills
  // `replies` (one per file). Calls `progress(done)` as replies arrive.
  // Gives an error text when a child failed or broke the protocol.
  std::string digest(HashMode mode, const std::vector<std::uint32_t>& files, const CandidateList& candidates,
                     std::vector<HashReply>& replies, const std::function<void(std::size_t)>& progress);

  // Closes the children's input and waits for them to end.
  void finish();

 private:
  ChildSet& children_;
  std::vector<ChildId> workers_;
};

// Appends one request line. It ends with CR LF: the agent removes one CR
// before the LF, so a name's own last CR survives.
void append_request(std::string& out, HashMode mode, std::uint64_t size, std::string_view path);

}  // namespace hsc::app
