// Path rules of the Windows platform layer.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace hsc::platform {
namespace {

TEST(WindowsPaths, VolumeRootsHaveNoParent) {
  // The form of the path alone decides. A share counts as a root with or without its last
  // backslash, while C:data is relative to the drive's current folder and so is not one.
  const std::pair<std::string, bool> cases[] = {
      {"C:\\", true},
      {"C:", true},
      {"c:/", true},
      {"\\", true},
      {"\\\\server\\share", true},
      {"\\\\server\\share\\", true},
      {"\\\\?\\C:\\", true},
      {"\\\\?\\UNC\\server\\share", true},
      {"C:\\Users", false},
      {"\\\\server\\share\\folder", false},
      {"\\\\?\\C:\\x", false},
      {"data", false},
      {"C:data", false},
  };
  for (const auto& [path, root] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(is_volume_root(path), root);
  }
}

TEST(WindowsPaths, JoinedWithOneBackslash) {
  // A separator already at the end, of either kind, is kept and none is added.
  EXPECT_EQ(join_path("C:\\data", "x"), "C:\\data\\x");
  EXPECT_EQ(join_path("C:\\", "x"), "C:\\x");
  EXPECT_EQ(join_path("/tmp/", "x"), "/tmp/x");
  EXPECT_EQ(path_separator(), '\\');
}

TEST(WindowsPaths, SystemErrorsCarryTheirCode) {
  // The message before the code comes from the system and can vary, so only the suffix is
  // compared.
  std::string text = error_text(std::error_code(2, std::system_category()));
  EXPECT_NE(text.find(" (os error 2)"), std::string::npos) << text;
  EXPECT_EQ(error_text(make_error(FixedError::NulInPath)), "strings passed to WinAPI cannot contain NULs");
}

}  // namespace
}  // namespace hsc::platform
