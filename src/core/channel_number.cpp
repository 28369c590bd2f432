#include "core/channel_number.h"

#include <climits>
#include <cmath>

#include "core/text_records.h"

namespace nx {

ChannelNumber ChannelNumber::fromText(std::string_view text) {
  text = text.substr(0, text.find_first_of(std::string_view("\r\0", 2)));
  return ChannelNumber(static_cast<float>(textToNumber(text)));
}

bool ChannelNumber::inRange() const { return value_ > 0 && value_ < kChannelCount + 1; }

long ChannelNumber::whole() const {
  const double rounded = std::nearbyint(static_cast<double>(value_));
  // NaN and numbers beyond a long have no whole value: they select nothing. The bounds are
  // powers of two, exact in a double: LONG_MAX itself is not, and rounds up to 2^63, one past
  // the last long.
  constexpr double kLongEnd = 0x1p63;
  static_assert(static_cast<double>(LONG_MIN) == -kLongEnd);
  if (!(rounded >= -kLongEnd && rounded < kLongEnd)) return 0;
  return static_cast<long>(rounded);
}

long ChannelNumber::channel() const {
  const long number = whole();
  return inRange() && number >= 1 ? number : 0;
}

std::string ChannelNumber::named() const {
  const long number = channel();
  return number >= 1 ? std::to_string(number) : shown();
}

std::string ChannelNumber::shown() const { return bareNumber(value_); }

}  // namespace nx
