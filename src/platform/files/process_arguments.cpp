/*
 * Rebuilds a process's arguments from the NUL-separated command line that Linux keeps under /proc.
 */
#include "platform/files/process_arguments.h"

#include <fstream>
#include <iterator>

namespace nx {

std::string processArguments(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t first = all.find('\0');
  // Also the way out for an unreadable file, which leaves `all` empty.
  if (first == std::string::npos) return "";
  std::string args = all.substr(first + 1);
  while (!args.empty() && args.back() == '\0') args.pop_back();
  for (char& c : args)
    if (c == '\0') c = ' ';
  return args;
}

}  // namespace nx
