#include "core/request_list.h"

#include "core/file_reasons.h"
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

// Bounded: a field longer than any identifier the service takes ends the run before it costs
// memory. A list that ends inside the set says so, or that its lines end in LF alone, which
// runs the sets into one another.
std::string readListField(TextReader& in, int setNumber) {
  try {
    return readTextField(in, kLongestListField);
  } catch (const FieldTooLong& e) {
    throw FatalError(std::string(e.what()) + " in set " + std::to_string(setNumber) +
                     ", longer than any identifier the service takes");
  } catch (const ReadPastEnd&) {
    throw ReadPastEnd(fileEndedReason(kRequestListFile, std::string(kRequestListFile) +
                                                            " ends inside set " +
                                                            std::to_string(setNumber)),
                      FatalError::CheckTellsMore{});
  }
}

ReadStatus listFieldStatus(TextReader& in, int setNumber, std::string& field) {
  return readStatusOf([&] { field = readListField(in, setNumber); });
}

void openRequestList(RunContext& ctx) {
  ctx.requestList.reset();
  ctx.requestList = std::make_unique<TextReader>(kRequestListFile);
}

std::optional<ReportSet> readReportSet(TextReader& in, int acceptedSoFar, ListPass pass) {
  for (;;) {
    // The end is tested only before an identifier: a set cut short by the end of the file is a
    // read past its end, never a quiet end of the list.
    if (pass == ListPass::First && (acceptedSoFar > kAcceptLimit || atFileEnd(in))) return std::nullopt;
    ReportSet set;
    set.identifier = readListField(in, acceptedSoFar + 1);
    if (set.identifier.empty()) continue;
    for (std::string& flag : set.flags) flag = flagOf(readListField(in, acceptedSoFar + 1));
    return set;
  }
}

std::optional<ReportSet> nextReportSet(RunContext& ctx, int acceptedSoFar, ListPass pass) {
  if (!ctx.requestList) throw FatalError(std::string(kRequestListFile) + " is not open");
  return readReportSet(*ctx.requestList, acceptedSoFar, pass);
}

}  // namespace nx
