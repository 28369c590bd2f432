#include "format/report_formatter.h"

// Placeholder until this part is built.
namespace nx {

void formatReport(RunContext&, const std::string&, std::string_view) {}
std::string titleCaseWords(std::string_view text) { return std::string(text); }

}  // namespace nx
