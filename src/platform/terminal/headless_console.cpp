/*
 * Converts a progress line from code page 437, ends it with a newline and hands it to
 * writeToTerminal in one piece.
 */
#include "platform/terminal/headless_console.h"

#include <string>

#include "platform/terminal/code_page.h"
#include "platform/terminal/terminal_console.h"

namespace nx {

void ProgressPrinter::say(std::string_view line) {
  std::string out = cp437ToUtf8(line);
  out += '\n';
  writeToTerminal(fd_, out);
}

}  // namespace nx
