// The window's routes: the page's files and a small JSON API over the
// WindowState. Every request has passed the guard before it gets here, so a
// route sees only what follows the secret. Each call of the API is one line
// of a table (routes.cpp); the calls of the Space view and its lists are
// answered in space_routes.cpp, those that act and the saved scans' in
// action_routes.cpp.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "frontend/window/api_answers.h"
#include "frontend/window/file_actions.h"
#include "frontend/window/tree_json.h"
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
  // One call of the API, by its path below /api/ (the name says which, for
  // the calls that share an answer) and its query.
  using Answer = HttpResponse (Routes::*)(std::string_view name, std::string_view query);
  struct Call;
  HttpResponse route(const std::string& method, std::string_view path, std::string_view query);
  HttpResponse page_file(bool get, std::string_view path) const;
  std::string state_json() const;

  // The Space view: a node and its children, a folder's items, the lists
  // over the whole tree, the files of a group of smaller files read now.
  HttpResponse node(std::string_view name, std::string_view query);
  HttpResponse list(std::string_view name, std::string_view query);
  HttpResponse tree_list(std::string_view name, std::string_view query);
  HttpResponse group_files(std::string_view name, std::string_view query);
  // The state, and what changes it: a scan, a search, stop, the page's
  // goodbye, a folder scanned again.
  HttpResponse state(std::string_view name, std::string_view query);
  HttpResponse change(std::string_view name, std::string_view query);
  HttpResponse rescan(std::string_view name, std::string_view query);
  // The duplicates found, the saved scans, and what acts on files.
  HttpResponse dupes(std::string_view name, std::string_view query);
  HttpResponse saved(std::string_view name, std::string_view query);
  HttpResponse actions(std::string_view name, std::string_view query);
  HttpResponse reveal(std::string_view name, std::string_view query);
  HttpResponse act(std::string_view name, std::string_view query);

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

}  // namespace hsc::app
