#pragma once
#include <array>
#include <string_view>

namespace nx {

enum class ReportKind { Local, Regional, Zone, Recreational };

/// What each report kind is called and where it shows, in the fixed order of the kinds.
struct ReportKindInfo {
  ReportKind kind;
  std::string_view name;        // what the operator calls it: "Local"
  std::string_view command;     // service command that requests the report
  std::string_view fileStem;    // report file of set n: stem followed by n
  std::string_view headerFile;  // header copied in front of the display file
  int dropAfterCut;             // characters dropped from the start of the capture
};

inline constexpr std::array<ReportKindInfo, 4> kReportKinds{{
    {ReportKind::Local, "Local", "LFP", "LOCAL.", "HEADER.LOC", 6},
    {ReportKind::Regional, "Regional", "FA", "REGION.", "HEADER.REG", 7},
    {ReportKind::Zone, "Zone", "ZFP", "ZONE.", "HEADER.ZON", 6},
    {ReportKind::Recreational, "Recreational", "REC", "REC.", "HEADER.REC", 6},
}};

inline const ReportKindInfo& kindInfo(ReportKind k) { return kReportKinds[static_cast<int>(k)]; }

}  // namespace nx
