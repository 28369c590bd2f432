#include "platform/serial/buffered_line.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "fakes/loopback.h"
#include "platform/serial/arbitrary_speed.h"
#include "platform/system/failure.h"
#include "platform/serial/uucp_lock.h"

namespace nx {
namespace {

constexpr int kPort = 7;

/// A pty pair whose slave is port 7 through NIMBORAX_PORT_7. The test plays the modem on the
/// master and keeps a slave descriptor of its own to look at the settings. Lock files go to a
/// private directory, never the machine's. A pipe stands for the keyboard, for the tests that
/// give the device a wake descriptor.
struct PtyPort : ::testing::Test {
  int master = -1;
  int slave = -1;
  int keys[2] = {-1, -1};
  std::string path;
  std::string lockDir;

  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    path = ttyname(slave);
    setenv("NIMBORAX_PORT_7", path.c_str(), 1);
    char tmpl[] = "/tmp/nimborax-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    lockDir = tmpl;
    setenv("NIMBORAX_LOCK_DIR", lockDir.c_str(), 1);
    ASSERT_EQ(pipe(keys), 0);
  }
  void TearDown() override {
    unsetenv("NIMBORAX_PORT_7");
    unsetenv("NIMBORAX_LOCK_DIR");
    close(master);
    close(slave);
    close(keys[0]);
    close(keys[1]);
    std::filesystem::remove_all(lockDir);
  }

  /// The lock file of the slave, as cu names it (mgetty's name is held beside it).
  std::string lockFile() const { return lockDir + "/" + lockFileNames(path).back(); }
  bool locked() const { return std::filesystem::exists(lockFile()); }

  /// How long the device's wait for input of at most `seconds` lasts, in seconds.
  static double timedWait(BufferedLine& dev, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    dev.waitForInput(seconds);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  termios settings() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }

  /// Takes bytes from the device the way the run does, until `count` or a few seconds.
  static std::string receive(BufferedLine& dev, std::size_t count) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      const std::string_view burst = dev.receivedBytes();
      got.append(burst.substr(0, count - got.size()));
      dev.takeReceived(burst.size());
      if (burst.empty()) dev.waitForInput(0.02);
    }
    return got;
  }
};

std::string fatalMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const PlatformError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST_F(PtyPort, SendsAndReceivesRawBytes) {
  BufferedLine dev;
  dev.openLine(kPort, 0, LineFormat{9600});
  EXPECT_TRUE(dev.receivedBytes().empty());

  const std::string command("ATZ\r\n\x00\xff\x11\x13", 9);  // no translation, no XON/XOFF
  dev.writeString(command);
  EXPECT_EQ(readFor(master, command.size()), command);

  const std::string reply("\r\nOK\r\n\x00\x1a", 8);
  ASSERT_EQ(write(master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  EXPECT_EQ(receive(dev, reply.size()), reply);

  const termios t = settings();
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  EXPECT_TRUE(t.c_cflag & HUPCL);
  dev.closeLine();
}

// Rates the termios table lacks go through the arbitrary-rate interface and are read back.
TEST_F(PtyPort, RatesOutsideTheTableAreSet) {
  for (long baud : {14400L, 28800L, 12345L}) {
    SCOPED_TRACE(baud);
    BufferedLine dev;
    dev.openLine(kPort, 0, LineFormat{baud});
    unsigned now = 0;
    ASSERT_TRUE(readOutputSpeed(slave, now));
    EXPECT_EQ(now, static_cast<unsigned>(baud));
    dev.closeLine();
  }
}

TEST_F(PtyPort, AMegabyteBurstArrivesWhole) {
  std::string burst(1 << 20, '\0');
  std::mt19937 random(7);
  for (char& c : burst) c = static_cast<char>(random() & 0xFF);

  BufferedLine dev;
  dev.openLine(kPort, 0, LineFormat{115200});
  std::thread remote([&] {
    std::size_t off = 0;
    while (off < burst.size()) {
      const std::size_t chunk = std::min<std::size_t>(65536, burst.size() - off);
      const ssize_t n = write(master, burst.data() + off, chunk);
      if (n > 0) off += static_cast<std::size_t>(n);
    }
  });
  const std::string got = receive(dev, burst.size());
  remote.join();
  ASSERT_EQ(got.size(), burst.size());
  EXPECT_TRUE(got == burst);
}

extern "C" void ignoreSignal(int) {}

// A far end that reads slowly takes a big write in pieces; signals keep interrupting the
// writes and waits. Every byte still arrives once, in order.
TEST_F(PtyPort, ABigWriteArrivesWholeThroughShortWritesAndInterrupts) {
  std::string text(256 * 1024, '\0');
  std::mt19937 random(11);
  for (char& c : text) c = static_cast<char>(random() & 0xFF);

  struct sigaction quiet {}, before {};
  quiet.sa_handler = ignoreSignal;  // no SA_RESTART: calls fail with EINTR
  sigemptyset(&quiet.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &quiet, &before), 0);
  itimerval every{{0, 500}, {0, 500}}, off{};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);

  BufferedLine dev;
  dev.openLine(kPort, 0, LineFormat{115200});
  std::string got;
  std::thread remote([&] {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);  // the interrupts are for the writer
    got = readFor(master, text.size());
  });
  dev.writeString(text);
  remote.join();
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  dev.closeLine();
  ASSERT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

