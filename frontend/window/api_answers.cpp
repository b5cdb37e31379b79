/*
 * Builds the window's JSON answers and takes query strings apart. Answers end in json, which sets
 * status and content type; a query is searched from its start at each call, and nothing is kept
 * between calls.
 */
#include "frontend/window/api_answers.h"

#include <charconv>

#include "common/text.h"

namespace hsc::app {
HttpResponse json(std::string body) { return {200, std::string(JSON_TYPE), std::move(body)}; }

HttpResponse problem(int status, std::string_view message) {
  HttpResponse answer = json_object([&](JsonWriter& json) { json.text("error", message); });
  // json_object answers with 200, so the error's status is put in afterwards.
  answer.status = status;
  return answer;
}

HttpResponse json_object(const std::function<void(JsonWriter&)>& members) {
  std::string body;
  JsonWriter writer(body);
  writer.begin_object();
  members(writer);
  writer.end_object();
  return json(std::move(body));
}

bool has_query_key(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.substr(0, pair.find('=')) == key) return true;
  }
  return false;
}

// The first pair with the key wins: "a=1&a=2" gives "1". A missing key and an empty value both
// give an empty string; has_query_key tells them apart.
std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Moved on before the key is compared, or the continue below would meet the same pair for
    // ever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    return percent_decode(raw, true);
  }
  return {};
}

// Signs, spaces and trailing characters are refused, as is a number over 64 bits. `value` may
// change even on false: "12x" leaves 12 in it.
bool parse_number(std::string_view text, std::uint64_t& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool parse_id_list(std::string_view text, std::vector<std::uint64_t>& ids) {
  ids.clear();
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), id);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return false;
    ids.push_back(id);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  // An empty list counts as a failure, so callers that test the result have at least one id.
  return !ids.empty();
}

ListOptions list_options(std::string_view query) {
  // A missing or unknown word matches nothing below and leaves the default.
  ListOptions options;
  if (query_value(query, "measure") == "apparent") options.measure = Measure::Apparent;
  std::string sort = query_value(query, "sort");
  if (sort == "name") options.order = ListOrder::Name;
  if (sort == "count") options.order = ListOrder::Count;
  if (sort == "time") options.order = ListOrder::Time;
  return options;
}


}  // namespace hsc::app
