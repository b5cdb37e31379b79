/*
 * Checks launcher_sibling against a table of program paths: a final .com in any case is swapped
 * for a lower-case .exe, and the other paths listed give no sibling.
 */
#include "launcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hsc {
namespace {

TEST(LauncherSibling, OnlyAComExtensionInAnyCaseMakesALauncher) {
  struct Case {
    std::string program;
    std::optional<std::string> sibling;
  };
  // The extension needs a stem before it: /opt/x/.com gives nothing, while a.b.Com loses just its
  // last part.
  const Case cases[] = {
      {"/opt/x/x.com", "/opt/x/x.exe"},
      {"/opt/x/X.COM", "/opt/x/X.exe"},
      {"/opt/x/a.b.Com", "/opt/x/a.b.exe"},
      {"C:\\Tools\\HoardScanner.COM", "C:\\Tools\\HoardScanner.exe"},
      {"/opt/x/.com", std::nullopt},
      {"/opt/x/x.com.exe", std::nullopt},
      {"/opt/x/x.cmd", std::nullopt},
      {"/opt/x/x.comm", std::nullopt},
      {"/opt/x/hoardscanner", std::nullopt},
      {"/opt/x/", std::nullopt},
      {"..", std::nullopt},
      {"/opt/x.com/tool", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(launcher_sibling(c.program), c.sibling);
  }
}

}  // namespace
}  // namespace hsc
