/*
 * Streams the files found by a folder walk as F records, and answers digest requests arriving on
 * standard input. While listing, the walkers' callbacks and the waiting main thread append to one
 * buffer under one mutex, and the main thread flushes it after each progress record. Hash requests
 * are handled one at a time, so replies come in request order.
 */
#include "agent/agent_dupes.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "agent/line_reader.h"
#include "agent/records.h"
#include "base/hex.h"
#include "base/number.h"
#include "dupes/hash.h"
#include "dupes/walk.h"
#include "common/text.h"

namespace hsc {
namespace {

constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(300);

// The record stream of one walk, shared by the walkers and the main thread;
// each record is appended whole under the mutex.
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
  if (!platform::is_folder(path)) {
    platform::write_stderr(platform::to_text(path) + " is not a folder\n");
    return 1;
  }
  // Candidates are appended by the walkers as they find them, progress every
  // 300 ms here, each record whole under the mutex.
  SharedOutput output;
  // The callback refers to the local `output`, so this function must not return while walkers
  // still run. The wait loop below holds it here until the walk is finished.
  std::shared_ptr<WalkCounters> walk = start_walk(path, min_size, [&output](DupeCandidate&& candidate) {
    std::lock_guard lock(output.mutex);
    output.writer.begin('F')
        .number(candidate.size)
        .signed_number(candidate.modified)
        .number(candidate.device)
        .number(candidate.file_id)
        .number(candidate.links)
        .text(candidate.path)
        .end();
  });
  while (!walk->finished.wait_for(PROGRESS_PERIOD)) {
    std::lock_guard lock(output.mutex);
    append_progress(output.writer, *walk);
    output.writer.flush();
  }

  std::lock_guard lock(output.mutex);
  // Written even when the walk ends within the first period, so the stream has at least one P
  // record before D.
  append_progress(output.writer, *walk);
  output.writer.begin('D').end();
  output.writer.flush();
  return 0;
}

std::optional<HashRequest> parse_hash_request(std::string_view line) {
  std::size_t first = line.find('\t');
  if (first == std::string_view::npos) return std::nullopt;
  // Only the first two TABs split the line, so later ones stay in the path. With a one-letter mode
  // and size 4096, `first` is 1 and `second` is 6, and the size is the four characters from 2.
  std::size_t second = line.find('\t', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::optional<HashMode> mode = hash_mode_from_letter(line.substr(0, first));
  std::optional<std::uint64_t> size = parse_decimal_u64(line.substr(first + 1, second - first - 1));
  if (!mode || !size) return std::nullopt;
  return HashRequest{*mode, *size, unescape_field(line.substr(second + 1))};
}

std::uint32_t agent_dupes_hash() {
  LineReader input(platform::read_stdin);
  std::string_view line;
  for (;;) {
    LineReader::Status status = input.next(line);
    if (status == LineReader::Status::End) break;
    // An over-long line is answered as malformed, unread.
    std::optional<HashRequest> request;
    if (status == LineReader::Status::Line) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // Such a line ends the loop without a reply, and the status is still 0.
      if (!is_valid_utf8(line)) break;
      request = parse_hash_request(line);
    }
    std::string reply;
    if (request) {
      HashResult result = hash_file(request->path, request->size, request->mode);
      if (result.error.empty()) {
        reply = "H\t";
        append_hex(reply, result.digest);
      } else {
        // Escaping keeps a message with a TAB or LF within one reply line.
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
