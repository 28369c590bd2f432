#include "platform/files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/full_write.h"

namespace nx {
namespace {

// Where a path's directory and its last name part meet: "a/b/C" gives "a/b/" and "C".
std::size_t nameStart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string directoryOf(const std::string& path) {
  const std::size_t start = nameStart(path);
  return start == 0 ? "." : path.substr(0, start);
}

// The names of the work files not yet committed, for the stop-signal path, which may only
// read them. A slot is filled before its flag is set and freed by clearing the flag first.
constexpr int kWorkSlots = 8;
constexpr std::size_t kWorkNameMax = 4096;
struct WorkSlot {
  volatile sig_atomic_t used = 0;
  char name[kWorkNameMax] = {};
};
std::array<WorkSlot, kWorkSlots> workSlots;

int takeSlot(const std::string& name) {
  if (name.size() >= kWorkNameMax) return -1;
  for (int i = 0; i < kWorkSlots; ++i) {
    WorkSlot& slot = workSlots[i];
    if (slot.used) continue;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.used = 1;
    return i;
  }
  return -1;  // more work files at once than slots: only the destructor removes this one
}

void freeSlot(int& slot) {
  if (slot >= 0) workSlots[slot].used = 0;
  slot = -1;
}

PlatformStatus syncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PlatformStatus::fromErrno("cannot open directory", dir);
  // Some file systems cannot sync a directory; the rename itself is done all the same.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  PlatformStatus status = ok ? PlatformStatus::success() : PlatformStatus::fromErrno("cannot sync directory", dir);
  ::close(fd);
  return status;
}

// True when `path` names anything, a dangling symbolic link too.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// "~<digits>." starts every work file name.
bool isWorkFileName(const char* name) {
  if (name[0] != '~' || name[1] < '0' || name[1] > '9') return false;
  const char* p = name + 1;
  while (*p >= '0' && *p <= '9') ++p;
  return *p == '.' && p[1] != '\0';
}

}  // namespace

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

