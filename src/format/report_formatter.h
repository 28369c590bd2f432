#pragma once
#include <string>
#include <string_view>

#include "run/run_context.h"

namespace nx {

inline constexpr const char* kWorkFile = "TEMP.MNU";

/// Rewrites a captured report file into its display form: the kind's header file, then every
/// non-empty line title-cased with the colour codes in front. Kind code "1"-"4".
void formatReport(RunContext& ctx, const std::string& reportFile, std::string_view kindCode);

/// A copy in which every letter that starts a word (first, or after a non-letter) is upper-case.
std::string titleCaseWords(std::string_view text);

}  // namespace nx
