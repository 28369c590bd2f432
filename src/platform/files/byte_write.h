#pragma once
#include <string>

#include "platform/system/failure.h"

namespace nx {

/// Writes one byte at `offset` of the file `path`, never truncating it; nothing else of the file
/// is read or written, so several processes can each keep their own byte of one file. A
/// missing file is made in full beside its name and linked into place, so that no failure
/// (a full disk) leaves it shorter than the written byte needs, and no link is followed to
/// make it; a gap reads back as zeros.
PlatformStatus writeByteAt(const std::string& path, long long offset, unsigned char byte);

/// Whether writeByteAt could write into `path` as it stands, asked without writing or making
/// anything: success when nothing is there yet (the write makes the file), else what the
/// write's own open would meet there (another user's file, a second name where others
/// write, a file the directory's owner may not write), in its words.
PlatformStatus byteWriteProbe(const std::string& path);

}  // namespace nx
