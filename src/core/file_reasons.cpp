#include "core/file_reasons.h"

#include "core/text_records.h"

namespace nx {

bool hasLoneLf(const std::string& name) {
  try {
    TextReader in(name);
    int before = -1;
    for (int c = in.get(); c >= 0; c = in.get()) {
      if (c == '\n' && before != '\r') return true;
      before = c;
    }
  } catch (const FatalError&) {
    // Gone or unreadable since the read that failed: nothing more to tell about it.
  }
  return false;
}

std::string fileEndedReason(const std::string& name, const std::string& shortWords) {
  const std::string words =
      hasLoneLf(name) ? name + " has LF line ends, not CR LF: unix2dos " + name +
                            " (package dos2unix)"
                      : shortWords;
  return words + kCheckTellsMore;
}

}  // namespace nx
