#include "platform/files/guarded_open.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

namespace nx {
namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMaxLinks = 40;
// A name that is swapped for another between the look and the open is looked at again, a few
// times; a name that keeps changing is given up.
constexpr int kAttempts = 8;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// The kernel's own file systems: what a file there holds is the system's state (a process's
// memory map, a device's settings), never an input or a place to write to.
const char* systemFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return nullptr;
  if (fs.f_type == PROC_SUPER_MAGIC) return "/proc";
  if (fs.f_type == SYSFS_MAGIC) return "/sys";
  return nullptr;
}

// Whether others than its owner may make names in the directory `dir`: there a second name of
// a file (a hard link) may be a neighbour's, made to a file he could not open himself.
bool othersMayWrite(int dir) {
  struct stat st {};
  return ::fstat(dir, &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The parts of a path between its slashes, "." left out.
std::vector<std::string_view> partsOf(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

class Opener {
 public:
  Opener(const std::string& path, int flags, mode_t mode, FileKinds kinds, const char* verb,
         Rights rights)
      : path_(path), flags_(flags), mode_(mode), kinds_(kinds), verb_(verb), rights_(rights) {}

  int open() { return walk(AT_FDCWD, path_, "", false); }
  int openDirectory() { return walk(AT_FDCWD, path_, "", true); }
  PlatformStatus status;

 private:
  bool creates() const { return (flags_ & O_CREAT) != 0; }

  int fail(const std::string& link) {
    // A name that would be created at the end of a link: the link, not the system, is why.
    if (errno == ENOENT && creates() && !link.empty())
      status = PlatformStatus::refused(link + " is a dangling link: refused");
    else
      status = PlatformStatus::fromErrno(verb_, path_);
    return -1;
  }

  // A link is followed when this process's user or the owner of its directory made it: the
  // rule the kernel applies in sticky world-writable directories, here in every directory.
  // The run's own files follow only the run user's links and root's, wherever they stand.
  // Gives its target, or false with the refusal in `status`.
  bool followable(int dir, int linkFd, const struct stat& link, const std::string& shown,
                  std::string& target) {
    if (--linksLeft_ < 0) {
      errno = ELOOP;
      fail("");
      return false;
    }
    struct stat owner {};
    const bool trusted =
        link.st_uid == ::geteuid() ||
        (rights_ == Rights::RunOwn ? link.st_uid == 0
                                   : ::fstat(dir, &owner) == 0 && owner.st_uid == link.st_uid);
    if (!trusted) {
      status = PlatformStatus::refused(shown + " is a link owned by user " +
                                   std::to_string(link.st_uid) + ": refused");
      return false;
    }
    char buffer[PATH_MAX];
    // The link just looked at, through its own descriptor: never one put in its place since.
    const ssize_t n = ::readlinkat(linkFd, "", buffer, sizeof buffer);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
      if (n >= 0) errno = ENAMETOOLONG;
      fail("");
      return false;
    }
    target.assign(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // Opens `path` from the directory `from`: its directories as places to look in, its last
  // part as the file (or, with `asDirectory`, as one more directory). `link` names the link
  // whose target this is ("" for the path itself).
  int walk(int from, std::string_view path, const std::string& link, bool asDirectory) {
    Descriptor dir(path.starts_with('/')
                       ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                       : (from == AT_FDCWD ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                           : ::fcntl(from, F_DUPFD_CLOEXEC, 0)));
    if (dir.get() < 0) return fail(link);
    const std::vector<std::string_view> parts = partsOf(path);
    if (parts.empty()) {
      if (asDirectory) return dir.release();
      return openLast(dir.get(), ".", std::string(path), link);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string name(parts[i]);
      // What a refusal calls this part: the path up to it, as it was written.
      const std::string shown(path.substr(0, static_cast<std::size_t>(
                                                 parts[i].data() + parts[i].size() - path.data())));
      if (i + 1 == parts.size() && !asDirectory) return openLast(dir.get(), name, shown, link);
      const int next = enter(dir.get(), name, shown, link);
      if (next < 0) return -1;
      dir.reset(next);
    }
    return dir.release();
  }

  // The directory `name` in `dir`, through a link where the rule allows.
  int enter(int dir, const std::string& name, const std::string& shown, const std::string& link) {
    Descriptor part(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (part.get() < 0) return fail(link);
    struct stat st {};
    if (::fstat(part.get(), &st) != 0) return fail(link);
    if (S_ISLNK(st.st_mode)) {
      std::string target;
      if (!followable(dir, part.get(), st, shown, target)) return -1;
      return walk(dir, target, shown, true);
    }
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return fail(link);
    }
    return part.release();
  }

  int openLast(int dir, const std::string& name, const std::string& shown,
               const std::string& link) {
    const int base = flags_ | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    if (flags_ & O_EXCL) {
      // An exclusive create follows nothing: a link of that name is simply a name taken.
      const int fd = ::openat(dir, name.c_str(), base | O_CREAT, mode_);
      return fd < 0 ? fail(link) : blocking(fd);
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      Descriptor look(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (look.get() < 0) {
        if (errno != ENOENT || !creates() || !link.empty()) return fail(link);
        // Created exclusively, so that a link put there meanwhile is never followed.
        const int fd = ::openat(dir, name.c_str(), base | O_EXCL, mode_);
        if (fd >= 0) return blocking(fd);
        if (errno == EEXIST) continue;
        return fail(link);
      }
      struct stat seen {};
      if (::fstat(look.get(), &seen) != 0) return fail(link);
      if (S_ISLNK(seen.st_mode)) {
        std::string target;
        if (!followable(dir, look.get(), seen, shown, target)) return -1;
        return walk(dir, target, shown, false);
      }
      if (kinds_ == FileKinds::RegularOnly && !S_ISREG(seen.st_mode)) {
        status = PlatformStatus::refused(path_ + " is not a regular file (" + kindOf(seen.st_mode) +
                                     ")");
        return -1;
      }
      if (const char* system = systemFileSystem(look.get())) {
        status = PlatformStatus::refused(path_ + " is a file of " + system + ": refused");
        return -1;
      }
      // An open that may create keeps O_CREAT for the file that is there, so that the kernel
      // judges it as it judges a shell's ">>" (protected_regular, protected_fifos: another
      // user's file or FIFO in a sticky directory that everyone writes is refused).
      Descriptor fd(::openat(dir, name.c_str(), base & ~O_EXCL, mode_));
      if (fd.get() < 0) {
        if (errno == ENOENT || errno == ELOOP) continue;  // swapped meanwhile: look again
        return fail(link);
      }
      struct stat opened {};
      if (::fstat(fd.get(), &opened) != 0) return fail(link);
      if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) continue;
      if (S_ISREG(opened.st_mode) && opened.st_nlink > 1 && othersMayWrite(dir)) {
        status = PlatformStatus::refused(
            path_ + " has " + std::to_string(opened.st_nlink) +
            " names (a hard link) where others than its directory's owner may write: refused");
        return -1;
      }
      return blocking(fd.release());
    }
    status = PlatformStatus::failure(verb_, path_, "it keeps being replaced");
    return -1;
  }

  // Waits are the caller's again once the file is open.
  int blocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) && !(flags_ & O_NONBLOCK))
      (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }

  const std::string& path_;
  int flags_;
  mode_t mode_;
  FileKinds kinds_;
  const char* verb_;
  Rights rights_;
  int linksLeft_ = kMaxLinks;
};

}  // namespace

int openGuarded(const std::string& path, int flags, mode_t mode, FileKinds kinds,
                const char* verb, PlatformStatus& status, Rights rights) {
  const FileIdentity identity(rights);
  if (!identity.status()) {
    status = identity.status();
    return -1;
  }
  for (;;) {
    Opener opener(path, flags, mode, kinds, verb, rights);
    const int fd = opener.open();
    if (fd >= 0) {
      status = PlatformStatus::success();
      return fd;
    }
    if (opener.status.code == EINTR) continue;
    status = opener.status;
    return -1;
  }
}

PlatformStatus ownLinksOnly(const std::string& path, FileKinds kinds) {
  const FileIdentity identity(Rights::RunOwn);
  // Only looked at: a path descriptor opens no file, whatever it is.
  Opener opener(path, O_PATH, 0, kinds, "cannot open", Rights::RunOwn);
  Descriptor fd(opener.open());
  return fd.get() < 0 ? opener.status : PlatformStatus::success();
}

int openOwnDirectory(const std::string& path, std::string& real, PlatformStatus& status) {
  real.clear();
  const FileIdentity identity(Rights::RunOwn);
  Opener opener(path, O_RDONLY, 0, FileKinds::Any, "cannot open directory", Rights::RunOwn);
  Descriptor walked(opener.openDirectory());
  if (walked.get() < 0) {
    status = opener.status;
    return -1;
  }
  // The walk ends on a descriptor that can only be looked through: the same directory
  // opened for reading, its entries listed.
  Descriptor dir(::openat(walked.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    status = PlatformStatus::fromErrno("cannot open directory", path);
    return -1;
  }
  // The kernel's name of the directory reached: every link on the way already resolved.
  char buffer[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(dir.get());
  const ssize_t n = ::readlink(self.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
    status = PlatformStatus::fromErrno("cannot open directory", path);
    return -1;
  }
  real.assign(buffer, static_cast<std::size_t>(n));
  status = PlatformStatus::success();
  return dir.release();
}

PlatformStatus resolveOwnDirectory(const std::string& path, std::string& real) {
  PlatformStatus status;
  Descriptor dir(openOwnDirectory(path, real, status));
  return status;
}

}  // namespace nx
