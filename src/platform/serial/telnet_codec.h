#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nx::telnet {

// Telnet commands and the options this line uses.
inline constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                               kSb = 250, kSe = 240;
inline constexpr unsigned char kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;

/// The commands of the COM-PORT option as a client sends them; a server answers each with
/// the same command plus kServerReply.
enum class ComPort : unsigned char {
  SetBaudrate = 1,
  SetDatasize = 2,
  SetParity = 3,
  SetStopsize = 4,
  SetControl = 5,
  NotifyLinestate = 6,
  NotifyModemstate = 7,
  SetLinestateMask = 10,
  SetModemstateMask = 11,
  PurgeData = 12,
};
inline constexpr unsigned char kServerReply = 100;

// SET-CONTROL values.
inline constexpr unsigned char kNoFlowControl = 1, kHardwareFlowControl = 3, kDtrOn = 8,
                               kDtrOff = 9, kRtsOn = 11, kRtsOff = 12;
// The carrier-detect bit of a modem state, and PURGE-DATA's "the server's receive buffer".
inline constexpr unsigned char kModemStateDcd = 0x80, kPurgeReceive = 1;

/// One protocol element found among the received bytes: an option verb (kDo, kDont, kWill,
/// kWont) with its option, or a COM-PORT subnegotiation with its command byte (as sent:
/// a server's answers carry kServerReply) and its value, unescaped.
struct Event {
  enum class Kind { Option, ComPort } kind = Kind::Option;
  unsigned char verb = 0;    // Option
  unsigned char option = 0;  // Option
  unsigned char command = 0; // ComPort
  std::string value;         // ComPort
  bool operator==(const Event&) const = default;
};

/// Splits a Telnet stream into the line's bytes and the protocol, wherever the reads cut it:
/// a command split across two reads is completed by the second.
class Decoder {
 public:
  /// Appends the data bytes of `bytes` to `data` (IAC IAC as one 0xFF) and the protocol
  /// elements to `events`. Other commands (NOP, GA, ...) and subnegotiations of options other
  /// than COM-PORT are dropped.
  void decode(std::string_view bytes, std::string& data, std::vector<Event>& events);

 private:
  enum class State { Data, Iac, Verb, Sub, SubIac };
  State state_ = State::Data;
  unsigned char verb_ = 0;
  std::string sub_;  // the subnegotiation so far: option, then its bytes
};

/// `bytes` with every 0xFF doubled, as data goes on a Telnet connection.
std::string escapeData(std::string_view bytes);
/// IAC verb option.
std::string optionCommand(unsigned char verb, unsigned char option);
/// IAC SB COM-PORT command value IAC SE, the value's 0xFF doubled.
std::string comPortCommand(unsigned char command, std::string_view value);
inline std::string comPortCommand(ComPort command, std::string_view value) {
  return comPortCommand(static_cast<unsigned char>(command), value);
}
/// A 32-bit value in network order, as SET-BAUDRATE carries it; and back (0 when the value
/// is not four bytes).
std::string fourBytes(std::uint32_t value);
std::uint32_t fromFourBytes(std::string_view value);

/// Which options each side takes, and the answers that keep both sides agreed without loops:
/// an offer or a request is answered once, an answer to one's own request is not answered.
class Options {
 public:
  /// `mine`: options this side performs when asked (DO); `theirs`: options it lets the other
  /// side perform (WILL).
  Options(std::vector<unsigned char> mine, std::vector<unsigned char> theirs);
  /// The reply to a received verb, "" for none.
  std::string receive(unsigned char verb, unsigned char option);
  /// Asks to perform (WILL) or to have the other side perform (DO) an option: the command
  /// to send, "" when it is already agreed or asked for.
  std::string ask(unsigned char verb, unsigned char option);
  bool mineOn(unsigned char option) const { return mine_[option] == Agreed::Yes; }
  /// The other side refused an option this side asked to perform.
  bool mineRefused(unsigned char option) const { return refusedMine_[option]; }

 private:
  enum class Agreed : unsigned char { No, Yes, Asked };
  std::array<bool, 256> acceptMine_{}, acceptTheirs_{}, refusedMine_{};
  std::array<Agreed, 256> mine_{}, theirs_{};
};

/// The name of a COM-PORT command for the trace ("SET-BAUDRATE"); a server's answers are
/// named by the command they answer.
std::string comPortName(unsigned char command);

}  // namespace nx::telnet
