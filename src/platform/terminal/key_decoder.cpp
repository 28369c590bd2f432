#include "platform/terminal/key_decoder.h"

namespace nx {
namespace {

constexpr char kEsc = '\x1b';
// A sequence longer than this without its final byte is noise, not a key.
constexpr std::size_t kLongestSequence = 32;

std::string extended(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// PC scan codes of the keys a terminal sends as sequences.
constexpr int kUp = 0x48, kDown = 0x50, kRight = 0x4D, kLeft = 0x4B;
constexpr int kHome = 0x47, kEnd = 0x4F, kPgUp = 0x49, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr int kF1 = 0x3B;  // F1-F10 follow in order
constexpr int kF11 = 0x85, kF12 = 0x86;

// A final letter (CSI or SS3): arrows, Home/End, and F1-F4 as P-S. 0 when not a key.
int letterKey(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    default: return 0;
  }
}

// The number of a CSI ... ~ sequence (VT220 editing and function keys). 0 when not a key.
int tildeKey(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return kF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kF1 + 5 + (n - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

enum class Sequence { Incomplete, Complete, Broken };

struct Csi {
  Sequence state = Sequence::Incomplete;
  std::size_t length = 0;  // Complete: the bytes it took; Broken: the bytes before the break
  int scan = 0;            // its key, 0 when the sequence is no key
};

// Reads the CSI sequence `b` (starting with ESC [).
Csi decodeCsi(std::string_view b) {
  Csi csi;
  // The Linux console's F1-F5: ESC [ [ A .. E.
  if (b.size() > 2 && b[2] == '[') {
    if (b.size() < 4) return csi;
    if (b[3] >= 'A' && b[3] <= 'E') csi.scan = kF1 + (b[3] - 'A');
    csi.state = Sequence::Complete;
    csi.length = 4;
    return csi;
  }
  int first = -1;  // the first parameter; a modifier after ';' is passed over
  bool inFirst = true;
  for (std::size_t i = 2; i < b.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    if (c >= 0x40 && c <= 0x7E) {
      csi.state = Sequence::Complete;
      csi.length = i + 1;
      if (c == '~') csi.scan = tildeKey(first);
      else if (first <= 1) csi.scan = letterKey(static_cast<char>(c));
      return csi;
    }
    if (c < 0x20 || c > 0x3F) {
      csi.state = Sequence::Broken;
      csi.length = i;
      return csi;
    }
    if (c == ';') {
      inFirst = false;
    } else if (inFirst && c >= '0' && c <= '9' && first < 1000) {
      first = (first < 0 ? 0 : first) * 10 + (c - '0');
    }
    if (i >= kLongestSequence) {
      csi.state = Sequence::Broken;
      csi.length = i + 1;
      return csi;
    }
  }
  return csi;
}

}  // namespace

DecodedKeys decodeKeys(std::string_view bytes, bool timedOut) {
  DecodedKeys out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != kEsc) {
      out.keys.push_back(std::string(1, bytes[i]));
      ++i;
      continue;
    }
    std::string_view rest = bytes.substr(i);
    if (rest.size() == 1) {
      if (!timedOut) break;
      out.keys.push_back(std::string(1, kEsc));
      ++i;
      continue;
    }
    if (rest[1] == 'O') {
      if (rest.size() < 3) {
        if (timedOut) i = bytes.size();  // a sequence cut short: dropped
        break;
      }
      if (int scan = letterKey(rest[2])) out.keys.push_back(extended(scan));
      i += 3;
      continue;
    }
    if (rest[1] == '[') {
      Csi csi = decodeCsi(rest);
      if (csi.state == Sequence::Incomplete) {
        if (timedOut) i = bytes.size();  // a sequence cut short: dropped
        break;
      }
      if (csi.scan) out.keys.push_back(extended(csi.scan));
      i += csi.length;  // a broken sequence is dropped, the byte that broke it decodes on
      continue;
    }
    out.keys.push_back(std::string(1, kEsc));
    ++i;
  }
  out.used = i;
  return out;
}

}  // namespace nx
