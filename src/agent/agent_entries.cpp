#include "agent/agent_entries.h"

#include <charconv>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "agent/records.h"
#include "common/record_fields.h"
#include "scan/read_folder.h"
#include "scan/scanner.h"
#include "scan/volume.h"
#include "work/thread_count.h"
#include "work/thread_start.h"

namespace hsc {
namespace {

constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(300);

template <typename Integer>
void append_number(std::string& out, Integer value) {
  // A 64-bit number takes at most 20 characters, sign included, so the conversion cannot run out
  // of room.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out += '\t';
  out.append(digits, result.ptr);
}

void append_entry(std::string& out, char kind, std::uint64_t size, const FolderScratch::Details& d,
                  std::string_view name) {
  out += 'E';
  out += '\t';
  out += kind;
  append_number(out, size);
  append_number(out, d.length);
  append_number(out, d.device);
  append_number(out, d.file_id);
  append_number(out, d.links);
  append_number(out, d.modified);
  append_number(out, d.changed);
  out += '\t';
  append_escaped(out, name);
  out += '\n';
}

// The stream's blocks in the order they are appended, passed on to
// standard output 1 MiB at a time. A full buffer is written after the
// append lock is let go, so the workers go on listing and appending while a
// slow reader drains the pipe; the write lock, taken before the append lock
// is let go, keeps the writes in order. At most two buffers wait at once.
class SharedOutput {
 public:
  static constexpr std::size_t CAPACITY = RecordWriter::CAPACITY;

  // Held while appending; blocks, and whatever is numbered with them, keep
  // the order of their appends.
  std::mutex mutex;

  // Appends whole records; `lock` holds `mutex`.
  void append(std::string_view records) { buffer_ += records; }
  // Passes the buffer on when it is full (with `flush`, whatever it holds),
  // letting go of `lock` first.
  void pass_on(std::unique_lock<std::mutex>& lock, bool flush = false) {
    if (buffer_.empty() || (!flush && buffer_.size() < CAPACITY)) return;
    std::string full;
    full.reserve(CAPACITY + CAPACITY / 8);
    full.swap(buffer_);
    std::lock_guard write(write_mutex_);
    lock.unlock();
    platform::write_stdout(full);
  }

 private:
  std::string buffer_;
  std::mutex write_mutex_;
};

// Each listed folder as one block of records, written whole under the
// output's mutex, where its subfolders get their numbers. Entries that an
// exclusion matches are listed last, as kind x, and not entered.
class StreamSink final : public FolderSink {
 public:
  StreamSink(SharedOutput& output, const Exclusions& exclusions, std::string_view base, ScanProgress& progress)
      : output_(output), exclusions_(exclusions), base_(base), progress_(progress) {}
  std::uint32_t root() override { return 0; }
  bool wants_details() const override { return true; }

  void scan_way(const ScanWay& way) override {
    std::string record = "W\t";
    append_escaped(record, scan_way_text(way));
    record += '\n';
    std::unique_lock lock(output_.mutex);
    output_.append(record);
    output_.pass_on(lock);
  }

