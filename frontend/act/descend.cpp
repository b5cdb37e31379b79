#include "frontend/act/descend.h"

namespace hsc::app {

std::vector<std::string> split_relative(std::string_view relative, char separator) {
  std::vector<std::string> names;
  for (;;) {
    std::size_t at = relative.find(separator);
    std::string_view name = relative.substr(0, at);
    if (name.empty() || name == "." || name == "..") return {};
    names.emplace_back(name);
    if (at == std::string_view::npos) return names;
    relative.remove_prefix(at + 1);
  }
}

std::error_code open_parent(const Handle& root, std::uint64_t device, const std::vector<std::string>& names,
                            Handle& parent) {
  if (names.empty()) return std::make_error_code(std::errc::invalid_argument);
  Handle at;
  const Handle* current = &root;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    Handle next;
    if (std::error_code e = open_subfolder(*current, names[i], next)) return e;
    EntryFacts facts;
    if (std::error_code e = handle_facts(next, facts)) return e;
    if (facts.device != device) return std::make_error_code(std::errc::cross_device_link);
    at = std::move(next);
    current = &at;
  }
  if (current == &root) {
    // The item sits in the scanned folder: a handle of its own, so the
    // caller may keep it.
    return duplicate_handle(root, parent);
  }
  parent = std::move(at);
  return {};
}

std::error_code open_scan_root(const std::string& path, ScanRoot& root) {
  if (std::error_code e = open_root_folder(path, root.folder)) return e;
  if (std::error_code e = handle_facts(root.folder, root.facts)) return e;
  root.absolute = resolved_folder(path);
  if (root.absolute.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  return {};
}

}  // namespace hsc::app
