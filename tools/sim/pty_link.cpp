/*
 * Gives the simulator its end of a pseudo-terminal and writes the files that go with a run.
 * PtyLink::open must succeed before master() and slavePath() are of use, and a failure after the
 * pair exists closes the master again. Transcript works alike: record() does nothing until open()
 * has given it a descriptor.
 */
#include "pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

bool PtyLink::open(std::string& error) {
  int slave = -1;
  char name[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  if (openpty(&master_, &slave, name, &raw, nullptr) != 0) {
    error = std::string("cannot open a pty pair: ") + std::strerror(errno);
    return false;
  }
  slavePath_ = name;
  ::close(slave);
  int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0 ||
      fcntl(master_, F_SETFD, FD_CLOEXEC) != 0) {
    error = std::string("cannot set up the pty master: ") + std::strerror(errno);
    close();
    return false;
  }
  return true;
}

bool PtyLink::slaveClosed() const {
  pollfd p{master_, POLLIN, 0};
  // Unread bytes keep this false even after the hang-up, so the last bytes the program sent can
  // still be read first.
  return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0 && (p.revents & POLLIN) == 0;
}

void PtyLink::close() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  // The temporary lies in the same directory because rename works only within one file system; the
  // process id keeps two simulators from sharing it.
  std::string temp = path + ".tmp." + std::to_string(getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // A late write error may show up only at close, so it too stops the rename.
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
  }
  return ok;
}

Transcript::~Transcript() {
  if (fd_ >= 0) ::close(fd_);
}

bool Transcript::open(const std::string& path, std::string& error) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) error = "cannot write " + path + ": " + std::strerror(errno);
  return fd_ >= 0;
}

void Transcript::record(const char* data, std::size_t size) {
  if (fd_ < 0) return;
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A failed write drops the rest of this piece without a report.
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace sim
