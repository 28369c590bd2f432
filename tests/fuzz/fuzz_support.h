#pragma once
// What every fuzz harness shares: cutting the fuzzer's bytes into pieces, a working directory
// of its own, and the check that turns a broken rule into a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fakes/test_run.h"

namespace nx::fuzz {

/// Takes the fuzzer's bytes from the front, one piece at a time; past the end every piece is
/// empty or zero.
struct ByteTaker {
  const std::uint8_t* data;
  std::size_t size;

  bool empty() const { return size == 0; }
  std::uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string take(std::size_t n) {
    if (n > size) n = size;
    std::string s(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return s;
  }
  /// The bytes up to the next `separator` (consumed, not returned), or all that is left.
  std::string upTo(std::string_view separator) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::size_t at = all.find(separator);
    if (at == std::string_view::npos) return take(size);
    std::string s = take(at);
    take(separator.size());
    return s;
  }
  std::string rest() { return take(size); }
};

/// Makes a fresh temporary directory the current one, once per process; removed at exit. It
/// lies in memory (/dev/shm) where there is one and TMPDIR names no other place: the harnesses
/// write a file or two per input, and a disk that discards freed blocks makes that the slowest
/// part of a run.
inline TempDir& workDir() {
  static const bool inMemory = access("/dev/shm", W_OK) == 0 && setenv("TMPDIR", "/dev/shm", 0) == 0;
  static TempDir dir;
  (void)inMemory;
  return dir;
}
inline void enterWorkDir() { (void)workDir(); }

/// Removes everything an earlier input left in the work directory.
inline void clearWorkDir() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
}

/// The names of the files in the work directory.
inline std::set<std::string> filesHere() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.insert(entry.path().filename().string());
  return names;
}

/// The start of a harness that works with files: the work directory entered and emptied of
/// what an earlier input left there, and the input ready to be taken from the front.
inline ByteTaker startInput(const std::uint8_t* data, std::size_t size) {
  enterWorkDir();
  clearWorkDir();
  return ByteTaker{data, size};
}

/// One run's fakes and the context built from them, in the current directory (unlike TestRun,
/// which makes a directory per run).
struct FuzzRun {
  FuzzRun() { line.clock = &clock; }
  FakeLine line;
  ScreenModel screen;
  FakeKeyboard keys;
  FakeClock clock;
  RunContext ctx{line, screen, keys, clock};
};

/// Quotes bytes for a finding's message: printable ASCII as is, the rest as \xNN.
inline std::string shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

/// A broken rule: says which and what was seen against what the rules give, then aborts, which
/// the fuzzer reports as a finding with the input that caused it.
[[noreturn]] inline void finding(const std::string& rule, std::string_view got = {},
                                 std::string_view want = {}) {
  std::fprintf(stderr, "FINDING: %s\n  got:  \"%s\"\n  want: \"%s\"\n", rule.c_str(),
               shown(got).c_str(), shown(want).c_str());
  // The fuzzer keeps the input; the work directory would only be left behind.
  std::error_code ec;
  std::filesystem::remove_all(workDir().path, ec);
  std::abort();
}

inline void expectEqual(const std::string& rule, std::string_view got, std::string_view want) {
  if (got != want) finding(rule, got, want);
}

}  // namespace nx::fuzz
