/*
 * Translates between a serial line's bytes and the Telnet stream that carries them, COM-PORT
 * commands included. Incoming bytes run through the decoder's state machine, which separates line
 * data from protocol events; the verbs among those events are what the option negotiation takes as
 * input, and it returns the bytes to send back. In the other direction, builders frame commands
 * and double 0xFF. The decoder keeps its state between calls, so one instance must see a
 * connection's bytes in order. Nothing here does any I/O.
 */
#include "platform/serial/telnet_codec.h"

#include <cstring>

namespace nx::telnet {
namespace {

// A subnegotiation longer than this is no COM-PORT command: the rest of it is dropped.
constexpr std::size_t kLongestSub = 64;

}  // namespace

// Data and events land in separate outputs, so their order relative to each other within one call
// is not kept. Both outputs are appended to, never cleared.
void Decoder::decode(std::string_view bytes, std::string& data, std::vector<Event>& events) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    switch (state_) {
      case State::Data: {
        // The line's bytes go over in runs up to the next IAC: a report is mostly that.
        const void* iac = std::memchr(p, kIac, static_cast<std::size_t>(end - p));
        const char* stop = iac ? static_cast<const char*>(iac) : end;
        data.append(p, static_cast<std::size_t>(stop - p));
        p = stop;
        if (p < end) {
          state_ = State::Iac;
          ++p;
        }
        // p already stands on the next unread byte, so the increment at the loop's end must be
        // skipped or that byte would be lost.
        continue;
      }
      case State::Iac:
        if (c == kIac) {
          data += static_cast<char>(kIac);
          state_ = State::Data;
        } else if (c == kDo || c == kDont || c == kWill || c == kWont) {
          verb_ = c;
          state_ = State::Verb;
        } else if (c == kSb) {
          // The previous subnegotiation's bytes are still here, as nothing clears them when it
          // ends.
          sub_.clear();
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, GA, a stray SE: nothing for the line
        }
        break;
      case State::Verb:
        events.push_back({Event::Kind::Option, verb_, c, 0, {}});
        state_ = State::Data;
        break;
      case State::Sub:
        if (c == kIac) {
          state_ = State::SubIac;
        } else if (sub_.size() < kLongestSub) {
          sub_ += static_cast<char>(c);
        }
        break;
      // A doubled IAC is one value byte; anything else ends the subnegotiation. An event needs at
      // least the option and command bytes, and an overlong one is still reported, its value cut
      // to 62 bytes.
      case State::SubIac:
        if (c == kIac) {
          if (sub_.size() < kLongestSub) sub_ += static_cast<char>(kIac);
          state_ = State::Sub;
        } else {
          // IAC SE ends it; so does any other command, which a sound peer never sends here.
          if (sub_.size() >= 2 && static_cast<unsigned char>(sub_[0]) == kComPort)
            events.push_back({Event::Kind::ComPort, 0, 0, static_cast<unsigned char>(sub_[1]),
                              sub_.substr(2)});
          state_ = State::Data;
        }
        break;
    }
    ++p;
  }
}

std::string escapeData(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (;;) {
    const std::size_t at = bytes.find(static_cast<char>(kIac));
    if (at == std::string_view::npos) {
      out.append(bytes);
      return out;
    }
    // The copy includes the 0xFF found and the next line adds its twin: 01 FF 02 becomes 01 FF FF
    // 02.
    out.append(bytes.substr(0, at + 1));
    out += static_cast<char>(kIac);
    bytes.remove_prefix(at + 1);
  }
}

std::string optionCommand(unsigned char verb, unsigned char option) {
  // The braced list keeps a zero byte, such as option kBinary, which a C string would end at.
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string comPortCommand(unsigned char command, std::string_view value) {
  std::string out = {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                     static_cast<char>(command)};
  // Only the value is escaped: the framing IACs must stay single to be read as commands.
  out += escapeData(value);
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSe);
  return out;
}

std::string fourBytes(std::uint32_t value) {
  // High byte first: 115200 (0x0001C200) gives 00 01 C2 00.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::uint32_t fromFourBytes(std::string_view value) {
  if (value.size() != 4) return 0;
  std::uint32_t n = 0;
  // Without the cast, a byte such as 0xC2 could sign-extend where char is signed and overwrite the
  // higher bits.
  for (char c : value) n = n << 8 | static_cast<unsigned char>(c);
  return n;
}

Options::Options(std::vector<unsigned char> mine, std::vector<unsigned char> theirs) {
  for (unsigned char o : mine) acceptMine_[o] = true;
  for (unsigned char o : theirs) acceptTheirs_[o] = true;
}

// DO and DONT concern this side's options, WILL and WONT the peer's. Any other verb would be
// handled as WONT, so callers pass only these four. With option 3 accepted, a first DO 3 returns
// WILL 3 and a repeated one returns nothing.
std::string Options::receive(unsigned char verb, unsigned char option) {
  const bool aboutMine = verb == kDo || verb == kDont;
  const bool on = verb == kDo || verb == kWill;
  Agreed& state = aboutMine ? mine_[option] : theirs_[option];
  const bool accept = aboutMine ? acceptMine_[option] : acceptTheirs_[option];
  const unsigned char yes = aboutMine ? kWill : kDo;
  const unsigned char no = aboutMine ? kWont : kDont;
  if (on) {
    if (state == Agreed::Yes) return "";
    if (state == Agreed::Asked) {  // the answer to our own request
      state = Agreed::Yes;
      return "";
    }
    if (!accept) return optionCommand(no, option);
    state = Agreed::Yes;
    return optionCommand(yes, option);
  }
  if (state == Agreed::No) return "";
  // Read before the next line overwrites it, since state is a reference into the table.
  const bool wasAsked = state == Agreed::Asked;
  state = Agreed::No;
  if (wasAsked) {
    (aboutMine ? refusedMine_ : refusedTheirs_)[option] = true;
    return "";
  }
  return optionCommand(no, option);
}

std::string Options::ask(unsigned char verb, unsigned char option) {
  Agreed& state = verb == kWill ? mine_[option] : theirs_[option];
  // Marking the option as asked is what lets receive() take the peer's reply as an answer and stay
  // silent.
  if (state != Agreed::No) return "";
  state = Agreed::Asked;
  return optionCommand(verb, option);
}

std::string comPortName(unsigned char command) {
  static const char* const kNames[] = {
      "SIGNATURE",         "SET-BAUDRATE",     "SET-DATASIZE",        "SET-PARITY",
      "SET-STOPSIZE",      "SET-CONTROL",      "NOTIFY-LINESTATE",    "NOTIFY-MODEMSTATE",
      "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK", "SET-MODEMSTATE-MASK",
      "PURGE-DATA"};
  // 101 is named like 1, SET-BAUDRATE; 113 maps to 13, past the table, and is shown by its full
  // number.
  const unsigned char base = command >= kServerReply ? command - kServerReply : command;
  if (base < sizeof kNames / sizeof kNames[0]) return kNames[base];
  return "COM-PORT command " + std::to_string(command);
}

}  // namespace nx::telnet
