// Every candidate file of one walk, kept compact: a walk can list millions.
// The paths live in one arena of large blocks, without the folder's prefix
// that they all share; the facts of each name sit in a plain 32-byte entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/agent_client/records.h"

namespace hsc::app {

class CandidateList {
 public:
  // `prefix` is the text that every path of the walk is expected to start
  // with: the folder and a separator.
  explicit CandidateList(std::string prefix);

  // Adds the name of one F record; false when its escaped path is too long
  // to keep (no path is: the systems allow far less).
  bool add(const FileRecord& record);

  std::uint32_t count() const { return static_cast<std::uint32_t>(entries_.size()); }
  std::uint64_t size(std::uint32_t i) const { return entries_[i].size; }
  std::uint64_t device(std::uint32_t i) const { return entries_[i].device; }
  std::uint64_t file_id(std::uint32_t i) const { return entries_[i].file_id; }
  // The path below the prefix, or the whole path when it did not start with
  // the prefix.
  std::string_view rest(std::uint32_t i) const;
  // The whole path as the walk gave it.
  void append_path(std::string& out, std::uint32_t i) const;
  std::string path(std::uint32_t i) const;
  // Byte order of the whole paths.
  bool path_less(std::uint32_t a, std::uint32_t b) const;

  // True when the path holds U+FFFD: the walk put it in place of bytes that
  // are not text, so the path may not name the file on disk.
  bool doubtful(std::uint32_t i) const { return entries_[i].doubtful; }

 private:
  static constexpr std::size_t BLOCK = 1 << 18;
  struct Entry {
    std::uint64_t size;
    std::uint64_t device;
    std::uint64_t file_id;
    std::uint64_t block : 21;
    std::uint64_t offset : 18;
    std::uint64_t length : 18;
    std::uint64_t whole : 1;     // stored without the prefix removed
    std::uint64_t doubtful : 1;
  };
  static_assert(sizeof(Entry) == 32);

  std::string prefix_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = BLOCK;
};

}  // namespace hsc::app
