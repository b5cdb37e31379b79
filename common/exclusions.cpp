/*
 * Turns exclusion patterns into rules and tests paths against them. Adding a pattern strips its
 * outer slashes into flags and compiles the rest into pieces; a query then picks the name, the
 * path or its tails as the text and runs the pieces over it. Pattern and text are decoded by the
 * same function, so malformed bytes compare alike on both sides. Pieces refer to character sets by
 * index into the owning object, so a compiled rule only has meaning together with the object that
 * compiled it.
 */
#include "common/exclusions.h"

#include <algorithm>

namespace hsc {
namespace {

// Characters are read as UTF-8, so that '?' stands for one character of a
// name, not one byte; a byte that is not part of a sound sequence stands for
// itself, as a value no character has.
constexpr char32_t STRAY_BYTE = 0x110000;

// Decodes the character at `at` and moves `at` past it, by at least one byte, so callers' loops
// end; `at` must be inside the text. The lead byte gives the length and the mask: C3 A9 has length
// 2, keeps 3 from the lead, and becomes (3 << 6) | 0x29 = 0xE9.
char32_t next_char(std::string_view text, std::size_t& at) {
  auto byte = static_cast<unsigned char>(text[at]);
  std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
  if (length == 1) {
    ++at;
    return byte;
  }
  if (length == 0 || at + length > text.size()) {
    ++at;
    return STRAY_BYTE + byte;
  }
  char32_t c = byte & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    auto more = static_cast<unsigned char>(text[at + k]);
    if ((more & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so C3 followed by 'a' reads as a stray byte and then an
      // ordinary 'a'.
      ++at;
      return STRAY_BYTE + byte;
    }
    c = (c << 6) | (more & 0x3F);
  }
  at += length;
  return c;
}

}  // namespace

Exclusions::Exclusions(const std::vector<std::string>& patterns) {
  for (const std::string& p : patterns) add(p);
}

void Exclusions::add(std::string_view pattern) {
  Rule rule;
  // Trailing slashes go first, so a pattern of slashes alone ends up empty and adds no rule.
  while (!pattern.empty() && pattern.back() == '/') {
    rule.folders_only = true;
    pattern.remove_suffix(1);
  }
  if (!pattern.empty() && pattern.front() == '/') {
    rule.anchored = true;
    while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  }
  if (pattern.empty()) return;
  // Tested after stripping: "tmp/" still goes by name, while "build/cache" needs the path.
  // "/build" has no slash left, but must be compared with the whole path, or it would match
  // a/build too.
  rule.on_path = rule.anchored || pattern.find('/') != std::string_view::npos;
  compile(pattern, rule);
  needs_paths_ = needs_paths_ || rule.on_path;
  rules_.push_back(std::move(rule));
}

void Exclusions::compile(std::string_view pattern, Rule& rule) {
  std::size_t at = 0;
  while (at < pattern.size()) {
    char c = pattern[at];
    // A backslash at the very end has nothing to escape and falls through to the last branch as an
    // ordinary character.
    if (c == '\\' && at + 1 < pattern.size()) {
      ++at;
      rule.pieces.push_back({Token::Char, next_char(pattern, at)});
    } else if (c == '*') {
      bool run = at + 1 < pattern.size() && pattern[at + 1] == '*';
      while (at < pattern.size() && pattern[at] == '*') ++at;
      rule.pieces.push_back({run ? Token::AnyRun : Token::Star});
    } else if (c == '?') {
      ++at;
      rule.pieces.push_back({Token::Any});
    } else if (c == '[') {
      // A set; without its closing ']' the '[' is an ordinary character.
      Set set;
      std::size_t p = at + 1;
      if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
        set.negated = true;
        ++p;
      }
      bool closed = false, first = true;
      while (p < pattern.size()) {
        // A ']' in first place, also after '!' or '^', is a member of the set: "[]a]" holds ']'
        // and 'a'.
        if (pattern[p] == ']' && !first) {
          closed = true;
          ++p;
          break;
        }
        first = false;
        if (pattern[p] == '\\' && p + 1 < pattern.size()) ++p;
        char32_t low = next_char(pattern, p), high = low;
        // A '-' just before the closing ']' makes no range: "[a-]" holds 'a' and '-'.
        if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
          ++p;
          if (pattern[p] == '\\' && p + 1 < pattern.size()) ++p;
          high = next_char(pattern, p);
        }
        set.ranges.emplace_back(low, high);
      }
      if (closed) {
        sets_.push_back(std::move(set));
        rule.pieces.push_back({Token::Set, 0, sets_.size() - 1});
        at = p;
      } else {
        // Goes back to just after the '[', so what the failed set had read is compiled again as
        // ordinary pattern: "[a*" gives '[', 'a' and a Star.
        ++at;
        rule.pieces.push_back({Token::Char, U'['});
      }
    } else {
      rule.pieces.push_back({Token::Char, next_char(pattern, at)});
    }
  }
}

