// The window's routes: the page's files and a small JSON API over the
// WindowState. Every request has passed the guard before it gets here, so a
// route sees only what follows the secret.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "frontend/model/tree_lists.h"
#include "frontend/window/file_actions.h"
#include "frontend/window/live_folder.h"
#include "frontend/window/what_grew.h"
#include "frontend/window/window_state.h"

namespace hsc::app {

struct HttpRequest {
  std::string method;  // "GET", "POST"
  std::string target;  // the whole target, "/<secret>/api/state"
  std::string host;    // the Host header
  std::string origin;  // the Origin header, when the browser sent one
  std::string token;   // the X-Hsc-Token header, when sent
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The most nodes one answer of /api/node holds. Each folder's children are
// shown down to those whose tile would take less than MIN_TILE_AREA pixels
// of the page's map (MAP_AREA when the page does not say); the rest of a
// folder is summed up as one "rest" entry of its true size.
constexpr std::size_t NODE_BUDGET = 6000;
constexpr double MIN_TILE_AREA = 1.0;
constexpr double MAP_AREA = 1'000'000.0;
constexpr double MIN_MAP_AREA = 10'000.0, MAX_MAP_AREA = 100'000'000.0;
// The files of a group of smaller files, read now, are listed this many at a time.
constexpr std::size_t CHILDREN_SHOWN = 300;
// A folder's items are listed this many at a time.
constexpr std::size_t LIST_PAGE = 500;

// How the page draws: which size counts, and the pixels of its map.
struct NodeView {
  Measure measure = Measure::Disk;
  double area = MAP_AREA;
};

class Routes {
 public:
  // `token` is the page's own: it is written into the page, and every
  // request that changes anything must carry it in its X-Hsc-Token header.
  // A site elsewhere can neither read it nor send that header without a
  // preflight, which is refused.
  Routes(WindowState& state, std::string secret, std::string token, unsigned port)
      : state_(state), secret_(std::move(secret)), token_(std::move(token)), port_(port) {}

  // Every request, the guard's refusals included: those get 403 and an empty
  // body.
  HttpResponse handle(const HttpRequest& request);

  // What shows an item in the file manager (the system's by default):
  // given the item's path and the folder that holds it, false when nothing
  // could be started.
  using FileManager = std::function<bool(const std::string& item, const std::string& folder)>;
  void set_file_manager(FileManager show) { file_manager_ = std::move(show); }

 private:
  HttpResponse route(const std::string& method, std::string_view path, std::string_view query);
  std::string state_json() const;

  WindowState& state_;
  FileActions actions_;
  FileManager file_manager_;
  WhatGrew what_grew_;
  std::string secret_;
  std::string token_;
  unsigned port_;
};

// The page with the token written into its slot, the empty
// <meta name="hsc-token" content=""> (the token is hexadecimal digits).
std::string page_with_token(std::string_view page, std::string_view token);

// The value of `key` in a query string ("a=1&b=x%20y"), percent-decoded.
std::string query_value(std::string_view query, std::string_view key);
// Whether the query names `key`, with a value or without.
bool has_query_key(std::string_view query, std::string_view key);

// A node with its children `depth` levels down, the largest first, as JSON
// (see NODE_BUDGET). `offset` leaves out that many of the node's own largest
// children, for the later pages of a long folder.
std::string node_json(const HeldTree& tree, std::uint32_t id, unsigned depth, std::uint64_t offset = 0,
                      NodeView view = {});

// The items of `folder` in the order asked, LIST_PAGE of them from `offset`.
std::string folder_items_json(const HeldTree& tree, std::uint32_t folder, std::uint64_t offset,
                              ListOptions options = {});

}  // namespace hsc::app

namespace hsc::app {

// The files of the folder holding the group of smaller files `group`, as
// read now in `listing`, in the shape of node_json's answer: the largest
// first from `offset`, CHILDREN_SHOWN of them, the rest summed.
std::string folder_files_json(const HeldTree& tree, std::uint32_t group, const LiveFolder& listing,
                              std::uint64_t offset, std::uint64_t read_at_ms);

}  // namespace hsc::app
