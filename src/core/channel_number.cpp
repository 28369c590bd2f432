#include "core/channel_number.h"

#include <climits>
#include <cmath>

#include "core/text_records.h"

namespace nx {

ChannelNumber ChannelNumber::fromText(std::string_view text) {
  return ChannelNumber(static_cast<float>(textToNumber(text)));
}

bool ChannelNumber::inRange() const { return value_ > 0 && value_ < 65; }

long ChannelNumber::whole() const {
  const double rounded = std::nearbyint(static_cast<double>(value_));
  // NaN and numbers beyond a long have no whole value: they select nothing.
  if (!(rounded >= static_cast<double>(LONG_MIN) && rounded <= static_cast<double>(LONG_MAX)))
    return 0;
  return static_cast<long>(rounded);
}

std::string ChannelNumber::shown() const { return bareNumber(value_); }

}  // namespace nx
