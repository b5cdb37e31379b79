/*
 * Launches the app with its data and home under the test's folder, and checks usage errors through
 * that same launch.
 */
#include "support/app_run.h"

#include <gtest/gtest.h>

namespace hsc::test {

RunResult run_app(const TempDir& dir, const std::vector<std::string>& args, std::string cwd) {
  RunOptions options;
  options.program = app_path();
  options.env["XDG_DATA_HOME"] = dir / "data";
  options.env["HOME"] = dir / "home";
  options.cwd = std::move(cwd);
  return run(args, options);
}

void expect_usage_errors(const TempDir& dir, std::span<const UsageCase> cases) {
  for (const auto& [args, message] : cases) {
    // Names the failing case, since all cases share these expectations and a failure doesn't stop
    // the loop.
    SCOPED_TRACE(message);
    RunResult r = run_app(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "hoardscanner-app: " + message + "\n" + SEE_HELP);
  }
}

}  // namespace hsc::test
