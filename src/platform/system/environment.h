#pragma once
#include <string>
#include <string_view>

namespace nx {

/// The service's telephone number: NIMBORAX_PHONE when set (it must be exactly 11 digits,
/// else `error` says why and the result is false), or `fallback` when it is not set.
bool phoneNumberFromEnvironment(std::string_view fallback, std::string& phone,
                                std::string& error);

}  // namespace nx
