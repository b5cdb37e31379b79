// Patterns of entries a walk lists but leaves out: it notes them and goes no
// further into them. The rules are the ones users of other disk-usage and
// copying tools expect:
//
//   - a pattern without '/' is matched against the entry's name, at any
//     depth ("*.o", "node_modules");
//   - a pattern with a '/' is matched against the entry's path below the
//     scanned folder, at any depth ("build/cache" leaves out a/build/cache
//     too), unless it starts with '/', which ties it to the scanned folder
//     ("/build" is only the folder's own build);
//   - a pattern that ends with '/' matches folders only ("tmp/").
//
// In a pattern, '*' stands for any run of characters but '/', '**' for any
// run at all, '?' for one character but '/', "[...]" for one character of a
// set (ranges such as a-z; '!' or '^' first takes the characters not in
// it), and '\' takes the next character as it stands. Case counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hsc {

class Exclusions {
 public:
  Exclusions() = default;
  explicit Exclusions(const std::vector<std::string>& patterns);

  // Adds one pattern; one that names nothing ("", "/") is passed over.
  void add(std::string_view pattern);
  bool empty() const { return rules_.empty(); }
  // Whether some pattern needs the entries' paths and not just their names.
  bool needs_paths() const { return needs_paths_; }

  // Whether the entry whose path below the scanned folder is `path` (its
  // names joined by '/', no '/' first or last) is left out; `folder` says
  // whether it is a folder.
  bool excludes(std::string_view path, bool folder) const;
  // Whether the file at `path` is left out, itself or by a folder above it.
  bool excludes_file_or_folder_above(std::string_view path) const;

 private:
  enum class Token : unsigned char { Char, Any, Star, AnyRun, Set };
  struct Piece {
    Token token;
    char32_t ch = 0;     // of a Char
    std::size_t set = 0; // of a Set: its index in `sets_`
  };
  struct Set {
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool negated = false;
  };
  struct Rule {
    std::vector<Piece> pieces;
    bool folders_only = false;
    bool anchored = false;
    bool on_path = false;  // matched against the path, not the name
  };
  void compile(std::string_view pattern, Rule& rule);
  bool matches(const Rule& rule, std::string_view text) const;
  friend bool glob_matches(std::string_view pattern, std::string_view text);

  std::vector<Rule> rules_;
  std::vector<Set> sets_;
  bool needs_paths_ = false;
};

// Whether the whole of `text` matches `pattern`, with the rules above.
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace hsc
