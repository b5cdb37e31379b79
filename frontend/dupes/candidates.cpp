#include "frontend/dupes/candidates.h"

#include <cstring>

namespace hsc::app {

CandidateList::CandidateList(std::string prefix) : prefix_(std::move(prefix)) {}

bool CandidateList::add(const FileRecord& record) {
  // Unescaping only shortens, so the escaped length bounds the room needed.
  std::string_view escaped = record.path;
  if (escaped.size() >= BLOCK) return false;
  if (block_used_ + escaped.size() > BLOCK) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(BLOCK));
    block_used_ = 0;
  }
  char* start = blocks_.back().get() + block_used_;
  char* out = start;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c == '\\') {
      if (++i == escaped.size()) break;
      c = escaped[i] == 'n' ? '\n' : escaped[i] == 't' ? '\t' : escaped[i];
    }
    *out++ = c;
  }
  std::string_view path(start, static_cast<std::size_t>(out - start));
  bool whole = path.substr(0, prefix_.size()) != prefix_ || path.size() == prefix_.size();
  if (!whole) {
    std::memmove(start, start + prefix_.size(), path.size() - prefix_.size());
    path = std::string_view(start, path.size() - prefix_.size());
  }
  Entry entry{};
  entry.size = record.size;
  entry.device = record.device;
  entry.file_id = record.file_id;
  entry.block = blocks_.size() - 1;
  entry.offset = block_used_;
  entry.length = path.size();
  entry.whole = whole;
  // The prefix is the folder as it was given; a replacement character in it
  // is as doubtful as one below it.
  entry.doubtful = path.find("\xEF\xBF\xBD") != std::string_view::npos ||
                   (!whole && prefix_.find("\xEF\xBF\xBD") != std::string::npos);
  entries_.push_back(entry);
  block_used_ += path.size();
  return true;
}

std::string_view CandidateList::rest(std::uint32_t i) const {
  const Entry& e = entries_[i];
  return std::string_view(blocks_[e.block].get() + e.offset, e.length);
}

void CandidateList::append_path(std::string& out, std::uint32_t i) const {
  if (!entries_[i].whole) out.append(prefix_);
  out.append(rest(i));
}

std::string CandidateList::path(std::uint32_t i) const {
  std::string out;
  append_path(out, i);
  return out;
}

bool CandidateList::path_less(std::uint32_t a, std::uint32_t b) const {
  if (entries_[a].whole == entries_[b].whole) return rest(a) < rest(b);
  return path(a) < path(b);
}

}  // namespace hsc::app