  void file_folder(std::uint32_t node, bool denied, FolderScratch& scratch) override {
    thread_local std::string block, left_out, folder_path, path;
    block.clear();
    left_out.clear();
    folder_path.clear();
    const bool excluding = !exclusions_.empty();
    if (node == 0) {
      folder_path = base_;
    } else if (excluding && exclusions_.needs_paths()) {
      std::lock_guard lock(output_.mutex);
      auto found = paths_.find(node);
      if (found != paths_.end()) {
        folder_path = std::move(found->second);
        paths_.erase(found);
      }
    }
    // The entry's path below the scanned folder, or just its name where no
    // pattern looks further.
    auto path_of = [&](std::string_view name) -> const std::string& {
      path.assign(folder_path);
      if (!path.empty()) path += '/';
      path += name;
      return path;
    };
    std::uint64_t left_files = 0, left_bytes = 0;
    auto leave_out = [&](const FolderScratch::Details& facts, std::string_view name) {
      FolderScratch::Details details = facts;
      details.length = 0;
      append_entry(left_out, 'x', 0, details, name);
    };

    block += 'L';
    append_number(block, node);
    block += denied ? "\t3\n" : "\t1\n";
    std::uint32_t entered = 0;
    thread_local std::vector<bool> sub_left;
    sub_left.assign(scratch.subfolders.size(), false);
    for (std::size_t i = 0; i < scratch.subfolders.size(); ++i) {
      const auto& sub = scratch.subfolders[i];
      if (excluding && exclusions_.excludes(path_of(sub.text_name), true)) {
        sub_left[i] = true;
        left_bytes += sub.size;
        leave_out(scratch.sub_details[i], sub.text_name);
        continue;
      }
      ++entered;
      append_entry(block, 'd', sub.size, scratch.sub_details[i], sub.text_name);
    }
    std::string_view names = scratch.native_names;
    for (std::size_t i = 0; i < scratch.files.size(); ++i) {
      const auto& file = scratch.files[i];
      char kind = file.type == platform::EntryType::Link ? 'l' : file.type == platform::EntryType::Mount ? 'm' : 'f';
      std::string name = platform::to_text(names.substr(file.name_offset, file.name_length));
      if (excluding && exclusions_.excludes(path_of(name), kind == 'm')) {
        if (file.type == platform::EntryType::File) ++left_files;
        left_bytes += file.size;
        leave_out(scratch.file_details[i], name);
        continue;
      }
      FolderScratch::Details details = scratch.file_details[i];
      if (kind == 'm') details.length = 0;
      append_entry(block, kind, file.size, details, name);
    }
    block += left_out;
    if (left_files != 0) progress_.files.fetch_sub(left_files, std::memory_order_relaxed);
    if (left_bytes != 0) progress_.bytes.fetch_sub(left_bytes, std::memory_order_relaxed);
    std::uint32_t first;
    {
      std::unique_lock lock(output_.mutex);
      first = next_;
      next_ += entered;
      output_.append(block);
      if (excluding && exclusions_.needs_paths()) {
        std::uint32_t number = first;
        for (std::size_t i = 0; i < scratch.subfolders.size(); ++i) {
          if (!sub_left[i]) paths_.emplace(number++, path_of(scratch.subfolders[i].text_name));
        }
      }
      output_.pass_on(lock);
    }
    for (std::size_t i = 0; i < scratch.subfolders.size(); ++i) {
      scratch.sub_nodes.push_back(sub_left[i] ? NOT_ENTERED : first++);
    }
  }

 private:
  SharedOutput& output_;
  const Exclusions& exclusions_;
  std::string base_;
  ScanProgress& progress_;
  // Starts at 1 because 0 is the scanned folder itself.
  std::uint32_t next_ = 1;  // under the mutex
  // The paths below the scanned folder of the folders not yet listed, by
  // number, while a pattern needs them; under the mutex.
  std::unordered_map<std::uint32_t, std::string> paths_;
};

void append_progress(std::string& out, const ScanProgress& progress) {
  out += 'P';
  append_number(out, progress.files.load(std::memory_order_relaxed));
  append_number(out, progress.bytes.load(std::memory_order_relaxed));
  append_number(out, progress.volume_used.load(std::memory_order_relaxed));
  out += '\n';
}

}  // namespace

std::uint32_t agent_entries(const platform::NativePath& path, const EntryOptions& options) {
  SharedOutput output;
  {
    // The folder itself; what cannot be learnt of it stays 0, and its
    // listing then says it could not be read.
    platform::FolderEntry facts;
    (void)platform::folder_facts(path, facts);
    std::string block;
    append_entry(block, 'd', facts.size_on_disk,
                 {facts.length, facts.modified, facts.changed, facts.device, facts.file_id, facts.links},
                 platform::to_text(path));
    std::unique_lock lock(output.mutex);
    output.append(block);
  }

  ScanProgress progress;
  measure_volume(path, progress);
  StreamSink sink(output, options.exclusions, options.base, progress);
  std::thread walk = spawn_thread("spawn scan thread", [&] {
    platform::name_this_thread("scan");
    walk_folders(path, sink, progress, scan_thread_count(path));
    progress.finished.set();
  });
  std::string record;
  for (;;) {
    bool finished = progress.finished.is_set();
    record.clear();
    append_progress(record, progress);
    {
      std::unique_lock lock(output.mutex);
      output.append(record);
      output.pass_on(lock, true);
    }
    if (finished) break;
    progress.finished.wait_for(PROGRESS_PERIOD);
  }
  walk.join();

  std::unique_lock lock(output.mutex);
  output.append("D\n");
  output.pass_on(lock, true);
  return 0;
}

}  // namespace hsc
