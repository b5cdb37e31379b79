// Every candidate file of one walk, kept compact: a walk can list millions.
// A walk lists the files of one folder one after another, so each path is
// kept as its folder, stored once for the run of names in it (without the
// prefix that every path shares), and its last name. Names and folders live
// in one arena of large blocks; the facts of each file sit in a plain
// 24-byte entry, and the entries in blocks too, so that the list never holds
// twice its size while it grows.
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

  std::uint32_t count() const { return count_; }
  std::uint64_t size(std::uint32_t i) const { return entry(i).size; }
  std::uint64_t device(std::uint32_t i) const { return folders_[entry(i).folder].device; }
  std::uint64_t file_id(std::uint32_t i) const { return entry(i).file_id; }
  // The modified time the walk saw, in seconds since 1970.
  std::int64_t modified(std::uint32_t i) const { return modified_[i / ENTRY_BLOCK][i % ENTRY_BLOCK]; }
  // The whole path as the walk gave it.
  void append_path(std::string& out, std::uint32_t i) const;
  std::string path(std::uint32_t i) const;
  // Byte order of the whole paths.
  bool path_less(std::uint32_t a, std::uint32_t b) const;

  // True when the path holds U+FFFD: the walk put it in place of bytes that
  // are not text, so the path may not name the file on disk.
  bool doubtful(std::uint32_t i) const { return entry(i).doubtful; }

 private:
  static constexpr std::size_t BLOCK = 1 << 18;        // bytes of text
  static constexpr std::size_t ENTRY_BLOCK = 1 << 12;  // entries
  struct Entry {
    std::uint64_t size;
    std::uint64_t file_id;
    std::uint64_t name : 35;    // arena offset of the last name, ended by a NUL
    std::uint64_t folder : 28;
    std::uint64_t doubtful : 1;
  };
  static_assert(sizeof(Entry) == 24);
  // The folder part of a run of paths, with the device of their files.
  struct Folder {
    std::uint64_t device;
    std::uint64_t text : 35;    // arena offset
    std::uint64_t length : 28;
    std::uint64_t whole : 1;    // stored without the prefix removed
  };
  const Entry& entry(std::uint32_t i) const { return entries_[i / ENTRY_BLOCK][i % ENTRY_BLOCK]; }
  // Room for `length` bytes in the arena: their offset.
  std::uint64_t reserve(std::size_t length);
  char* at(std::uint64_t offset) const { return blocks_[offset / BLOCK].get() + offset % BLOCK; }

  std::string prefix_;
  std::uint32_t count_ = 0;
  std::vector<std::unique_ptr<Entry[]>> entries_;
  // Beside the entries, in blocks of the same length: few readers need it.
  std::vector<std::unique_ptr<std::int64_t[]>> modified_;
  std::vector<Folder> folders_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = BLOCK;
  std::string scratch_;                      // one path being unescaped
  mutable std::string left_, right_;         // paths being compared
};

}  // namespace hsc::app
