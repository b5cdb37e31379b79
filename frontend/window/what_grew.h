// The window's routes over saved scans: the list of a folder's saved scans,
// and What grew between two of them, a node at a time with its changed
// children a few levels down, and the largest single changes with their
// growth per day. Scans are named by their file names in the store, checked
// against its listing, never taken as paths. The last comparison is kept,
// so drilling down reads no file again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/cli/diff_output.h"
#include "frontend/model/tree_diff.h"
#include "frontend/window/api_answers.h"
#include "frontend/window/window_state.h"

namespace hsc::app {

// The most diff nodes one answer holds, and the most children of one node.
constexpr std::size_t DIFF_NODE_BUDGET = 2000;
constexpr std::size_t DIFF_CHILDREN_SHOWN = 300;

class WhatGrew {
 public:
  // GET "history", "whatgrew" and "whatgrew/changes"; nothing for any
  // other path.
  std::optional<HttpResponse> route(const WindowState& state, std::string_view path, std::string_view query);

 private:
  HttpResponse history(const WindowState& state, std::string_view query);
  // Loads (or reuses) the comparison the query names; an answer on failure.
  std::optional<HttpResponse> compare(const WindowState& state, std::string_view query);
  HttpResponse node(const WindowState& state, std::string_view query);
  HttpResponse changes(std::string_view query);

  std::string old_name_, new_name_;
  DiffSide old_side_, new_side_;
  std::shared_ptr<const TreeDiff> diff_;
};

}  // namespace hsc::app
