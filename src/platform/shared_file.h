#pragma once
#include <string>

namespace nx {

/// Writes one byte at `offset` of the file `path`, creating the file when it is missing and
/// never truncating it; nothing else of the file is read or written, so several processes can
/// each keep their own byte of one file. A gap before the byte reads back as zeros. False,
/// with `error` saying why, when the file cannot be opened, written or closed.
bool writeByteAt(const std::string& path, long long offset, unsigned char byte,
                 std::string& error);

}  // namespace nx