TEST_F(PtyPort, SecondOpenIsRefused) {
  // The exclusive mode refuses the open itself; a process allowed past it (CAP_SYS_ADMIN) is
  // stopped by the lock. (The lock files, which would refuse it first, have a test below.)
  setenv("NIMBORAX_LOCK_DIR", "none", 1);
  const auto held = [&](const std::string& message) {
    return message == "cannot open " + path + ": held by another process" ||
           message == "cannot lock " + path + ": held by another process";
  };
  BufferedLine first, second;
  first.openLine(kPort, 0, LineFormat{2400});
  EXPECT_PRED1(held, fatalMessage([&] { second.openLine(kPort, 0, LineFormat{2400}); }));
  EXPECT_PRED1(held, fatalMessage([&] { second.sendBeforeOpen(kPort, "ATZ"); }));
  first.closeLine();
  EXPECT_NO_THROW(second.openLine(kPort, 0, LineFormat{2400}));  // given back on close
}

// The UUCP lock file is there from the first pre-open command to the close, and from the
// open to the close; every failed open removes it again.
TEST_F(PtyPort, TheLockFileIsHeldWhileTheLineIsUsed) {
  BufferedLine dev;
  dev.sendBeforeOpen(kPort, "ATZ");
  EXPECT_TRUE(locked());
  std::ifstream in(lockFile());
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, lockFileContent(getpid()));
  dev.openLine(kPort, 0, LineFormat{2400});
  EXPECT_TRUE(locked());
  dev.closeLine();
  EXPECT_FALSE(locked());

  dev.sendBeforeOpen(kPort, "ATZ");
  dev.closeLine();  // a run that ends before the open
  EXPECT_FALSE(locked());

  EXPECT_ANY_THROW(dev.openLine(kPort, 0, LineFormat{-1}));
  EXPECT_FALSE(locked());

  BufferedLine other;
  other.openLine(kPort, 0, LineFormat{2400});
  const std::string held = "cannot lock " + path + ": held by process " +
                           std::to_string(getpid());
  EXPECT_EQ(fatalMessage([&] { dev.openLine(kPort, 0, LineFormat{2400}); }).rfind(held, 0), 0u);
  EXPECT_EQ(fatalMessage([&] { dev.sendBeforeOpen(kPort, "ATZ"); }).rfind(held, 0), 0u);
  EXPECT_TRUE(locked()) << "a refused open leaves the holder's lock alone";
  other.closeLine();
  EXPECT_FALSE(locked());

  setenv("NIMBORAX_LOCK_DIR", "none", 1);
  dev.openLine(kPort, 0, LineFormat{2400});
  EXPECT_FALSE(locked());
  dev.closeLine();
}

