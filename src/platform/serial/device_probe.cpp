#include "platform/serial/device_probe.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include "platform/files/owner_rights.h"

namespace nx {
namespace {

std::string modeText(mode_t mode) {
  std::string text(10, '-');
  text[0] = S_ISCHR(mode) ? 'c' : S_ISDIR(mode) ? 'd' : S_ISBLK(mode) ? 'b' : '-';
  const char* letters = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i)
    if (mode & (0400 >> i)) text[static_cast<std::size_t>(i) + 1] = letters[i];
  if (mode & S_ISVTX) text[9] = (mode & S_IXOTH) ? 't' : 'T';
  return text;
}

std::string userName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) : std::to_string(uid);
}

std::string groupOf(gid_t gid) {
  const group* gr = ::getgrgid(gid);
  return gr != nullptr ? std::string(gr->gr_name) : std::to_string(gid);
}

// "4:64" as sysfs writes a device number.
bool sameDevice(const std::string& sysDevFile, dev_t device) {
  std::ifstream in(sysDevFile);
  unsigned major = 0, minor = 0;
  char colon = 0;
  return static_cast<bool>(in >> major >> colon >> minor) && colon == ':' &&
         makedev(major, minor) == device;
}

// The kernel's console is a list of devices ("ttyS0 tty0"); tty0 stands for the virtual
// terminal in the foreground, which its own "active" names.
bool isConsole(const std::string& path, dev_t device, const std::string& consoleList) {
  if (device == makedev(5, 1)) return true;  // /dev/console itself
  std::ifstream list(consoleList);
  std::string name;
  std::string resolved = path;
  if (char* canonical = ::realpath(path.c_str(), nullptr)) {
    resolved = canonical;
    std::free(canonical);
  }
  while (list >> name) {
    if (resolved == "/dev/" + name) return true;
    const std::string sys = "/sys/class/tty/" + name;
    if (sameDevice(sys + "/dev", device)) return true;
    std::ifstream active(sys + "/active");
    std::string shown;
    if (active >> shown && sameDevice("/sys/class/tty/" + shown + "/dev", device)) return true;
  }
  return false;
}

// A character device that sysfs files under a class other than tty (mem for /dev/null and
// /dev/zero) is no serial line. A device sysfs does not list (a pty's far end) is left to the
// open, which tells a terminal from anything else.
bool notATerminal(dev_t device) {
  char link[4096];
  const std::string sys = "/sys/dev/char/" + std::to_string(major(device)) + ":" +
                          std::to_string(minor(device)) + "/subsystem";
  const ssize_t n = ::readlink(sys.c_str(), link, sizeof link - 1);
  if (n <= 0) return false;
  const std::string target(link, static_cast<std::size_t>(n));
  const std::string klass = target.substr(target.rfind('/') + 1);
  return klass != "tty";
}

}  // namespace

std::string runUserName() {
  const uid_t uid = ::geteuid();
  const passwd* pw = ::getpwuid(uid);
  return "user " + std::to_string(uid) + (pw != nullptr ? " (" + std::string(pw->pw_name) + ")" : "");
}

std::string ownerAndGroup(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  return "user " + userName(st.st_uid) + " and group " + groupOf(st.st_gid) + " (" +
         modeText(st.st_mode) + ")";
}

bool groupMayWrite(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWGRP) != 0;
}

std::string groupName(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  return groupOf(st.st_gid);
}

PlatformStatus probeSerialDevice(const std::string& path, const std::string& consoleList) {
  // Asked with the run's own identity, which opens the device and makes its lock files.
  FileIdentity own(Rights::RunOwn);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int why = errno;
    return PlatformStatus::said("cannot open " + path + ": " + std::strerror(why), why);
  }
  if (!S_ISCHR(st.st_mode) || notATerminal(st.st_rdev))
    return PlatformStatus::said(path + " is not a serial device", ENOTTY);
  if (isConsole(path, st.st_rdev, consoleList))
    return PlatformStatus::said(path + " is the system console (" + consoleList +
                                    "), never a modem: map the port to the modem's own device",
                                EBUSY);
  // The device is the run's own: asked with the identity the run opens it with.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    const int why = errno;
    std::string advice;
    if (why == EACCES || why == EPERM) {
      const std::string group = groupOf(st.st_gid);
      advice = ": it belongs to " + ownerAndGroup(path) + ", and " + runUserName() +
               " may not read and write it" +
               ((st.st_mode & 060) == 060
                    ? "; add the user to group " + group + " (usermod -aG " + group + " " +
                          userName(::geteuid()) + ")"
                    : "; let a group of the user read and write it (a udev rule)");
    }
    return PlatformStatus::said("cannot open " + path + ": " + std::strerror(why) + advice, why);
  }
  return PlatformStatus::success();
}

}  // namespace nx