// Runs the pattern as a set of positions in it, advanced one character of
// the text at a time: no backtracking, so no pattern can take long.
bool Exclusions::matches(const Rule& rule, std::string_view text) const {
  const std::vector<Piece>& pieces = rule.pieces;
  const std::size_t n = pieces.size();
  // Kept per thread so that their storage is reused between calls; assign clears what the last
  // call left.
  thread_local std::vector<unsigned char> now, next;
  // Position i is set when the first i pieces can match the text read so far; position n means the
  // whole pattern has.
  now.assign(n + 1, 0);
  next.assign(n + 1, 0);
  // A star may match nothing, so the position after it is reachable as well. Going upwards carries
  // this through neighbouring stars in one pass. For "a*" on "a", reading 'a' sets position 1 and
  // this sets 2, the end.
  auto close = [&](std::vector<unsigned char>& states) {
    for (std::size_t i = 0; i < n; ++i) {
      if (states[i] && (pieces[i].token == Token::Star || pieces[i].token == Token::AnyRun)) states[i + 1] = 1;
    }
  };
  now[0] = 1;
  close(now);
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c = next_char(text, at);
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!now[i]) continue;
      const Piece& piece = pieces[i];
      switch (piece.token) {
        case Token::Char:
          if (c == piece.ch) next[i + 1] = 1, any = true;
          break;
        case Token::Any:
          if (c != U'/') next[i + 1] = 1, any = true;
          break;
        case Token::Set: {
          // Comes before the negation, so that "[!a]" does not match a '/' either.
          if (c == U'/') break;
          const Set& set = sets_[piece.set];
          bool in = std::any_of(set.ranges.begin(), set.ranges.end(),
                                [c](const auto& r) { return r.first <= c && c <= r.second; });
          if (in != set.negated) next[i + 1] = 1, any = true;
          break;
        }
        case Token::Star:
          // A star stays at its own position to take more characters; close() then opens the way
          // past it.
          if (c != U'/') next[i] = 1, any = true;
          break;
        case Token::AnyRun:
          next[i] = 1, any = true;
          break;
      }
    }
    if (!any) return false;
    close(next);
    now.swap(next);
  }
  return now[n] != 0;
}

bool Exclusions::excludes(std::string_view path, bool folder) const {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const Rule& rule : rules_) {
    if (rule.folders_only && !folder) continue;
    if (!rule.on_path) {
      if (matches(rule, name)) return true;
      continue;
    }
    if (matches(rule, path)) return true;
    // Trying the path's tails would untie the pattern from the scanned folder.
    if (rule.anchored) continue;
    // Unanchored, the pattern may match the path from any folder down.
    for (std::size_t from = path.find('/'); from != std::string_view::npos; from = path.find('/', from + 1)) {
      if (matches(rule, path.substr(from + 1))) return true;
    }
  }
  return false;
}

bool Exclusions::excludes_file_or_folder_above(std::string_view path) const {
  if (rules_.empty()) return false;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    // Parts above are tested as folders, so "tmp/" leaves out the file a/tmp/x: "a" does not
    // match, "a/tmp" does. A leading '/' would give an empty path and is skipped.
    if (slash != 0 && excludes(path.substr(0, slash), true)) return true;
  }
  return excludes(path, false);
}

// Compiles without add(), so slashes at either end stay characters to match, and only the whole
// text is tried, not its name or tails.
bool glob_matches(std::string_view pattern, std::string_view text) {
  Exclusions one;
  Exclusions::Rule rule;
  one.compile(pattern, rule);
  return one.matches(rule, text);
}

}  // namespace hsc
