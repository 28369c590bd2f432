#pragma once
#include <string>
#include <string_view>

#include "platform/system/failure.h"

namespace nx {

/// The service's telephone number into `phone`: NIMBORAX_PHONE when set, or `fallback` when
/// it is not. A NIMBORAX_PHONE of anything but exactly 11 digits is a failure that says so,
/// and leaves `phone` as it was.
PlatformStatus phoneNumberFromEnvironment(std::string_view fallback, std::string& phone);

}  // namespace nx
