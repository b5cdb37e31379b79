// hoardscanner-app as the end-to-end tests run it: its data folder and home
// inside the test's own folder, so that saved scans and the trash stay there.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.h"
#include "support/run.h"

namespace hsc::test {

// The line a usage error ends with.
inline const std::string SEE_HELP = "hoardscanner-app: see 'hoardscanner-app --help' for the usage\n";

// Runs the app with XDG_DATA_HOME `dir`/data and HOME `dir`/home, in `cwd`
// when one is given.
RunResult run_app(const TempDir& dir, const std::vector<std::string>& args, std::string cwd = "");

// Arguments, and the message their usage error must give.
using UsageCase = std::pair<std::vector<std::string>, std::string>;

// Each case exits with status 2, writes nothing on standard output and
// "hoardscanner-app: <message>" then SEE_HELP on standard error.
void expect_usage_errors(const TempDir& dir, std::span<const UsageCase> cases);

}  // namespace hsc::test
