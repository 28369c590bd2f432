#include "core/number_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/text_records.h"
#include "platform/system/text.h"

namespace nx {
namespace {

constexpr char kBlank = ' ';

bool passedOver(char c) { return c == kBlank || c == '\t' || c == '\r' || c == '\n'; }

// Reads the characters of a text one by one, passing over what the number scan ignores.
struct ScanCursor {
  std::string_view text;
  std::size_t pos = 0;

  // The next character that counts, upper-cased, or 0 at the end; does not move.
  char peek() {
    while (pos < text.size() && passedOver(text[pos])) ++pos;
    return pos < text.size() ? upperLetter(text[pos]) : '\0';
  }
  void next() { ++pos; }
  // As peek, but a blank ends the number (inside &H and &O numbers).
  char peekInRadix() {
    while (pos < text.size() && text[pos] != kBlank && passedOver(text[pos])) ++pos;
    return pos < text.size() && text[pos] != kBlank ? upperLetter(text[pos]) : '\0';
  }
};

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

double scanRadix(ScanCursor& cur, int radix) {
  double value = 0;
  for (char c = cur.peekInRadix(); digitValue(c) < radix; c = cur.peekInRadix()) {
    value = value * radix + digitValue(c);
    cur.next();
  }
  return value;
}

// The power of ten of the leading digit of a clean number ("-0.05e3" gives 1), held within
// a range wide enough to tell a value too large for a double from one too small.
long decimalOrder(std::string_view clean) {
  const std::size_t e = clean.find('e');
  const std::string_view mantissa = clean.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t lead = mantissa.find_first_of("123456789");
  if (lead == std::string_view::npos) return 0;
  long order = lead < point ? static_cast<long>(point - lead) - 1
                            : -static_cast<long>(lead - point);
  if (e == std::string_view::npos) return order;
  long exponent = 0;
  std::string_view digits = clean.substr(e + 1);
  const bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  constexpr long kCap = 1000000000L;
  for (char d : digits) exponent = std::min(kCap, exponent * 10 + (d - '0'));
  return order + (negative ? -exponent : exponent);
}

}  // namespace

std::string numberToText(double value) {
  // Printed as a single-precision value: %G keeps whole numbers of up to 7 digits plain and
  // drops trailing zeros.
  float f = static_cast<float>(value);
  if (f == 0 || std::isnan(f)) return " 0";
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.7G", std::fabs(static_cast<double>(f)));
  std::string text(1, f < 0 ? '-' : ' ');
  text += digits;
  return text;
}

std::string bareNumber(double value) { return std::string(trimBlanks(numberToText(value))); }

double textToNumber(std::string_view text) {
  ScanCursor cur{text};
  if (cur.peek() == '&') {
    cur.next();
    char c = cur.peek();
    if (c == 'H') {
      cur.next();
      return scanRadix(cur, 16);
    }
    if (c == 'O') cur.next();
    return scanRadix(cur, 8);
  }

  // Gather the number in a clean form and let from_chars do the rounding (locale-free).
  std::string clean;
  char c = cur.peek();
  if (c == '+' || c == '-') {
    if (c == '-') clean.push_back('-');
    cur.next();
    c = cur.peek();
  }
  bool anyDigit = false;
  bool point = false;
  for (;; cur.next(), c = cur.peek()) {
    if (c >= '0' && c <= '9') {
      anyDigit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    clean.push_back(c);
  }
  if (!anyDigit) return 0;
  if (c == 'E' || c == 'D') {
    std::string exponent = "e";
    cur.next();
    c = cur.peek();
    if (c == '+' || c == '-') {
      exponent.push_back(c);
      cur.next();
      c = cur.peek();
    }
    bool expDigit = false;
    for (; c >= '0' && c <= '9'; cur.next(), c = cur.peek()) {
      exponent.push_back(c);
      expDigit = true;
    }
    if (expDigit) clean += exponent;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Too large gives the largest value, too small 0; no file of the system holds either.
    if (decimalOrder(clean) < 0) return 0;
    return clean[0] == '-' ? -std::numeric_limits<double>::max()
                           : std::numeric_limits<double>::max();
  }
  return value == 0 ? 0 : value;
}

}  // namespace nx
