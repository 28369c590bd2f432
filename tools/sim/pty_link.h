#pragma once
#include <string>

namespace sim {

/// The master side of a pseudo-terminal pair whose slave the program opens as its serial
/// line. The simulator keeps no descriptor of the slave open, so that the master sees the
/// program close it.
class PtyLink {
 public:
  PtyLink() = default;
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;
  ~PtyLink() { close(); }

  /// Opens the pair, puts the slave in raw mode (8 bits, no echo, no line editing) and
  /// makes the master non-blocking. False with `error` set on failure.
  bool open(std::string& error);

  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }

  /// True when no one has the slave open (the master reports a hang-up).
  bool slaveClosed() const;

  /// Closes the master: the slave is hung up.
  void close();

 private:
  int master_ = -1;
  std::string slavePath_;
};

/// Writes `text` to `path` through a temporary file renamed into place, so that a reader
/// never sees a part of it. False with `error` set on failure.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);

/// Appends every received byte to a file, unbuffered, so that it is on disk as it arrives.
class Transcript {
 public:
  ~Transcript();
  bool open(const std::string& path, std::string& error);
  void record(const char* data, std::size_t size);

 private:
  int fd_ = -1;
};

}  // namespace sim
