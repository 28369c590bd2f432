/*
 * Runs a table of byte strings through decodeKeys and compares the keys and the count of bytes
 * used. Each case is a single fresh call, so a sequence that has not fully arrived shows as bytes
 * left unused, to be offered again with the ones that follow. The timeout flag settles such a
 * rest: a lone ESC becomes a key, while an unfinished sequence is dropped.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nx {
namespace {

// An extended key is two bytes, NUL and then the scan code; the braces build the string from
// chars, so the leading NUL does not end it.
std::string ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
const std::string kEscKey = "\x1b";

struct Case {
  const char* what;
  std::string bytes;
  bool timedOut;
  std::vector<std::string> keys;
  // Dropped bytes count as used too: the unknown sequence ESC [99~ gives no key yet uses 5.
  std::size_t used;
};

TEST(KeyDecoder, TurnsTerminalBytesIntoKeys) {
  // In the noise case the decoder gives up part way: of 42 bytes the last 9 come out as keys, so
  // 33 are dropped, namely ESC, [ and 31 digits.
  const Case cases[] = {
      {"plain bytes are keys of their own", "ab\r", false, {"a", "b", "\r"}, 3},
      {"a lone ESC waits for the rest of a sequence", "\x1b", false, {}, 0},
      {"a lone ESC is the ESC key once timed out", "\x1b", true, {kEscKey}, 1},
      {"keys before a waiting ESC still come", "x\x1b", false, {"x"}, 1},
      {"ESC then a plain byte: ESC and the byte", "\x1bx", false, {kEscKey, "x"}, 2},
      {"two ESCs", "\x1b\x1b", true, {kEscKey, kEscKey}, 2},
      {"up", "\x1b[A", false, {ext(0x48)}, 3},
      {"down", "\x1b[B", false, {ext(0x50)}, 3},
      {"right", "\x1b[C", false, {ext(0x4D)}, 3},
      {"left (application mode)", "\x1bOD", false, {ext(0x4B)}, 3},
      {"home, end", "\x1b[H\x1bOF", false, {ext(0x47), ext(0x4F)}, 6},
      {"home, end as VT220", "\x1b[1~\x1b[4~", false, {ext(0x47), ext(0x4F)}, 8},
      {"ins, del", "\x1b[2~\x1b[3~", false, {ext(0x52), ext(0x53)}, 8},
      {"pgup, pgdn", "\x1b[5~\x1b[6~", false, {ext(0x49), ext(0x51)}, 8},
      {"F1-F4 as SS3", "\x1bOP\x1bOS", false, {ext(0x3B), ext(0x3E)}, 6},
      {"F1, F5 as VT220", "\x1b[11~\x1b[15~", false, {ext(0x3B), ext(0x3F)}, 10},
      {"F6, F10", "\x1b[17~\x1b[21~", false, {ext(0x40), ext(0x44)}, 10},
      {"F11, F12", "\x1b[23~\x1b[24~", false, {ext(0x85), ext(0x86)}, 10},
      {"F1, F5 of the Linux console", "\x1b[[A\x1b[[E", false, {ext(0x3B), ext(0x3F)}, 8},
      {"ctrl-up: the modifier is passed over", "\x1b[1;5A", false, {ext(0x48)}, 6},
      {"shift-F1", "\x1b[1;2P", false, {ext(0x3B)}, 6},
      {"ctrl-del", "\x1b[3;5~", false, {ext(0x53)}, 6},
      {"a sequence split over reads waits", "\x1b[1", false, {}, 0},
      {"a sequence cut short is dropped, not ESC", "\x1b[1", true, {}, 3},
      {"an SS3 cut short is dropped", "\x1bO", true, {}, 2},
      {"an unknown sequence is dropped", "\x1b[99~\x1b[Zq", false, {"q"}, 9},
      {"a sequence broken by ESC: the new ESC goes on", "\x1b[2\x1b[A", false, {ext(0x48)}, 6},
      {"a sequence broken by a control byte", "\x1b[2\r", false, {"\r"}, 4},
      {"noise that never ends a sequence is dropped", "\x1b[" + std::string(40, '1'), false,
       {"1", "1", "1", "1", "1", "1", "1", "1", "1"}, 42},
      {"keys around a sequence", "a\x1b[Bb", false, {"a", ext(0x50), "b"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedKeys d = decodeKeys(c.bytes, c.timedOut);
    EXPECT_EQ(d.keys, c.keys);
    EXPECT_EQ(d.used, c.used);
  }
}

}  // namespace
}  // namespace nx