PlatformStatus File::open(const std::string& path, Mode mode) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_ = path;
  int flags = O_CLOEXEC;
  const char* verb = "cannot open";
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadOrCreate: flags |= O_RDONLY | O_CREAT; break;
    case Mode::Update: flags |= O_RDWR | O_CREAT; break;
    case Mode::Replace: flags |= O_WRONLY | O_CREAT | O_TRUNC; verb = "cannot create"; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case Mode::CreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; verb = "cannot create"; break;
  }
  do {
    fd_ = ::open(path.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return PlatformStatus::fromErrno(verb, path);
  return PlatformStatus::success();
}

PlatformStatus File::read(void* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return PlatformStatus::failure("cannot read", path_, "not open");
  ssize_t n;
  do {
    n = ::read(fd_, data, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return PlatformStatus::fromErrno("cannot read", path_);
  got = static_cast<std::size_t>(n);
  return PlatformStatus::success();
}

PlatformStatus File::readAt(long long offset, void* data, std::size_t size, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return PlatformStatus::failure("cannot read", path_, "not open");
  auto* bytes = static_cast<char*>(data);
  while (got < size) {
    const ssize_t n = ::pread(fd_, bytes + got, size - got, static_cast<off_t>(offset) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PlatformStatus::fromErrno("cannot read", path_);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return PlatformStatus::success();
}

PlatformStatus File::write(std::string_view bytes) {
  if (fd_ < 0) return PlatformStatus::failure("cannot write", path_, "not open");
  // A file on disk never blocks: no stall is waited for.
  if (writeFully(fd_, bytes, 0) != WriteEnd::Done) return PlatformStatus::fromErrno("cannot write", path_);
  return PlatformStatus::success();
}

PlatformStatus File::writeAt(long long offset, std::string_view bytes) {
  if (fd_ < 0) return PlatformStatus::failure("cannot write", path_, "not open");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PlatformStatus::fromErrno("cannot write", path_);
    done += static_cast<std::size_t>(n);
  }
  return PlatformStatus::success();
}

PlatformStatus File::truncate(long long length) {
  if (fd_ < 0) return PlatformStatus::failure("cannot truncate", path_, "not open");
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return PlatformStatus::fromErrno("cannot truncate", path_);
  return PlatformStatus::success();
}

PlatformStatus File::size(long long& length) {
  length = 0;
  if (fd_ < 0) return PlatformStatus::failure("cannot read the length of", path_, "not open");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return PlatformStatus::fromErrno("cannot read the length of", path_);
  length = st.st_size;
  return PlatformStatus::success();
}

PlatformStatus File::sync() {
  if (fd_ < 0) return PlatformStatus::failure("cannot sync", path_, "not open");
  int r;
  do {
    r = ::fsync(fd_);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return PlatformStatus::fromErrno("cannot write", path_);
  return PlatformStatus::success();
}

PlatformStatus File::close() {
  if (fd_ < 0) return PlatformStatus::success();
  const int fd = fd_;
  fd_ = -1;
  // After EINTR the descriptor is gone all the same on Linux; only other errors count.
  if (::close(fd) != 0 && errno != EINTR) return PlatformStatus::fromErrno("cannot write", path_);
  return PlatformStatus::success();
}

PlatformStatus removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return PlatformStatus::fromErrno("cannot delete", path);
  return PlatformStatus::success();
}

PlatformStatus renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return PlatformStatus::fromErrno("cannot rename " + from + " to", to);
  return PlatformStatus::success();
}

std::string workFileName(const std::string& target) {
  const std::size_t start = nameStart(target);
  return target.substr(0, start) + "~" + std::to_string(::getpid()) + "." + target.substr(start);
}

WorkFile::WorkFile(std::string target)
    : target_(std::move(target)), name_(workFileName(target_)) {}

WorkFile::~WorkFile() { discard(); }

PlatformStatus WorkFile::create() {
  discard();
  // Named before it exists, so that a stop signal at any moment after can remove it.
  slot_ = takeSlot(name_);
  PlatformStatus s = file_.open(name_, File::Mode::CreateExclusive);
  if (!s && s.code == EEXIST) {
    // Only a dead process with this process's number can have left a file of this name.
    if (::unlink(name_.c_str()) == 0 || errno == ENOENT)
      s = file_.open(name_, File::Mode::CreateExclusive);
  }
  if (!s) freeSlot(slot_);
  return s;
}

PlatformStatus WorkFile::commit() {
  PlatformStatus s = file_.sync();
  PlatformStatus closed = file_.close();
  if (s) s = closed;
  if (s) s = renameFile(name_, target_);
  if (!s) {
    discard();
    return s;
  }
  freeSlot(slot_);
  return syncDirectory(directoryOf(target_));
}

void WorkFile::discard() {
  const bool made = file_.isOpen() || slot_ >= 0;
  (void)file_.close();
  if (made) ::unlink(name_.c_str());
  freeSlot(slot_);
}

void removeWorkFilesForSignal() {
  for (WorkSlot& slot : workSlots)
    if (slot.used) ::unlink(slot.name);
}

PlatformStatus removeLeftoverWorkFiles(const std::string& dir, int& removed) {
  removed = 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return PlatformStatus::fromErrno("cannot read directory", dir);
  const std::string prefix = dir == "." ? "" : dir + "/";
  PlatformStatus status;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!isWorkFileName(e->d_name)) continue;
    const std::string path = prefix + e->d_name;
    if (::unlink(path.c_str()) == 0) {
      ++removed;
    } else if (errno != ENOENT && status) {
      status = PlatformStatus::fromErrno("cannot delete", path);
    }
  }
  ::closedir(d);
  return status;
}

PlatformStatus writeByteAt(const std::string& path, long long offset, unsigned char byte) {
  const std::string_view one(reinterpret_cast<const char*>(&byte), 1);
  if (!exists(path)) {
    // The file is made whole under another name first and then linked into place, so that a
    // failed write (a full disk) never leaves it behind shorter than the byte needs. link()
    // never replaces: when another channel made the file meanwhile, that file is written.
    WorkFile work(path);
    PlatformStatus s = work.create();
    if (s) s = work.file().writeAt(offset, one);
    if (s) s = work.file().sync();
    if (!s) return PlatformStatus::failure("cannot write", path, std::strerror(s.code));
    if (::link(work.name().c_str(), path.c_str()) == 0) return PlatformStatus::success();
    if (errno != EEXIST) return PlatformStatus::fromErrno("cannot create", path);
  }
  // No O_TRUNC: another channel may be writing its own byte of the same file at this moment.
  // A write that fails leaves the file's length as it was.
  File file;
  PlatformStatus s = file.open(path, File::Mode::Update);
  if (s) s = file.writeAt(offset, one);
  PlatformStatus closed = file.close();
  return s ? closed : s;
}

DirectoryLock::~DirectoryLock() { unlock(); }

PlatformStatus DirectoryLock::lock(const std::string& dir, long& holderPid) {
  holderPid = 0;
  unlock();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PlatformStatus::fromErrno("cannot open directory", dir);
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r < 0 && errno == EINTR);
  if (r == 0) {
    fd_ = fd;
    return PlatformStatus::success();
  }
  const int lockErrno = errno;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (lockErrno != EWOULDBLOCK) {
    errno = lockErrno;
    return PlatformStatus::fromErrno("cannot lock directory", dir);
  }
  // The kernel lists every lock with its holder and the device and inode it is on:
  // "1: FLOCK  ADVISORY  WRITE 4242 08:01:131 0 EOF".
  if (known) {
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      std::istringstream fields(line);
      std::string number, kind, advisory, access, device;
      long pid = 0;
      if (!(fields >> number >> kind)) continue;
      if (kind == "->") continue;  // a waiter, not a holder
      if (!(fields >> advisory >> access >> pid >> device)) continue;
      if (kind == "FLOCK" && device == wanted) {
        holderPid = pid;
        break;
      }
    }
  }
  PlatformStatus busy = PlatformStatus::failure("cannot lock directory", dir, "in use");
  busy.code = EWOULDBLOCK;
  return busy;
}

void DirectoryLock::unlock() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string processArguments(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t first = all.find('\0');
  if (first == std::string::npos) return "";
  std::string args = all.substr(first + 1);
  while (!args.empty() && args.back() == '\0') args.pop_back();
  for (char& c : args)
    if (c == '\0') c = ' ';
  return args;
}

}  // namespace nx
