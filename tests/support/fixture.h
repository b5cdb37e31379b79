// A fresh temporary folder per test, and helpers to fill it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace hsc::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `path()` joined with a relative path.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Creates the folder and any missing parents.
void make_dirs(const std::string& path);
// Writes a file of `size` bytes of non-zero data (so it takes blocks).
void write_file(const std::string& path, std::uint64_t size, char fill = 'x');
void write_text(const std::string& path, std::string_view bytes);
// A file of `size` bytes that holds no data blocks.
void write_sparse(const std::string& path, std::uint64_t size);
void make_symlink(const std::string& target, const std::string& link);
std::string read_text(const std::string& path);

// Makes a chain of `levels` nested folders named `name` below `root`,
// relative to each other so that the chain may be deeper than PATH_MAX, and
// writes `data` to a file named "bottom" at its end. Gives the file's path.
std::string make_deep_file(const std::string& root, int levels, const std::string& name, std::string_view data);

// st_blocks * 512 of a path, not following links.
std::int64_t disk_size(const std::string& path);

// Removes a tree, whatever its modes.
void remove_tree(const std::string& path);

}  // namespace hsc::test
