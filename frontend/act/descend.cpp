/*
 * Walks from an open root folder down to the folder that holds an item, opening each folder from
 * the handle of the one above and refusing any on another device. open_parent opens the chain
 * afresh, while FolderCache keeps opened folders, checks their identity before reuse and drops the
 * least recently used one when full. open_scan_root gathers a root's handle, facts and absolute
 * path.
 */
#include "frontend/act/descend.h"

#include <algorithm>

namespace hsc::app {

std::vector<std::string> split_relative(std::string_view relative, char separator) {
  std::vector<std::string> names;
  for (;;) {
    std::size_t at = relative.find(separator);
    std::string_view name = relative.substr(0, at);
    // One such name empties the whole result, which open_parent answers with invalid_argument.
    // This covers a leading, doubled or trailing separator and empty input.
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
  // The last name is the item itself and is not opened.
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

// A capacity of 0 becomes 1, so recent_ has an entry to give up whenever the cache is full.
FolderCache::FolderCache(const Handle& root, std::uint64_t device, std::size_t capacity)
    : root_(root), device_(device), capacity_(std::max<std::size_t>(capacity, 1)) {}

std::error_code FolderCache::open_parent(const std::vector<std::string>& names,
                                         std::shared_ptr<const Handle>& parent) {
  if (names.empty()) return std::make_error_code(std::errc::invalid_argument);
  if (!root_copy_) {
    auto copy = std::make_shared<Handle>();
    if (std::error_code e = duplicate_handle(root_, *copy)) return e;
    root_copy_ = std::move(copy);
  }
  std::shared_ptr<const Handle> current = root_copy_;
  std::string key;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    // Each name is closed with a NUL, which no file name can hold, so the names a, b and the
    // single name ab get different keys.
    key += names[i];
    key.push_back('\0');
    auto it = held_.find(key);
    if (it != held_.end()) {
      EntryFacts now;
      if (std::error_code e = entry_facts(*current, names[i], now)) return e;
      // A held handle stays open even when its folder is renamed or replaced, so the name is
      // looked up anew and the handle reused only if device and file id still match.
      if (now.kind == EntryKind::Folder && now.device == device_ && now.file_id != 0 &&
          now.file_id == it->second.file_id) {
        recent_.splice(recent_.begin(), recent_, it->second.used);
        current = it->second.folder;
        continue;
      }
      // recent_ goes first, because the iterator it needs is stored in the entry that held_.erase
      // destroys.
      recent_.erase(it->second.used);
      held_.erase(it);
    }
    auto next = std::make_shared<Handle>();
    if (std::error_code e = open_subfolder(*current, names[i], *next)) return e;
    EntryFacts facts;
    if (std::error_code e = handle_facts(*next, facts)) return e;
    if (facts.device != device_) return std::make_error_code(std::errc::cross_device_link);
    current = next;
    if (facts.file_id == 0) continue;  // cannot be checked again: not kept
    // The back of recent_ is the key used longest ago. current shares ownership, so a folder
    // evicted during this walk stays open for it.
    if (held_.size() >= capacity_) {
      held_.erase(recent_.back());
      recent_.pop_back();
    }
    recent_.push_front(key);
    held_.emplace(key, Held{std::move(next), facts.file_id, recent_.begin()});
  }
  parent = std::move(current);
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
