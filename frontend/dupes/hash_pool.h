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

// How many dupes-hash children may run, and how far ahead each is fed.
struct HashPlan {
  unsigned hashers = 1;
  std::size_t max_queued = 64;             // requests waiting in one child
  std::uint64_t max_queued_bytes = 8 << 20;  // what they cost, in bytes read
};

// The rule: on a local volume the work is CPU and the page cache, so one
// hasher per processor, each a few requests ahead, is enough. On a network
// or user-space volume every read waits for round trips, so four times the
// hashers, each four times as far ahead, to keep many reads outstanding.
HashPlan plan_hashing(unsigned processors, bool remote);

// The hashers that `files` requests call for: one per window of requests,
// at least one, at most the plan's. A small tree needs one.
unsigned hashers_for(const HashPlan& plan, std::size_t files);

class HashPool {
 public:
  HashPool(ChildSet& children, std::vector<ChildId> workers, const HashPlan& plan = {});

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
  HashPlan plan_;
};

// Appends one request line. It ends with CR LF: the agent removes one CR
// before the LF, so a name's own last CR survives.
void append_request(std::string& out, HashMode mode, std::uint64_t size, std::string_view path);

}  // namespace hsc::app
