#include "run/outcome_record.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace nx {
namespace {

std::string failure(const char* what) {
  return std::string(what) + " " + kOutcomeFile + ": " + std::strerror(errno);
}

}  // namespace

void writeOutcome(RunContext& ctx, OutcomeCode code) {
  // The channel number rounded to the nearest whole number (half to even) is the byte's
  // place, counted from 1. Line preparation has refused numbers outside 1 to 64 before any
  // outcome can be stored; a position below 1 would have no byte at all.
  const double position = std::nearbyint(ctx.channelNumber);
  if (!(position >= 1))
    throw FatalError("no outcome byte for channel " + std::to_string(ctx.channelNumber));
  const off_t offset = static_cast<off_t>(position) - 1;

  // Every channel of the host shares this file: open without truncating, write only this
  // channel's byte at its place and read nothing. A gap before it reads back as zeros.
  const int fd = ::open(kOutcomeFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw FatalError(failure("cannot open"));
  const unsigned char byte = static_cast<unsigned char>(code);
  ssize_t n;
  do {
    n = ::pwrite(fd, &byte, 1, offset);
  } while (n < 0 && errno == EINTR);
  if (n != 1) {
    std::string why = failure("cannot write");
    ::close(fd);
    throw FatalError(why);
  }
  if (::close(fd) != 0 && errno != EINTR) throw FatalError(failure("cannot close"));
}

}  // namespace nx
