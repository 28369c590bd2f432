#pragma once
// A real user of the machine for one test, made with useradd and removed with userdel: the
// kernel's rights are what such a test looks at, and only a real uid has them. Root only.
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace nx {

class SystemUser {
 public:
  /// Makes the user "nxt<pid><tag>"; made() is false when that failed (not root, no useradd).
  explicit SystemUser(const std::string& tag)
      : name_("nxt" + std::to_string(::getpid()) + tag) {
    if (::geteuid() != 0) return;
    (void)run("userdel " + name_);  // a leftover of a killed test with this number
    // Tests running at once may hold the account files' lock for a moment: tried again.
    for (int attempt = 0; attempt < 20 && !run("useradd -M -N -s /usr/sbin/nologin " + name_);
         ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const passwd* pw = ::getpwnam(name_.c_str())) {
      uid_ = pw->pw_uid;
      gid_ = pw->pw_gid;
    }
  }
  SystemUser(const SystemUser&) = delete;
  SystemUser& operator=(const SystemUser&) = delete;
  ~SystemUser() {
    if (!made()) return;
    for (int attempt = 0; attempt < 20 && !run("userdel " + name_); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  bool made() const { return uid_ != static_cast<uid_t>(-1); }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::string& name() const { return name_; }

 private:
  static bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string name_;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
};

}  // namespace nx
