#include "core/hayes_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nx {
namespace {

// Where a command line dials, as a Hayes modem parses it: the D of a basic command only.
TEST(HayesCommand, FindsTheDialCommandAndNothingThatOnlyLooksLikeOne) {
  struct Case {
    std::string text;
    std::optional<std::size_t> at;  // the D's offset
  };
  const Case cases[] = {
      {"ATDT19005550123;", 2},
      {"ATX4DT5551234", 4},             // after a basic command and its number
      {"atm3dt5551234", 4},             // either letter case
      {"AT DL", 3},                     // blanks passed over; dial the last number
      {"ATH0ATDT555", 6},               // a second "AT" is two basic commands, then D
      {"UPDATED", 6},                   // the modem hunts for AT: "ED" follows it
      {"ATS7=60D5551234", 7},           // a register's value is its digits alone
      {"ATZ\rATDT555", 6},              // the second line of a quoted item
      {"ATZ\nATD555", 6},
      {"AT+CGDCONT=1,\"IP\";D555", 18}, // an extended command ends at ";"
      {"AT&D2", std::nullopt},          // DTR handling
      {"AT\\D", std::nullopt},
      {"AT%D1&W", std::nullopt},
      {"ATS7=D", std::nullopt},         // a register set to the character D
      {"ATS7?", std::nullopt},
      {"ATS0=1&W", std::nullopt},       // auto-answer, stored: the host's own business
      {"AT&F E0 V1 X4", std::nullopt},
      {"AT+FCLASS=0;&D2", std::nullopt},
      {"AT+MS=\"V34;D\"", std::nullopt},  // ";" and D inside a quoted value
      {"ATZ", std::nullopt},
      {"", std::nullopt},
      {"D555", std::nullopt},           // no AT: no command line at all
      {"A", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dialCommandAt(c.text), c.at);
  }
}

}  // namespace
}  // namespace nx
