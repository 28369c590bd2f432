#pragma once
#include <string>
#include <string_view>

namespace nx {

/// Appends the glyph of one code page 437 character: its Unicode form in UTF-8 when `utf8`,
/// else a plain ASCII stand-in (+ - | for box lines, # for blocks, the bare letter for an
/// accented one). 0 is a blank; 1-31 and 127 are the code page's pictures, not controls.
void appendGlyph(std::string& out, unsigned char ch, bool utf8);

/// A code page 437 text as UTF-8.
std::string cp437ToUtf8(std::string_view text);

}  // namespace nx
