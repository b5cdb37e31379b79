// What every call of the window's API shares: reading its query, and
// writing its answer, an error's included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/model/json_writer.h"
#include "frontend/model/tree_lists.h"

namespace hsc::app {

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

constexpr std::string_view JSON_TYPE = "application/json";

// A JSON answer, and an error's: {"error":"<message>"}.
HttpResponse json(std::string body);
HttpResponse problem(int status, std::string_view message);
// A JSON answer of one object, whose members `members` writes.
HttpResponse json_object(const std::function<void(JsonWriter&)>& members);

// The value of `key` in a query string ("a=1&b=x%20y"), percent-decoded.
std::string query_value(std::string_view query, std::string_view key);
// Whether the query names `key`, with a value or without.
bool has_query_key(std::string_view query, std::string_view key);

// A whole decimal number, and nothing else; false when it is not one.
bool parse_number(std::string_view text, std::uint64_t& value);
// A list of ids: "1,2,3"; false when it is not one.
bool parse_id_list(std::string_view text, std::vector<std::uint64_t>& ids);

// The measure and the order a list was asked in: "measure=apparent",
// "sort=name|count|time" (size on disk and the largest first otherwise).
ListOptions list_options(std::string_view query);

}  // namespace hsc::app
