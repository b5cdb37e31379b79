/*
 * Checks the decimal parser against a table: one optional plus sign and digits up to 2^64 - 1 give
 * a value, and the other texts listed give none.
 */
#include "base/number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hsc {
namespace {

TEST(ParseDecimal, AcceptsOnlyPlusAndDigitsBelowTwoToThe64) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  // The value is bounded, not the number of digits: leading zeros are harmless, while 2^64 is
  // refused instead of wrapping to 0.
  const Case cases[] = {
      {"0", 0},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"0000000000000000000001", 1},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-5", std::nullopt},
      {"++5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5x", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal_u64(c.text), c.value);
  }
}

}  // namespace
}  // namespace hsc
