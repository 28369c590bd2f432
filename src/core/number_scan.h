#pragma once
#include <string>
#include <string_view>

namespace nx {

// Numbers as the text records write and read them.

/// A blank (or a minus sign) and the digits; at most 7 significant digits, no trailing blank.
std::string numberToText(double value);
/// numberToText without its blanks: the bare digits used in file names and tags.
std::string bareNumber(double value);
/// The number the number scan finds in text, 0 when there is none: blanks, tabs, CR and LF passed
/// over; &H hex, &O or &digit octal (a blank ends these); sign, one point, exponent E or D.
double textToNumber(std::string_view text);

}  // namespace nx
