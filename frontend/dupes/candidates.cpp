/*
 * Stores the paths and facts of a walk's files and builds each path again on demand. add unescapes
 * a path, takes off the shared prefix, splits the rest into folder and name, and puts both in the
 * text arena; append_path joins the three parts again. Consecutive files of one folder share a
 * Folder, so the saving depends on records arriving folder by folder, while the paths come back
 * right in any order.
 */
#include "frontend/dupes/candidates.h"

#include <cstring>

namespace hsc::app {
namespace {

// These two limits match the 35-bit offsets and the 28-bit folder index in the packed structs; a
// larger value would be cut off there without notice.
constexpr std::uint64_t MAX_TEXT = std::uint64_t{1} << 35;
constexpr std::uint64_t MAX_FOLDERS = std::uint64_t{1} << 28;

}  // namespace

CandidateList::CandidateList(std::string prefix) : prefix_(std::move(prefix)) {}

std::uint64_t CandidateList::reserve(std::size_t length) {
  // A text never runs across two blocks, so at() can give a plain pointer to all of it. With
  // 262100 of 262144 bytes used, a name needing 50 starts a new block, and the rest of the old one
  // stays unused.
  if (blocks_.empty() || block_used_ + length > BLOCK) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(BLOCK));
    block_used_ = 0;
  }
  std::uint64_t offset = (blocks_.size() - 1) * BLOCK + block_used_;
  block_used_ += length;
  return offset;
}

bool CandidateList::add(const FileRecord& record) {
  std::string_view escaped = record.path;
  // Unescaping only shortens, so the escaped length bounds the room needed.
  if (escaped.size() >= BLOCK || count_ == UINT32_MAX) return false;
  std::string& path = scratch_;
  path.clear();
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c == '\\') {
      if (++i == escaped.size()) break;
      c = escaped[i] == 'n' ? '\n' : escaped[i] == 't' ? '\t' : escaped[i];
    }
    path.push_back(c);
  }
  // A NUL ends a stored name; no system allows one in a path.
  if (path.find('\0') != std::string::npos) return false;
  bool whole = path.substr(0, prefix_.size()) != prefix_ || path.size() == prefix_.size();
  // The prefix is the folder as it was given; a replacement character in it
  // is as doubtful as one below it.
  bool doubtful = path.find("\xEF\xBF\xBD") != std::string::npos ||
                  (!whole && prefix_.find("\xEF\xBF\xBD") != std::string::npos);
  std::string_view below = std::string_view(path).substr(whole ? 0 : prefix_.size());
  // Any split gives the path back; one after the last separator shares the
  // most between the names of one folder.
  std::size_t cut = below.find_last_of("/\\");
  cut = cut == std::string_view::npos ? 0 : cut + 1;
  // With the prefix "/a/", the path "/a/b/c.txt" gives folder "b/" and name "c.txt"; "/a/x" gives
  // an empty folder and "x".
  std::string_view folder = below.substr(0, cut), name = below.substr(cut);

  bool same_folder = false;
  if (!folders_.empty()) {
    const Folder& last = folders_.back();
    // The device is part of the match because it is stored per folder. An empty folder is never
    // read through at(), since its offset may lie just past the last block.
    same_folder = last.device == record.device && last.whole == whole && last.length == folder.size() &&
                  (folder.empty() || std::memcmp(at(last.text), folder.data(), folder.size()) == 0);
  }
  if (!same_folder) {
    if (folders_.size() == MAX_FOLDERS) return false;
    std::uint64_t text = reserve(folder.size());
    if (text + folder.size() > MAX_TEXT) return false;
    if (!folder.empty()) std::memcpy(at(text), folder.data(), folder.size());
    Folder f{};
    f.device = record.device;
    f.text = text;
    f.length = folder.size();
    f.whole = whole;
    folders_.push_back(f);
  }
  std::uint64_t text = reserve(name.size() + 1);
  if (text + name.size() + 1 > MAX_TEXT) return false;
  std::memcpy(at(text), name.data(), name.size());
  at(text)[name.size()] = '\0';

  // Both arrays grow together and start uninitialized, so every field of the new entry has to be
  // set below.
  if (count_ % ENTRY_BLOCK == 0) {
    entries_.push_back(std::make_unique_for_overwrite<Entry[]>(ENTRY_BLOCK));
    modified_.push_back(std::make_unique_for_overwrite<std::int64_t[]>(ENTRY_BLOCK));
  }
  modified_.back()[count_ % ENTRY_BLOCK] = record.modified;
  Entry& e = entries_.back()[count_ % ENTRY_BLOCK];
  e.size = record.size;
  e.file_id = record.file_id;
  e.name = text;
  // The file's folder is always the last one: it was either matched there or just added.
  e.folder = folders_.size() - 1;
  e.doubtful = doubtful;
  ++count_;
  return true;
}

void CandidateList::append_path(std::string& out, std::uint32_t i) const {
  const Entry& e = entry(i);
  const Folder& f = folders_[e.folder];
  if (!f.whole) out.append(prefix_);
  if (f.length != 0) out.append(at(f.text), f.length);
  out.append(at(e.name));
}

std::string CandidateList::path(std::uint32_t i) const {
  std::string out;
  append_path(out, i);
  return out;
}

bool CandidateList::path_less(std::uint32_t a, std::uint32_t b) const {
  // The two buffers are reused to spare allocations in repeated comparisons, so two threads must
  // not compare paths on one list at the same time.
  left_.clear();
  right_.clear();
  append_path(left_, a);
  append_path(right_, b);
  return left_ < right_;
}

}  // namespace hsc::app
