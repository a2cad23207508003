// SPDX-License-Identifier: MIT
// -P and -B of both programs: helper mode, device paths, names under /dev,
// port numbers; the last -P counts; -B marks the rate as given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "line/line_options.h"
#include "line/state.h"

namespace {

// Checks how values of the port and rate options turn into global line state: helper mode, a
// device path or a port number. Each test resets that state, hands values straight to the setters
// and reads the globals back. No device is opened, so the names need not exist. The closing resets
// keep one test's settings out of the next.
struct PortCase {
  const char* value;
  int helper;
  const char* device;  // nullptr: a port number
  int number;          // PortNumber when no device is named
};

TEST(PortOption, EveryFormOfTheValue) {
  // A lone dash leaves PortNumber at its reset value of 1, though atoi gives 0 for it. The tty
  // prefix is case-sensitive, so TTYUSB0 is taken as a number and gives 0.
  const PortCase cases[] = {
      {.value = "-", .helper = 1, .device = nullptr, .number = 1},
      {.value = "/dev/ttyUSB0", .helper = 0, .device = "/dev/ttyUSB0", .number = 1},
      {.value = "ttyUSB0", .helper = 0, .device = "/dev/ttyUSB0", .number = 1},
      {.value = "tty", .helper = 0, .device = "/dev/tty", .number = 1},
      {.value = "2", .helper = 0, .device = nullptr, .number = 2},
      {.value = "3abc", .helper = 0, .device = nullptr, .number = 3},
      {.value = "serial", .helper = 0, .device = nullptr, .number = 0},
      {.value = "TTYUSB0", .helper = 0, .device = nullptr, .number = 0},
      {.value = "--", .helper = 0, .device = nullptr, .number = 0},
  };
  for (const PortCase& c : cases) {
    reset_line_state();
    OptionValue v{c.value, std::atoi(c.value), false};
    EXPECT_EQ(set_port_option(v), OptionStep::Next);
    EXPECT_EQ(HelperMode, c.helper) << c.value;
    if (c.device == nullptr) {
      EXPECT_EQ(PortDevice, nullptr) << c.value;
      EXPECT_EQ(PortNumber, c.number) << c.value;
    } else {
      EXPECT_STREQ(PortDevice, c.device) << c.value;
    }
  }
  reset_line_state();
}

TEST(PortOption, TheLastCounts) {
  reset_line_state();
  (void)set_port_option({"-", 0, false});
  (void)set_port_option({"ttyS1", 0, false});
  // The device name has to undo the helper mode set one call earlier.
  EXPECT_EQ(HelperMode, 0);
  EXPECT_STREQ(PortDevice, "/dev/ttyS1");
  (void)set_port_option({"4", 4, false});
  EXPECT_EQ(PortDevice, nullptr);
  EXPECT_EQ(PortNumber, 4);
  (void)set_port_option({"-", 0, true});
  EXPECT_EQ(HelperMode, 1);
  reset_line_state();
}

TEST(PortOption, NameUnderDevTooLongStaysTooLong) {
  reset_line_state();
  const std::string name = "tty" + std::string(5000, 'x');
  (void)set_port_option({name.c_str(), 0, false});
  ASSERT_NE(PortDevice, nullptr);
  EXPECT_EQ(std::strncmp(PortDevice, "/dev/ttyxxx", 11), 0);
  // The stored path may be shorter than the 5008 characters asked for, but it must still reach the
  // limit.
  EXPECT_GE(std::strlen(PortDevice), line_limits::kDeviceName) << "refused by the open, never cut to another name";
  reset_line_state();
}

TEST(RateOption, MarksTheRateAsGiven) {
  reset_line_state();
  EXPECT_EQ(BaudrateGiven, 0);
  EXPECT_EQ(set_rate_option({"115200", 115200, false}), OptionStep::Next);
  EXPECT_EQ(Baudrate, 115200u);
  EXPECT_EQ(BaudrateGiven, 1);
  reset_line_state();
  // The reset has to clear the mark along with the rate.
  EXPECT_EQ(BaudrateGiven, 0);
}

}  // namespace
