#include "agent/agent_entries.h"

#include <charconv>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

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

struct SharedOutput {
  std::mutex mutex;
  RecordWriter writer;
};

// Each listed folder as one block of records, written whole under the
// output's mutex, where its subfolders get their numbers.
class StreamSink final : public FolderSink {
 public:
  explicit StreamSink(SharedOutput& output) : output_(output) {}
  std::uint32_t root() override { return 0; }
  bool wants_details() const override { return true; }

  void file_folder(std::uint32_t node, bool denied, FolderScratch& scratch) override {
    thread_local std::string block;
    block.clear();
    block += 'L';
    append_number(block, node);
    append_number(block, denied ? 3 : 1);
    block += '\n';
    for (std::size_t i = 0; i < scratch.subfolders.size(); ++i) {
      const auto& sub = scratch.subfolders[i];
      append_entry(block, 'd', sub.size, scratch.sub_details[i], sub.text_name);
    }
    std::string_view names = scratch.native_names;
    for (std::size_t i = 0; i < scratch.files.size(); ++i) {
      const auto& file = scratch.files[i];
      char kind = file.type == platform::EntryType::Link ? 'l' : file.type == platform::EntryType::Mount ? 'm' : 'f';
      FolderScratch::Details details = scratch.file_details[i];
      if (kind == 'm') details.length = 0;
      append_entry(block, kind, file.size, details,
                   platform::to_text(names.substr(file.name_offset, file.name_length)));
    }
    std::uint32_t first;
    {
      std::lock_guard lock(output_.mutex);
      first = next_;
      next_ += static_cast<std::uint32_t>(scratch.subfolders.size());
      output_.writer.records(block);
    }
    for (std::size_t i = 0; i < scratch.subfolders.size(); ++i) {
      scratch.sub_nodes.push_back(first + static_cast<std::uint32_t>(i));
    }
  }

 private:
  SharedOutput& output_;
  std::uint32_t next_ = 1;  // under the mutex
};

void append_progress(RecordWriter& out, const ScanProgress& progress) {
  out.begin('P')
      .number(progress.files.load(std::memory_order_relaxed))
      .number(progress.bytes.load(std::memory_order_relaxed))
      .number(progress.volume_used.load(std::memory_order_relaxed))
      .end();
}

}  // namespace

std::uint32_t agent_entries(const platform::NativePath& path) {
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
    std::lock_guard lock(output.mutex);
    output.writer.records(block);
  }

  ScanProgress progress;
  measure_volume(path, progress);
  StreamSink sink(output);
  std::thread walk = spawn_thread("spawn scan thread", [&] {
    platform::name_this_thread("scan");
    walk_folders(path, sink, progress, scan_thread_count(path));
    progress.finished.set();
  });
  for (;;) {
    bool finished = progress.finished.is_set();
    {
      std::lock_guard lock(output.mutex);
      append_progress(output.writer, progress);
      output.writer.flush();
    }
    if (finished) break;
    progress.finished.wait_for(PROGRESS_PERIOD);
  }
  walk.join();

  std::lock_guard lock(output.mutex);
  output.writer.begin('D').end();
  output.writer.flush();
  return 0;
}

}  // namespace hsc
