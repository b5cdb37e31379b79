/*
 * Answers the page's calls about duplicates, saved scans, past actions, revealing an item and
 * acting on items. The handlers take numbers and lists out of the query, hand the work to state_,
 * actions_ or what_grew_, and wrap the result as JSON. A query that cannot be read gives 400; a
 * request that does not fit the present state gives 409 with the reason.
 */
#include <optional>

#include "frontend/platform/window_system.h"
#include "frontend/window/routes.h"

namespace hsc::app {
namespace {

// Caps what is written, not what is counted: of 620 groups 500 are listed, while group_count says
// 620.
constexpr std::size_t MAX_GROUPS = 500;
constexpr std::size_t MAX_FOLDER_CHILDREN = 100;

}  // namespace

HttpResponse Routes::dupes(std::string_view, std::string_view) {
  DupesSnapshot dupes = state_.dupes();
  if (!dupes.report) return problem(409, "no search has finished");
  // The search's serial first: the page sends it back with every action.
  return json_object([&](JsonWriter& json) {
    json.number("serial", dupes.serial);
    write_dupes_report(json, *dupes.report, MAX_GROUPS, MAX_FOLDER_CHILDREN, dupes.plan.get());
  });
}

HttpResponse Routes::saved(std::string_view name, std::string_view query) {
  std::optional<HttpResponse> answer = what_grew_.route(state_, name, query);
  if (!answer) return problem(404, "no such call");
  return std::move(*answer);
}

HttpResponse Routes::actions(std::string_view, std::string_view) {
  return json(actions_.actions_json());
}

HttpResponse Routes::reveal(std::string_view, std::string_view query) {
  ScanSnapshot scan = state_.scan();
  if (!scan.tree) return problem(409, "no scan has finished");
  std::uint64_t id = 0, serial = 0;
  if (!parse_number(query_value(query, "id"), id)) return problem(400, "id: a node id");
  if (!parse_number(query_value(query, "serial"), serial)) return problem(400, "serial: the scan shown");
  RevealTarget target;
  // check_reveal takes its own snapshot, so a scan that ended since the test above is caught by
  // the serial.
  if (std::string why = actions_.check_reveal(state_, id, serial, target); !why.empty()) return problem(409, why);
  // When file_manager_ is set it is called in place of the platform's file manager.
  bool started = file_manager_ ? file_manager_(target.item, target.folder)
                               : show_in_file_manager(target.item, target.folder);
  if (!started) return problem(500, "no file manager could be started");
  return json_object([&](JsonWriter& json) { json.text("folder", target.folder); });
}

// Trash or delete items of the Space view, act on copies of a group of
// duplicates, or put back the last batch trashed.
HttpResponse Routes::act(std::string_view name, std::string_view query) {
  std::string error, body;
  std::vector<std::uint64_t> ids;
  std::uint64_t group = 0, keep = 0, serial = 0;
  if (name == "undo") {
    body = actions_.undo(state_, error);
  } else if (name == "act") {
    if (!parse_id_list(query_value(query, "ids"), ids)) return problem(400, "ids: a list of node ids");
    if (!parse_number(query_value(query, "serial"), serial)) return problem(400, "serial: the scan shown");
    body = actions_.act_on_nodes(state_, query_value(query, "op"), ids, serial, error);
  } else {
    // `group` counts from 0 in the report's groups, `keep` and `copies` in that group's files;
    // none of them is a node id.
    if (!parse_number(query_value(query, "group"), group) || !parse_number(query_value(query, "keep"), keep) ||
        !parse_id_list(query_value(query, "copies"), ids)) {
      return problem(400, "group, keep and copies: numbers");
    }
    if (!parse_number(query_value(query, "search"), serial)) return problem(400, "search: the search shown");
    body = actions_.act_on_dupes(state_, query_value(query, "op"), serial, group, keep, ids, error);
  }
  // Failure is told by `error` alone, so it is tested before the body is used.
  if (!error.empty()) return problem(409, error);
  return json(std::move(body));
}

}  // namespace hsc::app
