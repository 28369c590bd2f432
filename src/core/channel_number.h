#pragma once
#include <string>
#include <string_view>

namespace nx {

/// The channels a host has: its channel record file holds a record, and NIMBORAX.DAT an outcome
/// byte, for each of channels 1 to kChannelCount.
inline constexpr int kChannelCount = 64;

/// The channel number as the command tail gives it: what the number scan reads there, kept in
/// single precision. A run takes any number above 0 and below kChannelCount + 1 and rounds it
/// to the nearest whole number, halves to even, where it selects something: the channel
/// record and the byte of the outcome record.
class ChannelNumber {
 public:
  constexpr ChannelNumber() = default;
  /// A number stands for itself (tests and the fuzz harnesses set the channel directly).
  constexpr ChannelNumber(float value) : value_(value) {}  // NOLINT(google-explicit-constructor)

  /// The number a run reads from `text` as its command tail: the tail ends at a CR or a byte
  /// 0, and the number scan (textToNumber) reads what stands before; 0 when there is none.
  /// Every channel text is read so: the command tail, --check's channel, the run log's lines.
  static ChannelNumber fromText(std::string_view text);

  float value() const { return value_; }
  /// Above 0 and below kChannelCount + 1: a number a run accepts.
  bool inRange() const;
  /// Rounded to the nearest whole number, halves to even: the record and the outcome byte it
  /// selects (0.5 rounds to 0, which selects none). 0 for a number without a whole value.
  long whole() const;
  /// The channel a run of this number runs as: its whole number when the number is in range
  /// and rounds to 1 or more; 0 when it runs as none.
  long channel() const;
  /// As the run names the channel it ran as: that channel's digits ("1" for 1.4); a number
  /// that runs as no channel as it was read ("65.5", "0.4").
  std::string named() const;
  /// As the run read it: its bare digits ("12", "65.5", "-3").
  std::string shown() const;

  friend bool operator==(ChannelNumber a, ChannelNumber b) { return a.value_ == b.value_; }

 private:
  float value_ = 0;
};

}  // namespace nx
