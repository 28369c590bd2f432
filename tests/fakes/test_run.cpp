/*
 * Gives each test a directory of its own and the fakes to run in it. TempDir is the first member
 * of TestRun, so the directory is current before the fakes are built and removed after they are
 * gone.
 */
#include "fakes/test_run.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace nx {

TempDir::TempDir() {
  previous = std::filesystem::current_path();
  std::string templ = (std::filesystem::temp_directory_path() / "nimborax-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so templ then holds the real path.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path = templ;
  std::filesystem::current_path(path);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leaves the directory before removing it; the error codes keep the destructor from throwing.
  std::filesystem::current_path(previous, ec);
  std::filesystem::remove_all(path, ec);
}

void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& name) { return std::filesystem::exists(name); }

TestRun::TestRun() { line.clock = &clock; }

RunUnderWay::RunUnderWay() {
  ctx.channelNumber = 5;
  line.openLine(1, 0, LineFormat{2400});
  drawStatusScreen(ctx);
  screen.setColour(kColourMarker, 0);
}

}  // namespace nx
