/*
 * Sends digest requests to several child processes and pairs the replies with them by order alone:
 * a reply line belongs to the oldest request still waiting in the child that wrote it. digest
 * first fills each child's queue, then repeats waiting, reading replies and topping up until every
 * file has an answer or an error ends the run. The bounds in the plan decide when a queue is full.
 * finish comes last, because it closes the inputs that digest writes to.
 */
#include "frontend/dupes/hash_pool.h"

#include <algorithm>
#include <charconv>
#include <deque>

namespace hsc::app {
namespace {

// Bounds on what waits in one child on a local volume: enough that it never
// runs dry while we read its replies, few enough that the children share the
// work evenly.
constexpr std::size_t MAX_QUEUED = 64;
constexpr std::uint64_t MAX_QUEUED_BYTES = 8 << 20;
// On a remote one: more children, deeper queues.
constexpr unsigned REMOTE_FACTOR = 4;
// What opening a file costs, in bytes read.
constexpr std::uint64_t OPEN_COST = 16384;
// Files up to this size are read whole by a partial digest.
constexpr std::uint64_t PARTIAL_WHOLE = 131072;

// Charged when a request is queued and taken off again when its reply comes, so both calls must
// pass the same mode and size or queued_bytes drifts. A file of 1 MiB costs 16384 + 131072 =
// 147456 for a partial digest and 1064960 for a full one.
std::uint64_t cost(HashMode mode, std::uint64_t size) {
  return OPEN_COST + (mode == HashMode::Partial ? std::min(size, PARTIAL_WHOLE) : size);
}

std::string ended_text(const ChildSet& children, ChildId id) {
  std::string message = "the agent stopped answering (status " + std::to_string(children.status(id)) + ")";
  std::string_view errors = children.errors(id);
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.remove_suffix(1);
  if (!errors.empty()) message.append(": ").append(errors);
  return message;
}

}  // namespace

void append_request(std::string& out, HashMode mode, std::uint64_t size, std::string_view path) {
  out.push_back(static_cast<char>(mode));
  out.push_back('\t');
  // The largest 64-bit size has 20 digits, so the conversion always fits.
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, size).ptr;
  out.append(digits, end);
  out.push_back('\t');
  append_escaped(out, path);
  out.append("\r\n");
}

HashPlan plan_hashing(unsigned processors, bool remote) {
  HashPlan plan;
  unsigned factor = remote ? REMOTE_FACTOR : 1;
  // No processors counts as one. With 8 processors a remote plan has 32 hashers, each with up to
  // 256 requests or 32 MiB waiting.
  plan.hashers = std::max(1u, processors) * factor;
  plan.max_queued = MAX_QUEUED * factor;
  plan.max_queued_bytes = MAX_QUEUED_BYTES * factor;
  return plan;
}

unsigned hashers_for(const HashPlan& plan, std::size_t files) {
  // Rounds up, so max_queued must not be 0. With 64 per window, 64 files call for one hasher and
  // 65 for two; no files still give one through the clamp.
  std::size_t windows = (files + plan.max_queued - 1) / plan.max_queued;
  return static_cast<unsigned>(std::clamp<std::size_t>(windows, 1, std::max(1u, plan.hashers)));
}

HashPool::HashPool(ChildSet& children, std::vector<ChildId> workers, const HashPlan& plan)
    : children_(children), workers_(std::move(workers)), plan_(plan) {}

std::string HashPool::digest(HashMode mode, const std::vector<std::uint32_t>& files,
                             const CandidateList& candidates, std::vector<HashReply>& replies,
                             const std::function<void(std::size_t)>& progress) {
  replies.assign(files.size(), HashReply{});
  struct Worker {
    ChildId id;
    std::deque<std::uint32_t> waiting;  // positions in `files`, in request order
    std::uint64_t queued_bytes = 0;
  };
  std::vector<Worker> workers;
  for (ChildId id : workers_) workers.push_back({id, {}, 0});
  // All children draw from the one `next`, so files go out in order while replies may come in any
  // order across children; the stored positions put each reply in its place.
  std::size_t next = 0, done = 0;
  std::string request, path;
  auto feed = [&](Worker& w) {
    request.clear();
    while (next < files.size() && !children_.ended(w.id)) {
      std::uint64_t size = candidates.size(files[next]);
      std::uint64_t c = cost(mode, size);
      // An empty queue takes a request whatever it costs, or a file above the byte bound would
      // never be sent. With 8 MiB allowed, seven full digests of 1 MiB files wait and the eighth
      // would pass the bound.
      if (!w.waiting.empty() && (w.waiting.size() >= plan_.max_queued || w.queued_bytes + c > plan_.max_queued_bytes)) break;
      path.clear();
      candidates.append_path(path, files[next]);
      append_request(request, mode, size, path);
      w.waiting.push_back(static_cast<std::uint32_t>(next));
      w.queued_bytes += c;
      ++next;
    }
    if (!request.empty()) children_.send(w.id, request);
  };
  for (Worker& w : workers) feed(w);

  std::string error;
  while (done < files.size() && error.empty()) {
    if (!children_.wait(250)) {
      for (const Worker& w : workers) {
        if (children_.ended(w.id)) return ended_text(children_, w.id);
      }
      return "the agent stopped answering";
    }
    for (Worker& w : workers) {
      LineSplitter().take(children_.output(w.id), [&](std::string_view line) {
        if (!error.empty()) return;
        if (w.waiting.empty()) {
          error = "the agent answered a request it was not sent";
          return;
        }
        std::uint32_t at = w.waiting.front();
        w.waiting.pop_front();
        w.queued_bytes -= cost(mode, candidates.size(files[at]));
        HashReply& reply = replies[at];
        // A file that failed still counts as done; otherwise the loop would wait for it forever.
        if (line.starts_with("X\t")) {
          reply.failed = true;
        } else if (!line.starts_with("H\t") || !parse_digest(line.substr(2), reply.digest)) {
          error = "the agent gave a reply that is not a digest";
          return;
        }
        ++done;
      });
      if (!error.empty()) break;
      // Checked after the replies are read, so a child that answered everything before ending is
      // no error.
      if (children_.ended(w.id) && !w.waiting.empty()) return ended_text(children_, w.id);
      feed(w);
    }
    if (progress) progress(done);
  }
  return error;
}

void HashPool::finish() {
  for (ChildId id : workers_) children_.close_input(id);
  for (;;) {
    bool all = std::all_of(workers_.begin(), workers_.end(), [&](ChildId id) { return children_.ended(id); });
    if (all || !children_.wait(-1)) break;
  }
}

}  // namespace hsc::app
