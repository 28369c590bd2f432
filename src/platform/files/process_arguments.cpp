#include "platform/files/process_arguments.h"

#include <sys/stat.h>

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

namespace nx {
namespace {

std::string commandName(const std::string& proc) {
  std::ifstream in(proc + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

bool runsThisProgram(long pid) {
  if (pid <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat theirs {}, ours {};
  if (::stat((proc + "/exe").c_str(), &theirs) == 0 && ::stat("/proc/self/exe", &ours) == 0)
    return theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
  // Another user's process hides its executable from a process that is not root.
  const std::string name = commandName(proc);
  return !name.empty() && name == commandName("/proc/self");
}

}  // namespace nx
