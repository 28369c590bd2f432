// Fuzzes the Telnet decoder of network ports with what a hostile or broken server may send:
// the stream decoded at once and again in pieces must give the same line bytes and the same
// protocol elements; and any line bytes escaped as they go on the wire must decode to
// themselves, with no protocol element.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/serial/telnet_codec.h"

namespace nx::fuzz {
namespace {

std::string shown(const std::vector<nx::telnet::Event>& events) {
  std::string all;
  for (const auto& e : events)
    all += "[" + std::to_string(static_cast<int>(e.kind)) + " " + std::to_string(e.verb) + " " +
           std::to_string(e.option) + " " + std::to_string(e.command) + " " + e.value + "]";
  return all;
}

}  // namespace
}  // namespace nx::fuzz

// Input: one byte whose bits cut the rest into pieces (a piece ends after each byte whose
// position's bit, counted round the 8 bits, is set), then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  using namespace nx::telnet;
  ByteTaker input{data, size};
  const std::uint8_t cuts = input.byte();
  const std::string stream = input.rest();

  Decoder whole;
  std::string wholeData;
  std::vector<Event> wholeEvents;
  whole.decode(stream, wholeData, wholeEvents);
  if (wholeData.size() > stream.size()) finding("more line bytes than the stream held");

  Decoder pieces;
  std::string pieceData;
  std::vector<Event> pieceEvents;
  std::size_t from = 0;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (((cuts >> (i % 8)) & 1) == 0 && i + 1 < stream.size()) continue;
    pieces.decode(std::string_view(stream).substr(from, i + 1 - from), pieceData, pieceEvents);
    from = i + 1;
  }
  expectEqual("line bytes decoded piece by piece", pieceData, wholeData);
  expectEqual("protocol decoded piece by piece", shown(pieceEvents), shown(wholeEvents));

  Decoder plain;
  std::string back;
  std::vector<Event> none;
  plain.decode(escapeData(stream), back, none);
  expectEqual("escaped line bytes decoded", back, stream);
  if (!none.empty()) finding("escaped line bytes gave a protocol element", shown(none));
  return 0;
}
