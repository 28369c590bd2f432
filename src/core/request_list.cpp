#include "core/request_list.h"

#include "core/text_records.h"

namespace nx {
namespace {

constexpr int kAcceptLimit = kMaxReportSets - 1;  // more than this many accepted ends the list

std::string flagOf(const std::string& field) {
  if (field.empty()) return "";
  char c = field[0];
  return std::string(1, upperLetter(c));
}

}  // namespace

void openRequestList(RunContext& ctx) {
  ctx.requestList.reset();
  ctx.requestList = std::make_unique<TextReader>(kRequestListFile);
}

std::optional<ReportSet> nextReportSet(RunContext& ctx, int acceptedSoFar, ListPass pass) {
  if (!ctx.requestList) throw FatalError(std::string(kRequestListFile) + " is not open");
  TextReader& in = *ctx.requestList;
  for (;;) {
    // The end is tested only before an identifier: a set cut short by the end of the file is a
    // read past its end, never a quiet end of the list.
    if (pass == ListPass::First && (acceptedSoFar > kAcceptLimit || atFileEnd(in))) return std::nullopt;
    ReportSet set;
    set.identifier = readTextField(in);
    if (set.identifier.empty()) continue;
    for (std::string& flag : set.flags) flag = flagOf(readTextField(in));
    return set;
  }
}

}  // namespace nx
