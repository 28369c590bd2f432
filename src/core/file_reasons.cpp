#include "core/file_reasons.h"

#include <cerrno>

#include "core/text_records.h"

namespace nx {

void requireReadable(const std::string& name, const std::string& needed) {
  File in;
  const PlatformStatus opened = in.open(name, File::Mode::Read);
  if (opened) return;
  // Only a missing file gets more words: any other failure (a name refused, a file that the
  // directory's owner may not read) is said whole by the file layer.
  if (opened.code == ENOENT)
    throw FatalError(opened.message + needed, FatalError::CheckTellsMore{});
  throw FatalError(opened.message);
}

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
  return hasLoneLf(name) ? name + " has LF line ends, not CR LF: unix2dos " + name +
                            " (package dos2unix)"
                      : shortWords;
}

}  // namespace nx
