#include "agent/agent_dupes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "agent/line_reader.h"
#include "agent/records.h"
#include "cli/number.h"
#include "cli/run_cli.h"
#include "dupes/hash.h"
#include "dupes/walk.h"
#include "platform/text.h"
#include "scan/scanner.h"
#include "thread_start.h"

namespace hsc {
namespace {

constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(300);

// The record stream of one walk, shared by the walkers, the progress thread
// and the main thread; each record is appended whole under the mutex.
struct SharedOutput {
  std::mutex mutex;
  RecordWriter writer;
};

void append_progress(RecordWriter& out, const WalkCounters& counters) {
  out.begin('P')
      .number(counters.files.load(std::memory_order_relaxed))
      .number(counters.bytes.load(std::memory_order_relaxed))
      .end();
}

}  // namespace

std::uint32_t agent_dupes_list(const platform::NativePath& path, std::uint64_t min_size) {
  if (!is_folder(path)) {
    platform::write_stderr(platform::to_text(path) + " is not a folder\n");
    return 1;
  }
  SharedOutput output;
  WalkCounters counters;

  // Progress every 300 ms until the walk is over; it wakes at once then.
  std::mutex finish_mutex;
  std::condition_variable finish_signal;
  bool finished = false;
  std::thread progress = spawn_thread("spawn progress thread", [&] {
    std::unique_lock lock(finish_mutex);
    while (!finish_signal.wait_for(lock, PROGRESS_PERIOD, [&] { return finished; })) {
      std::lock_guard out_lock(output.mutex);
      append_progress(output.writer, counters);
      output.writer.flush();
    }
  });

  CandidateSink sink = [&output](DupeCandidate&& candidate) {
    std::lock_guard lock(output.mutex);
    output.writer.begin('F')
        .number(candidate.size)
        .signed_number(candidate.modified)
        .number(candidate.device)
        .number(candidate.file_id)
        .number(candidate.links)
        .text(candidate.path)
        .end();
  };
  {
    WalkQueue queue;
    queue.items.push_back({path, {}});
    WalkContext context{path, queue, min_size, counters, sink};
    std::vector<std::thread> walkers =
        spawn_threads("spawn walker", scan_thread_count(), [&context] { walk_worker(context); });
    for (std::thread& walker : walkers) walker.join();
  }
  {
    std::lock_guard lock(finish_mutex);
    finished = true;
  }
  finish_signal.notify_all();
  progress.join();

  std::lock_guard lock(output.mutex);
  append_progress(output.writer, counters);
  output.writer.begin('D').end();
  output.writer.flush();
  return 0;
}

std::optional<HashRequest> parse_hash_request(std::string_view line) {
  std::size_t first = line.find('\t');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = line.find('\t', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::optional<HashMode> mode = hash_mode_from_letter(line.substr(0, first));
  std::optional<std::uint64_t> size = parse_decimal_u64(line.substr(first + 1, second - first - 1));
  if (!mode || !size) return std::nullopt;
  return HashRequest{*mode, *size, unescape_field(line.substr(second + 1))};
}

std::uint32_t agent_dupes_hash() {
  static constexpr char HEX[] = "0123456789abcdef";
  LineReader input(platform::read_stdin);
  std::string_view line;
  for (;;) {
    LineReader::Status status = input.next(line);
    if (status == LineReader::Status::End) break;
    // An over-long line is answered as malformed, unread.
    std::optional<HashRequest> request;
    if (status == LineReader::Status::Line) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!is_valid_utf8(line)) break;
      request = parse_hash_request(line);
    }
    std::string reply;
    if (request) {
      HashResult result = hash_file(request->path, request->size, request->mode);
      if (result.error.empty()) {
        reply = "H\t";
        for (std::uint8_t byte : result.digest) {
          reply.push_back(HEX[byte >> 4]);
          reply.push_back(HEX[byte & 0xF]);
        }
      } else {
        reply = "X\t" + escape_field(result.error);
      }
    } else {
      reply = "X\tbad request";
    }
    reply.push_back('\n');
    platform::write_stdout(reply);
  }
  return 0;
}

}  // namespace hsc
