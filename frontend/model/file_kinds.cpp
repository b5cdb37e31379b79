#include "frontend/model/file_kinds.h"

#include <algorithm>
#include <unordered_map>

namespace hsc::app {
namespace {

constexpr std::size_t LONGEST_EXTENSION = 12;

}  // namespace

std::string extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() > LONGEST_EXTENSION || ext.find(' ') != std::string_view::npos) return {};
  std::string out(ext);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

FileKinds file_kinds(const HeldTree& tree, std::size_t shown) {
  FileKinds out;
  std::unordered_map<std::string, KindTotal> totals;
  for (std::uint32_t i = 0; i < tree.count(); ++i) {
    const HeldTree::Node& n = tree.node(i);
    if (n.kind == NodeKind::SmallFiles) {
      out.grouped_bytes += n.size;
      out.grouped_files += n.files;
      out.total += n.size;
    } else if (n.kind == NodeKind::File) {
      std::string ext = extension_of(tree.name(i));
      KindTotal& t = totals[ext];
      t.bytes += n.size;
      ++t.files;
      out.total += n.size;
    }
  }
  out.kinds.reserve(totals.size());
  for (auto& [ext, t] : totals) {
    t.extension = ext;
    out.kinds.push_back(std::move(t));
  }
  std::sort(out.kinds.begin(), out.kinds.end(), [](const KindTotal& a, const KindTotal& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.extension < b.extension;
  });
  for (std::size_t k = shown; k < out.kinds.size(); ++k) {
    ++out.other_kinds;
    out.other_bytes += out.kinds[k].bytes;
    out.other_files += out.kinds[k].files;
  }
  if (out.kinds.size() > shown) out.kinds.resize(shown);
  return out;
}

}  // namespace hsc::app
