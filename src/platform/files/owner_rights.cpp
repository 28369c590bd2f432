#include "platform/files/owner_rights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace nx {
namespace {

struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// Set once at the start, before any other thread exists; only read afterwards.
bool gOwnerTaken = false;
long gDirectoryOwner = -1;
Identity gOwner;
Identity gRun;

// Whether the calling thread acts as the directory's owner at this moment.
thread_local bool tAsOwner = false;

long currentFsuid() { return ::syscall(SYS_setfsuid, static_cast<uid_t>(-1)); }
long currentFsgid() { return ::syscall(SYS_setfsgid, static_cast<gid_t>(-1)); }

// The thread's own system calls: each changes the calling thread alone. Groups first, so that
// the owner's uid never acts with root's groups; the uid last, as it also drops root's file
// capabilities (read, write and search anything) until it is root again. setfsuid and setfsgid
// tell no failure: `verify` reads them back. That is done once, when the owner is taken: what
// makes them fail (a root without the capability to change its ids) does not change later.
bool takeOwner(bool verify = false) {
  if (::syscall(SYS_setgroups, gOwner.groups.size(), gOwner.groups.data()) != 0) return false;
  ::syscall(SYS_setfsgid, gOwner.gid);
  ::syscall(SYS_setfsuid, gOwner.uid);
  return !verify || (currentFsuid() == static_cast<long>(gOwner.uid) &&
                     currentFsgid() == static_cast<long>(gOwner.gid));
}

// The way back in the opposite order: root's uid (and its capabilities) first.
void takeRun() {
  ::syscall(SYS_setfsuid, gRun.uid);
  ::syscall(SYS_setfsgid, gRun.gid);
  (void)::syscall(SYS_setgroups, gRun.groups.size(), gRun.groups.data());
}

// The supplementary groups of `user`, its primary group among them.
std::vector<gid_t> groupsOf(const char* user, gid_t primary) {
  std::vector<gid_t> groups(32);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(user, primary, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return groups;
    }
    groups.resize(static_cast<std::size_t>(count) > groups.size()
                      ? static_cast<std::size_t>(count)
                      : groups.size() * 2);
  }
}

}  // namespace

PlatformStatus actForDirectoryOwner(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return PlatformStatus::fromErrno("cannot read the owner of", dir);
  gDirectoryOwner = static_cast<long>(st.st_uid);
  gOwnerTaken = false;
  if (::geteuid() != 0 || st.st_uid == 0) return PlatformStatus::success();

  Identity owner;
  owner.uid = st.st_uid;
  owner.gid = st.st_gid;
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  while (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (found != nullptr) {
    owner.gid = found->pw_gid;
    owner.groups = groupsOf(found->pw_name, found->pw_gid);
  } else {
    // No account: the directory's group, and no other.
    owner.groups = {st.st_gid};
  }
  gRun.uid = ::geteuid();
  gRun.gid = ::getegid();
  const int count = ::getgroups(0, nullptr);
  gRun.groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0 && ::getgroups(count, gRun.groups.data()) < 0) gRun.groups.clear();
  gOwner = std::move(owner);
  gOwnerTaken = true;

  // Tried once here, so that no run goes on as root where the owner's rights are due.
  const bool taken = takeOwner(true);
  const int saved = errno;
  takeRun();
  if (!taken) {
    gOwnerTaken = false;
    errno = saved != 0 ? saved : EPERM;
    return PlatformStatus::fromErrno("cannot act as the directory's owner, user",
                                     std::to_string(gOwner.uid));
  }
  return PlatformStatus::success();
}

long directoryOwner() { return gDirectoryOwner; }

bool trustedInputOwner(long uid) {
  return uid == 0 || uid == static_cast<long>(::getuid()) ||
         uid == static_cast<long>(::geteuid()) || (gDirectoryOwner >= 0 && uid == gDirectoryOwner);
}

PlatformStatus refuseForeignInput(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return PlatformStatus::fromErrno("cannot read the owner of", path);
  const long uid = static_cast<long>(st.st_uid);
  if (trustedInputOwner(uid)) return PlatformStatus::success();
  const long owner = gDirectoryOwner >= 0 ? gDirectoryOwner : static_cast<long>(::geteuid());
  return PlatformStatus::refused(path + " belongs to user " + std::to_string(uid) +
                                 ", not to the directory's owner (uid " + std::to_string(owner) +
                                 "): refused");
}

PlatformStatus refuseForeignOutput(int fd, const std::string& path, Rights rights) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return PlatformStatus::fromErrno("cannot read the owner of", path);
  const long uid = static_cast<long>(st.st_uid);
  const long run = static_cast<long>(::geteuid());
  if (uid == run || uid == static_cast<long>(::getuid())) return PlatformStatus::success();
  if (rights == Rights::RunOwn) {
    if (uid == 0) return PlatformStatus::success();
    return PlatformStatus::refused(path + " belongs to user " + std::to_string(uid) +
                                   ", not to the run's user (uid " + std::to_string(run) +
                                   "): refused");
  }
  const long owner = gDirectoryOwner >= 0 ? gDirectoryOwner : run;
  if (uid == owner) return PlatformStatus::success();
  return PlatformStatus::refused(path + " belongs to user " + std::to_string(uid) +
                                 ", not to the directory's owner (uid " + std::to_string(owner) +
                                 "): refused");
}

FileIdentity::FileIdentity(Rights rights) : wasOwner_(tAsOwner) {
  const bool wantOwner = rights == Rights::DirectoryOwner && gOwnerTaken;
  if (wantOwner == tAsOwner) return;
  switched_ = true;
  if (!wantOwner) {
    takeRun();
    tAsOwner = false;
    return;
  }
  if (!takeOwner()) {
    const int saved = errno;
    takeRun();
    errno = saved != 0 ? saved : EPERM;
    status_ = PlatformStatus::fromErrno("cannot act as the directory's owner, user",
                                        std::to_string(gOwner.uid));
    return;
  }
  tAsOwner = true;
}

FileIdentity::~FileIdentity() {
  if (!switched_ || tAsOwner == wasOwner_) return;
  if (wasOwner_) {
    if (takeOwner()) tAsOwner = true;
  } else {
    takeRun();
    tAsOwner = false;
  }
}

void takeOwnerIdentityForSignal() {
  if (gOwnerTaken && takeOwner()) tAsOwner = true;
}

void takeRunIdentityForSignal() {
  if (!gOwnerTaken) return;
  takeRun();
  tAsOwner = false;
}

}  // namespace nx
