#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nx {

/// The keys found at the start of some raw terminal input.
struct DecodedKeys {
  std::vector<std::string> keys;  // as Keyboard::pendingKey gives them
  std::size_t used = 0;           // bytes consumed; the rest is a sequence still arriving
};

/// Turns raw terminal bytes into keys. A plain byte is a key of its own. ESC followed by '['
/// or 'O' starts an escape sequence: arrows, Home/End, PgUp/PgDn, Ins/Del and F1-F12 (with
/// or without modifiers) become an extended key, "\0" and the key's PC scan code; any other
/// complete sequence is dropped. ESC followed by anything else is an ESC key, and the byte
/// after it decodes on its own.
/// An ESC or a sequence at the end of `bytes` is left unused, since more of it may still come,
/// unless `timedOut` (no byte has arrived for the ESC time-out): then a lone ESC is the ESC
/// key and a started sequence is dropped.
DecodedKeys decodeKeys(std::string_view bytes, bool timedOut);

}  // namespace nx
