/*
 * Checks how settings are read from NIMBORAX_ environment variables: a value is taken, a default
 * stands in for an unset one, or a failure names the variable at fault. The tests are mostly
 * tables whose rows put a value into the real process environment through ScopedEnv, call the
 * reader and compare its status and output. The environment is shared by the whole process, so
 * each change is undone at the end of its scope, before the next row runs.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/run_context.h"
#include "platform/system/environment.h"
#include "platform/serial/port_map.h"

namespace nx {
namespace {

/// Sets (or, with nullopt, removes) one environment variable for the life of the object.
struct ScopedEnv {
  std::string name;
  // Stays empty when the variable was not set, so that the destructor removes it again instead of
  // leaving it set to an empty string. The readers treat those two states differently.
  std::optional<std::string> before;
  ScopedEnv(std::string n, std::optional<std::string> value) : name(std::move(n)) {
    // The old value is copied before setenv or unsetenv runs, because either may invalidate the
    // pointer that getenv returned.
    if (const char* v = std::getenv(name.c_str())) before = v;
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    if (before)
      setenv(name.c_str(), before->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

TEST(Environment, PhoneNumberIsElevenDigitsOrTheDefault) {
  struct Case {
    std::optional<std::string> value;
    bool ok;
    std::string phone;
  };
  // An unset variable gives the default, but one set to an empty string is refused. The grouped
  // number has eleven digits in 14 characters, so separators are not stripped; "1555123456 " is
  // eleven characters long with only ten digits, so length alone is not enough.
  const Case cases[] = {
      {std::nullopt, true, kDefaultPhoneNumber},
      {"15551234567", true, "15551234567"},
      {"1555123456", false, ""},     // ten digits
      {"155512345678", false, ""},   // twelve
      {"1-555-123-4567", false, ""}, // grouped as the screen shows it
      {"1555123456 ", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    ScopedEnv env("NIMBORAX_PHONE", c.value);
    // A marker that no row expects as a number: finding it intact after a refusal shows that the
    // output is written only on success.
    std::string phone = "unchanged";
    const PlatformStatus status = phoneNumberFromEnvironment(kDefaultPhoneNumber, phone);
    EXPECT_EQ(status.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(phone, c.phone);
    } else {
      EXPECT_NE(status.message.find("NIMBORAX_PHONE must be exactly 11 digits"),
                std::string::npos);
      EXPECT_EQ(status.variable, "NIMBORAX_PHONE");
      EXPECT_EQ(phone, "unchanged");
    }
  }
}

TEST(Environment, ReportCeilingIsWholeNumbersOrTheDefaults) {
  struct Case {
    std::optional<std::string> bytes, seconds;
    std::string error;  // the start of it; "" when the values are taken
    // These initialisers are the expected defaults, 16 * 1024 * 1024 bytes and 30 minutes, so a
    // row that leaves them out expects the defaults.
    unsigned long long maxBytes = 16777216;
    double maxSeconds = 1800;
  };
  // Both ends of the seconds range are covered: 1 and 86399 are taken, 0 and 86400 refused. The
  // twenty-digit byte count is above 18446744073709551615, the largest 64-bit unsigned value, and
  // must be refused rather than wrapped or clamped.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"1", "1", "", 1, 1},
      {"1073741824", "86399", "", 1073741824, 86399},
      {"0", std::nullopt, "NIMBORAX_REPORT_MAX_BYTES must be a whole number of bytes, at least 1"},
      {"16M", std::nullopt, "NIMBORAX_REPORT_MAX_BYTES must"},
      {"-5", std::nullopt, "NIMBORAX_REPORT_MAX_BYTES must"},
      {"", std::nullopt, "NIMBORAX_REPORT_MAX_BYTES must"},
      {"99999999999999999999", std::nullopt, "NIMBORAX_REPORT_MAX_BYTES must"},  // too large
      {std::nullopt, "0", "NIMBORAX_REPORT_MAX_SECONDS must be a whole number of seconds from 1 "
                          "to 86399 (such as 1800), not \"0\""},
      {std::nullopt, "86400", "NIMBORAX_REPORT_MAX_SECONDS must"},  // a day: never told apart
      {std::nullopt, "1.5", "NIMBORAX_REPORT_MAX_SECONDS must"},
      {std::nullopt, " 60", "NIMBORAX_REPORT_MAX_SECONDS must"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.value_or("(unset)") + " / " + c.seconds.value_or("(unset)"));
    // Both variables are controlled in each row; a nullopt removes any value the test run
    // inherited, so the defaults really are what is tested.
    ScopedEnv bytes("NIMBORAX_REPORT_MAX_BYTES", c.bytes);
    ScopedEnv seconds("NIMBORAX_REPORT_MAX_SECONDS", c.seconds);
    ReportCeiling ceiling;
    const PlatformStatus status = reportCeilingFromEnvironment(ceiling);
    EXPECT_EQ(status.ok, c.error.empty());
    // Only the start is compared, so a row may give a shortened message. For a row that succeeds
    // both sides are empty, and the variable field checked next must be empty too.
    EXPECT_EQ(status.message.substr(0, c.error.size()), c.error);
    // The variable a failure is about, as its field: the first word of its message.
    EXPECT_EQ(status.variable, c.error.substr(0, c.error.find(' ')));
    if (c.error.empty()) {
      EXPECT_EQ(ceiling.maxBytes, c.maxBytes);
      EXPECT_EQ(ceiling.maxSeconds, c.maxSeconds);
    }
  }
}

// The call's budget and the trace's ceiling share the ceiling's reading; the table shows
// each variable taken, refused by its own name, and the defaults.
TEST(Environment, CallBudgetAndTraceCeilingAreWholeNumbersOrTheDefaults) {
  // Each row sets one variable and expects the defaults for the other limits. Initialisers go by
  // position, so a row that changes traceBytes has to repeat 43200 and 1073741824 before it.
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string error;  // the start of it; "" when the value is taken
    double maxSeconds = 43200;
    unsigned long long maxBytes = 1073741824, traceBytes = 67108864;
  };
  const Case cases[] = {
      {"NIMBORAX_CALL_MAX_SECONDS", std::nullopt, ""},
      {"NIMBORAX_CALL_MAX_SECONDS", "90", "", 90},
      {"NIMBORAX_CALL_MAX_SECONDS", "86400", "NIMBORAX_CALL_MAX_SECONDS must be a whole number "
                                             "of seconds from 1 to 86399 (such as 43200)"},
      {"NIMBORAX_CALL_MAX_BYTES", "4096", "", 43200, 4096},
      {"NIMBORAX_CALL_MAX_BYTES", "1G", "NIMBORAX_CALL_MAX_BYTES must be a whole number of bytes"},
      {"NIMBORAX_TRACE_MAX_BYTES", "100", "", 43200, 1073741824, 100},
      {"NIMBORAX_TRACE_MAX_BYTES", "0", "NIMBORAX_TRACE_MAX_BYTES must be a whole number of bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value.value_or("(unset)"));
    // The other two variables are not touched here, so the expected defaults hold only if the test
    // run does not have them set.
    ScopedEnv set(c.name, c.value);
    CallBudget budget;
    unsigned long long traceBytes = kDefaultTraceMaxBytes;
    PlatformStatus status = callBudgetFromEnvironment(budget);
    // The trace ceiling is read only if the budget was accepted; otherwise its status would
    // replace the failure being checked. With NIMBORAX_CALL_MAX_BYTES=1G the budget fails and this
    // is skipped, while NIMBORAX_TRACE_MAX_BYTES=0 passes the budget and fails here.
    if (status) status = traceCeilingFromEnvironment(traceBytes);
    EXPECT_EQ(status.ok, c.error.empty());
    EXPECT_EQ(status.message.substr(0, c.error.size()), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(budget.maxSeconds, c.maxSeconds);
      EXPECT_EQ(budget.maxBytes, c.maxBytes);
      EXPECT_EQ(traceBytes, c.traceBytes);
    }
  }
}

TEST(Environment, PortNumbersMapToDevices) {
  struct Case {
    int port;
    std::optional<std::string> value;  // NIMBORAX_PORT_<port>
    std::string path;                  // "" when the port maps to nothing
    std::string error;
  };
  // Unset and empty both fail, but with different wording, "is not set" and "is empty". Negative
  // port numbers are valid and keep their sign in the variable's name.
  const Case cases[] = {
      // No port has a device of its own: a record's COM1 is not /dev/ttyS0.
      {1, std::nullopt, "",
       "port 1 has no device: NIMBORAX_PORT_1 is not set; set it to the modem's device (such "
       "as /dev/ttyUSB0) or network port (rfc2217://HOST:PORT)"},
      {1016, std::nullopt, "",
       "port 1016 has no device: NIMBORAX_PORT_1016 is not set; set it to the modem's device "
       "(such as /dev/ttyUSB0) or network port (rfc2217://HOST:PORT)"},
      {2, "/dev/ttyUSB0", "/dev/ttyUSB0", ""},
      {-8, "/dev/ttyACM1", "/dev/ttyACM1", ""},
      {3, "", "",
       "port 3 has no device: NIMBORAX_PORT_3 is empty; set it to the modem's device (such as "
       "/dev/ttyUSB0) or network port (rfc2217://HOST:PORT)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    // Port -8 gives NIMBORAX_PORT_-8, a name that setenv accepts although a shell cannot assign it
    // as an ordinary variable.
    ScopedEnv env("NIMBORAX_PORT_" + std::to_string(c.port), c.value);
    std::string path;
    const PlatformStatus mapped = devicePathForPort(c.port, path);
    EXPECT_EQ(mapped.ok, c.error.empty());
    // Checked on failure as well: the path must still be empty when the port has no device.
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(mapped.message, c.error);
  }
}

// The program's own names, a port's for any number, and nothing else beginning NIMBORAX_.
TEST(Environment, UnknownVariablesAreTheMisspeltOnes) {
  for (const char* known : {"NIMBORAX_PHONE", "NIMBORAX_PORT_1", "NIMBORAX_PORT_-8",
                            "NIMBORAX_PORT_1016", "NIMBORAX_CALL_MAX_SECONDS",
                            "NIMBORAX_TRACE_MAX_BYTES"})
    EXPECT_TRUE(knownVariable(known)) << known;
  // Near misses of the port pattern: no underscore before the number, no number, a letter after
  // the digits, and a minus sign without digits.
  for (const char* unknown : {"NIMBORAX_PORT1", "NIMBORAX_PORT_", "NIMBORAX_PORT_1a",
                              "NIMBORAX_PORT_-", "NIMBORAX_LOCKDIR", "NIMBORAX_"})
    EXPECT_FALSE(knownVariable(unknown)) << unknown;
  ScopedEnv misspelt("NIMBORAX_PORT1", std::optional<std::string>("/dev/ttyUSB0"));
  ScopedEnv known("NIMBORAX_PORT_2", std::optional<std::string>("/dev/ttyUSB1"));
  const std::vector<std::string> found = unknownVariables();
  // Looks for single names instead of comparing the whole list, which may also hold unknown names
  // from the environment the tests run in.
  EXPECT_NE(std::find(found.begin(), found.end(), "NIMBORAX_PORT1"), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), "NIMBORAX_PORT_2"), found.end());
}

}  // namespace
}  // namespace nx
