/*
 * Wraps `FixedError` values in a `std::error_code` whose category supplies their text, with the
 * wording for a NUL in a path left to the platform.
 */
#include "platform/fixed_error.h"

#include <string>

#include "platform/platform.h"

namespace hsc::platform {
namespace {

class FixedCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "hoardscanner"; }
  std::string message(int code) const override {
    switch (static_cast<FixedError>(code)) {
      case FixedError::NotRegularFile: return "not a regular file";
      case FixedError::UnexpectedEnd: return "failed to fill whole buffer";
      case FixedError::NulInPath: return nul_in_path_text();
      case FixedError::Replaced: return "replaced while it was opened";
    }
    return "unknown error";
  }
};

// Categories compare by address, so `is_fixed_error` recognises a code only because `make_error`
// uses this same object.
const FixedCategory FIXED_CATEGORY;

}  // namespace

std::error_code make_error(FixedError error) { return {static_cast<int>(error), FIXED_CATEGORY}; }

bool is_fixed_error(const std::error_code& error) { return error.category() == FIXED_CATEGORY; }

}  // namespace hsc::platform
