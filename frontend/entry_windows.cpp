// Process entry on Windows: the arguments arrive as UTF-16 and are kept as
// WTF-8, so that no argument is lost on the way in.
#include <cwchar>
#include <string>
#include <vector>

#include "frontend/app.h"
#include "common/text.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(hsc::wide_to_wtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i]))));
  }
  return hsc::app::run_app(args);
}
