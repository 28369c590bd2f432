// Fuzzes the key decoder: raw terminal bytes of any kind, decoded at once and again as they
// would arrive in pieces (what a piece leaves unused is kept for the next). Both must give the
// same keys, every key is one byte or an extended key (byte 0 and a scan code), and once no
// byte has come for the ESC time-out nothing is left unused.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/terminal/key_decoder.h"

namespace nx::fuzz {
namespace {

std::string joined(const std::vector<std::string>& keys) {
  std::string all;
  for (const std::string& k : keys) all += "[" + k + "]";
  return all;
}

void checkShapes(const DecodedKeys& d, std::size_t size) {
  if (d.used > size) finding("decoder used more bytes than it was given");
  for (const std::string& k : d.keys) {
    const bool plain = k.size() == 1;
    const bool extended = k.size() == 2 && k[0] == '\0' && k[1] != '\0';
    if (!plain && !extended) finding("a key that is neither one byte nor an extended key", k);
  }
}

}  // namespace
}  // namespace nx::fuzz

// Input: one byte whose bits cut the rest into pieces (a piece ends after each byte whose
// position's bit, counted round the 8 bits, is set), then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  ByteTaker input{data, size};
  const std::uint8_t cuts = input.byte();
  const std::string bytes = input.rest();

  const nx::DecodedKeys whole = nx::decodeKeys(bytes, true);
  checkShapes(whole, bytes.size());
  if (whole.used != bytes.size())
    finding("bytes left unused after the ESC time-out", bytes.substr(whole.used));

  // The same bytes as they come in pieces; what waits unused is decoded again with the next.
  std::vector<std::string> keys;
  std::string pending;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    pending.push_back(bytes[i]);
    if (((cuts >> (i % 8)) & 1) == 0 && i + 1 < bytes.size()) continue;
    const nx::DecodedKeys part = nx::decodeKeys(pending, false);
    checkShapes(part, pending.size());
    keys.insert(keys.end(), part.keys.begin(), part.keys.end());
    pending.erase(0, part.used);
  }
  const nx::DecodedKeys last = nx::decodeKeys(pending, true);
  keys.insert(keys.end(), last.keys.begin(), last.keys.end());
  expectEqual("keys decoded piece by piece", joined(keys), joined(whole.keys));
  return 0;
}
