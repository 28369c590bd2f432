#pragma once
#include <string>
#include <string_view>

namespace nx {

/// The channel number as the command tail gives it: what the number scan reads there, kept in
/// single precision. A run takes any number above 0 and below 65 and rounds it to the nearest
/// whole number, halves to even, where it selects something: the channel record and the byte
/// of the outcome record.
class ChannelNumber {
 public:
  constexpr ChannelNumber() = default;
  /// A number stands for itself (tests and the fuzz harnesses set the channel directly).
  constexpr ChannelNumber(float value) : value_(value) {}  // NOLINT(google-explicit-constructor)

  /// The number the number scan (textToNumber) finds in `text`, 0 when there is none.
  static ChannelNumber fromText(std::string_view text);

  float value() const { return value_; }
  /// Above 0 and below 65: a number a run accepts.
  bool inRange() const;
  /// Rounded to the nearest whole number, halves to even: the record and the outcome byte it
  /// selects (0.5 rounds to 0, which selects none). 0 for a number without a whole value.
  long whole() const;
  /// As the run prints it: its bare digits ("12", "65.5", "-3").
  std::string shown() const;

  friend bool operator==(ChannelNumber a, ChannelNumber b) { return a.value_ == b.value_; }

 private:
  float value_ = 0;
};

}  // namespace nx
