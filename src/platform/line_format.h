#pragma once

namespace nx {

enum class DataBits { Five = 5, Six = 6, Seven = 7, Eight = 8 };
enum class Parity { None, Odd, Even };
enum class StopBits { One, Two };
enum class FlowControl { None, RtsCts };

/// How the channel's line frames and paces its bytes.
struct LineFormat {
  /// Bits per second; 0 keeps the speed and the framing the device has.
  long baud = 0;
  DataBits dataBits = DataBits::Eight;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  FlowControl flow = FlowControl::RtsCts;

  bool operator==(const LineFormat&) const = default;
};

}  // namespace nx