TEST_F(PtyPort, OpenFailuresAreClear) {
  BufferedLine dev;
  unsetenv("NIMBORAX_PORT_0");
  EXPECT_EQ(fatalMessage([&] { dev.openLine(0, 0, LineFormat{2400}); }),
            "port 0 has no device: NIMBORAX_PORT_0 is not set; set it to the modem's device "
            "(such as /dev/ttyUSB0) or network port (rfc2217://HOST:PORT)");
  EXPECT_EQ(fatalMessage([&] { dev.openLine(kPort, 0, LineFormat{-9600}); }),
            path + " cannot run at -9600 baud");
  EXPECT_TRUE(settings().c_lflag & ICANON);  // left as it was
  EXPECT_NO_THROW(dev.openLine(kPort, 0, LineFormat{2400}));  // and not left locked
  dev.closeLine();
  setenv("NIMBORAX_PORT_9", "/dev/null", 1);
  EXPECT_EQ(fatalMessage([&] { dev.openLine(9, 0, LineFormat{2400}); }),
            "/dev/null is not a serial device");
  setenv("NIMBORAX_PORT_9", "/nonexistent/ttyS9", 1);
  EXPECT_EQ(fatalMessage([&] { dev.openLine(9, 0, LineFormat{2400}); }),
            "cannot open /nonexistent/ttyS9: No such file or directory");
  unsetenv("NIMBORAX_PORT_9");
  EXPECT_EQ(fatalMessage([&] { dev.writeString("AT\r\n"); }),
            "cannot write: the serial line is not open");
}

TEST_F(PtyPort, BaudZeroKeepsSpeedAndFramingAndCloseRestoresSettings) {
  termios before = settings();
  cfsetispeed(&before, B1200);
  cfsetospeed(&before, B1200);
  before.c_cflag |= CSTOPB;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  before = settings();  // a pty keeps CS8 without parity whatever it is told

  BufferedLine dev;
  dev.openLine(kPort, 0, LineFormat{0});
  termios open = settings();
  EXPECT_EQ(cfgetospeed(&open), B1200);
  const tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB;
  EXPECT_EQ(open.c_cflag & framing, before.c_cflag & framing);
  EXPECT_EQ(open.c_lflag & (ICANON | ECHO), 0u);

  dev.closeLine();
  const termios after = settings();
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  dev.closeLine();  // a second close does nothing
}

TEST_F(PtyPort, CarrierReadsPresentOnAPty) {
  BufferedLine dev;
  EXPECT_FALSE(dev.carrierLost());  // never opened
  dev.openLine(kPort, 0, LineFormat{2400});
  EXPECT_FALSE(dev.carrierLost());
  EXPECT_FALSE(dev.carrierLost());
  dev.setDtr(false);  // no modem lines on a pty: ignored
}

// A pty has no carrier line: its far end closing is the nearest thing to a lost carrier, and
// the run must see it as one instead of waiting on a dead line.
TEST_F(PtyPort, AVanishedFarEndReadsAsCarrierLost) {
  BufferedLine dev;
  dev.openLine(kPort, 0, LineFormat{2400});
  dev.setWakeFd(keys[0]);
  close(master);
  master = -1;

  EXPECT_TRUE(dev.carrierLost());
  EXPECT_NO_THROW(dev.writeString("ATH\r\n"));  // goes nowhere, as to a modem without carrier
  EXPECT_TRUE(dev.receivedBytes().empty());
  // The hung-up device is always "ready": a wait must still rest for its time, not return at
  // once and let its loop spin.
  EXPECT_GE(timedWait(dev, 0.1), 0.08);
  EXPECT_TRUE(dev.carrierLost());
  EXPECT_NO_THROW(dev.closeLine());
  EXPECT_FALSE(dev.carrierLost());  // closed
}

TEST_F(PtyPort, PreOpenLineGoesOutByteForByte) {
  BufferedLine dev;
  dev.sendBeforeOpen(kPort, "AT&F");  // the slave is in its cooked default: CR LF untouched
  EXPECT_TRUE(settings().c_oflag & OPOST);  // put back as it was
  dev.sendBeforeOpen(kPort, "ATS0=0");
  dev.openLine(kPort, 0, LineFormat{2400});  // opening must not drop what is on its way out
  EXPECT_EQ(readFor(master, 14), "AT&F\r\nATS0=0\r\n");
}

TEST_F(PtyPort, WaitForInputWakesOnDataOrTheKeyboard) {
  BufferedLine dev;
  dev.openLine(kPort, 0, LineFormat{2400});
  dev.setWakeFd(keys[0]);

  ASSERT_EQ(write(keys[1], "k", 1), 1);
  EXPECT_LT(timedWait(dev, 5), 1.0);
  char k;
  ASSERT_EQ(read(keys[0], &k, 1), 1);
  ASSERT_EQ(write(master, "x", 1), 1);
  EXPECT_LT(timedWait(dev, 5), 1.0);
  EXPECT_FALSE(dev.receivedBytes().empty());
}

}  // namespace
}  // namespace nx
