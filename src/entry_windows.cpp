// Process entry on Windows: the arguments arrive as UTF-16 and are kept as
// WTF-8, so that no argument is lost on the way in.
#include <windows.h>

#include <cwchar>
#include <vector>

#include "app.h"
#include "common/text.h"

int wmain(int argc, wchar_t** argv) {
  hsc::install_fatal_handlers();
  std::vector<hsc::platform::NativePath> args;
  for (int i = 1; i < argc; ++i) {
    args.push_back(hsc::wide_to_wtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i]))));
  }
  return static_cast<int>(hsc::run_program(args));
}
