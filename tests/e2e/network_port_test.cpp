// Channels whose port is on the network: served by Debian's ser2net from the simulator's pty
// (RFC 2217 and raw TCP), and by the simulator's own terminal server; ports that are closed
// or unreachable; --check, which never connects.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "e2e/deadline.h"
#include "fakes/loopback.h"
#include "e2e/scenario.h"
#include "e2e/ser2net_server.h"

namespace e2e {
namespace {

const std::string kPhone = "18005550199";
// A report with a 0xFF byte (doubled on a Telnet connection) and a byte that looks like the
// start of a Telnet command once undoubled wrongly.
const std::string kLocal = "BOSTON\n.TODAY...SUNNY \xFF\xFF HIGH 45\xFA\xF0\n";
const std::string kZone = "ZONE 555\n.MONDAY...SHOWERS\n";

struct Call {
  std::string transcript;  // every byte the simulator received, the caller tag as "@TAG@"
  std::map<std::string, std::string> files;
  int outcome = -1;
};

std::string withoutTag(std::string transcript) {
  const std::string tag = callerTag(transcript);
  if (!tag.empty())
    for (std::size_t at = transcript.find(tag); at != std::string::npos; at = transcript.find(tag))
      transcript.replace(at, tag.size(), "@TAG@");
  return transcript;
}

class NetworkPortRun : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    plan({{"KBOS", "YNYN", {kLocal, "", kZone, ""}}});
  }

  /// One whole call; `serve` says how the program reaches the simulator's pty: directly
  /// ("pty"), or through ser2net ("rfc2217", "tcp").
  void callThrough(const std::string& serve, Call& call) {
    dir.write("NIMBORAX.DAT", outcomeBefore);
    std::filesystem::remove(dir.file("transcript.bin"));
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    std::unique_ptr<Ser2net> server;
    EnvList env;
    if (serve != "pty") {
      server = std::make_unique<Ser2net>(
          dir.path(), std::vector<Ser2net::Port>{{sim->slavePath(), serve == "rfc2217", 0}});
      std::string error;
      ASSERT_TRUE(server->start(error)) << error;
      env = {{"NIMBORAX_PORT_" + std::to_string(kPort), server->url(0)},
             {"NIMBORAX_TRACE", dir.file("trace-" + serve)}};
    }
    startProgram(env);
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    ASSERT_TRUE(sim->waitForExit(10)) << "the simulator saw no end of the call";
    EXPECT_EQ(sim->exitStatus(), 0) << sim->log();
    call.transcript = withoutTag(transcript());
    call.outcome = outcome();
    for (const char* name : {"LOCAL.1", "REGION.1", "ZONE.1", "REC.1"})
      call.files[name] = dir.exists(name) ? dir.read(name) : "(none)";
    term.reset();
    sim.reset();
  }
};

TEST_F(NetworkPortRun, ThroughSer2netTheCallIsTheCallOverThePty) {
  Call pty;
  ASSERT_NO_FATAL_FAILURE(callThrough("pty", pty));
  EXPECT_EQ(pty.outcome, 0);
  EXPECT_EQ(pty.transcript, withoutTag(expectedTranscript(cfg, kPhone, sets, "@TAG@") + "\r\n"));
  for (const std::string serve : {"rfc2217", "tcp"}) {
    SCOPED_TRACE(serve);
    Call network;
    ASSERT_NO_FATAL_FAILURE(callThrough(serve, network));
    EXPECT_EQ(network.outcome, 0);
    EXPECT_EQ(network.transcript, pty.transcript);
    EXPECT_EQ(network.files, pty.files);
    // The trace holds the line's bytes, and the COM-PORT commands as notes of their own.
    const std::string trace = dir.read("trace-" + serve);
    EXPECT_NE(trace.find("\\xff\\xff HIGH 45\\xfa\\xf0"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("SET-BAUDRATE 115200") != std::string::npos, serve == "rfc2217");
    EXPECT_EQ(trace.find("did not answer DTR and RTS") != std::string::npos, serve == "rfc2217");
  }
  EXPECT_EQ(lockFiles(), std::vector<std::string>{}) << "a network port takes no lock file";
}

// A second run on a port that ser2net already serves to another client is refused by it,
// and says so.
TEST_F(NetworkPortRun, ASecondClientOfTheSamePortIsRefusedWithAReason) {
  for (const bool rfc2217 : {true, false}) {
    SCOPED_TRACE(rfc2217 ? "rfc2217" : "raw");
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--dial", "silent"}));
    Ser2net server(dir.path(), {{sim->slavePath(), rfc2217, 0}});
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    startProgram({{"NIMBORAX_PORT_" + std::to_string(kPort), server.url(0)}});
    ASSERT_TRUE(term->waitForText("***", 20)) << term->dump();
    // From a working directory of its own: one run per directory.
    WorkDir other;
    other.copyExamples();
    other.write("NIMBORAX.CFG", cfg.text());
    other.write("CHANNELS.DAT", channelRecords(64, kChannel, kPort, 0));
    HeadlessResult second =
        runHeadless({NIMBORAX_BIN, "3"}, other.path(),
                    {{"NIMBORAX_PORT_" + std::to_string(kPort), server.url(0)},
                     {"NIMBORAX_LOCK_DIR", lockDir()}},
                    20);
    ASSERT_TRUE(second.exited);
    EXPECT_NE(second.err.find("closed the connection during set-up: the server keeps one "
                              "client per port, and another may be using it (the server said "
                              "\"Port already in use\")"),
              std::string::npos)
        << second.err;
    EXPECT_FALSE(term->exited()) << "the first run keeps its line";
    term.reset();
    sim.reset();
  }
}

// The simulator's own terminal server, which answers every COM-PORT command and reports
// carrier detect: the modem lines of a real port, over the network.
class SimulatorServer : public NetworkPortRun {
 protected:
  static std::vector<std::string> listen(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--listen", "rfc2217:127.0.0.1:0"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// Every Telnet command the server sends, and every doubled 0xFF of the report, comes in two
// reads; the report keeps its 0xFF bytes; the server sees DTR go down at the end of log-out
// and after it.
TEST_F(SimulatorServer, SplitCommandsAndAnFFByteArriveWholeAndDtrGoesDownAtLogOut) {
  ASSERT_NO_FATAL_FAILURE(start(listen({"--split-commands"}), {{"NIMBORAX_TRACE", dir.file("trace")}}));
  ASSERT_EQ(sim->slavePath().rfind("rfc2217://127.0.0.1:", 0), 0u) << sim->slavePath();
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  ASSERT_TRUE(sim->waitForExit(10));
  EXPECT_EQ(sim->exitStatus(), 0) << sim->log();
  EXPECT_EQ(outcome(), 0);
  EXPECT_EQ(transcript(), expectedTranscript(cfg, kPhone, sets, callerTag(dir.read("transcript.bin"))) + "\r\n");
  std::string local = asSent(kLocal);
  for (char& c : local)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  EXPECT_EQ(dir.read("LOCAL.1"), displayFile(local, dir.read("HEADER.LOC"), '7', '9', 1));
  const std::string log = sim->log();
  EXPECT_LT(log.find("the client set DTR on"), log.find("the client set DTR off")) << log;
  // Down after the flush, at the end of log-out and after it.
  EXPECT_GE(count(log, "the client set DTR off"), 3) << log;
  const std::string trace = dir.read("trace");
  EXPECT_NE(trace.find("NOTIFY-MODEMSTATE 0xb0: DCD on"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("did not answer DTR and RTS"), std::string::npos) << trace;
}

// Carrier detect lowered in the middle of a report, the connection kept: carrier lost while
// online. The server gone in the middle of a report: the same end.
TEST_F(SimulatorServer, CarrierLoweredOrServerGoneMidReportEndsAsCarrierLost) {
  for (const bool serverGoes : {false, true}) {
    SCOPED_TRACE(serverGoes ? "the server goes" : "carrier detect lowered");
    dir.write("NIMBORAX.DAT", outcomeBefore);
    plan({{"KBOS", "YNNN", {std::string(400, 'X') + "\n", "", "", ""}}});
    ASSERT_NO_FATAL_FAILURE(start(listen({serverGoes ? "--silent-at" : "--drop-carrier-at", "fetch:1"}),
                                  {{"NIMBORAX_TRACE", dir.file("trace")}}));
    if (serverGoes) {
      ASSERT_TRUE(term->waitForRowText(10, 36, "***", kRunLimit)) << term->dump();
      for (int i = 0; i < 500 && dir.read("LOCAL.1").size() != 0; ++i) term->pump(0.02);
      ASSERT_TRUE(sim->stop(5));
    }
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    EXPECT_EQ(term->rowText(1, 1, 13), "Carrier Lost!") << term->dump();
    expectEndReason(*term, 2, "carrier lost while online");
    EXPECT_EQ(outcome(), 3);
    if (!serverGoes) {
      EXPECT_TRUE(sim->waitForExit(10));
      EXPECT_EQ(sim->exitStatus(), 2) << "the connection stayed until the program let it go: "
                                      << sim->log();
      EXPECT_NE(dir.read("trace").find("DCD off"), std::string::npos);
    }
    term.reset();
    sim.reset();
  }
}

// The server gone while the modem dials: nothing can answer any more, and the run ends at
// once with the reason, storing nothing, instead of waiting out the reply time-out.
TEST_F(SimulatorServer, AServerGoneWhileDiallingEndsTheRunAtOnce) {
  dir.write("NIMBORAX.DAT", outcomeBefore);
  ASSERT_NO_FATAL_FAILURE(start(listen({"--dial", "silent"})));
  const std::string address = sim->slavePath().substr(std::string("rfc2217://").size());
  const std::string port = address.substr(address.rfind(':') + 1);
  ASSERT_TRUE(term->waitForRowText(7, 36, "***", kRunLimit)) << term->dump();
  const auto gone = Clock::now();
  ASSERT_TRUE(sim->stop(5));
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  EXPECT_LT(Clock::now() - gone, std::chrono::seconds(2));
  // The line is longer than the terminal is wide: it goes on on the next row.
  const std::string reason = "nimborax: the server closed the connection (host 127.0.0.1 port " +
                             port + ") while dialling";
  EXPECT_EQ((term->rowText(21) + term->rowText(22)).rfind(reason, 0), 0u) << term->dump();
  EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
}

// A terminal server that turns binary mode off once the call is up might change the
// call's bytes from then on: the run ends there with a fatal error that says so, storing
// nothing.
TEST_F(SimulatorServer, BinaryModeTurnedOffDuringTheCallEndsTheRun) {
  dir.write("NIMBORAX.DAT", outcomeBefore);
  ASSERT_NO_FATAL_FAILURE(start(listen({"--binary-off-at", "reports"})));
  const std::string address = sim->slavePath().substr(std::string("rfc2217://").size());
  const std::string port = address.substr(address.rfind(':') + 1);
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  const std::string reason = "nimborax: host 127.0.0.1 port " + port +
                             " turned binary mode (Telnet BINARY) off during the call: the "
                             "line's bytes would no longer pass unchanged";
  std::string shown;
  for (int row = 21; row <= 24; ++row) shown += term->rowText(row);
  EXPECT_NE(shown.find(reason.substr(0, 60)), std::string::npos) << term->dump();
  EXPECT_EQ(dir.read("NIMBORAX.DAT"), outcomeBefore);
  EXPECT_NE(sim->log().find("binary mode turned off"), std::string::npos) << sim->log();
}

// The service hanging up in the middle of log-out, by carrier detect or by closing the
// connection: every report is already captured, the call is over, and the run formats them
// all and completes, long before log-out's 120 seconds.
TEST_F(SimulatorServer, AServiceThatHangsUpDuringLogOutLeavesTheRunCompleted) {
  for (const bool serverGoes : {false, true}) {
    SCOPED_TRACE(serverGoes ? "the server goes" : "carrier detect lowered");
    dir.write("NIMBORAX.DAT", outcomeBefore);
    ASSERT_NO_FATAL_FAILURE(
        start(listen({serverGoes ? "--silent-at" : "--drop-carrier-at", "logout"})));
    ASSERT_TRUE(term->waitForRowText(14, 36, "***", kRunLimit)) << term->dump();
    const auto hungUp = Clock::now();
    if (serverGoes) {
      ASSERT_TRUE(sim->stop(5));
    }
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    EXPECT_LT(Clock::now() - hungUp, std::chrono::seconds(30));
    EXPECT_EQ(outcome(), 0);
    EXPECT_EQ(cell(14), "OK!") << term->dump();
    std::string local = asSent(kLocal);
    for (char& c : local)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    EXPECT_EQ(dir.read("LOCAL.1"), displayFile(local, dir.read("HEADER.LOC"), '7', '9', 1));
    EXPECT_EQ(dir.read("ZONE.1").rfind(dir.read("HEADER.ZON"), 0), 0u);
    term.reset();
    sim.reset();
  }
}

// A port where nothing listens, and an address no route leads to: a fatal end that names
// the host, the port and the reason, at once.
TEST(NetworkPortTest, ClosedAndUnreachablePortsEndAtOnceWithTheReason) {
  WorkDir dir;
  dir.copyExamples();
  dir.write("NIMBORAX.CFG", ConfigItems().text());
  dir.write("CHANNELS.DAT", channelRecords(64, 1, 1, 0));
  const int closed = freeLoopbackPort();
  struct Case {
    std::string url;
    std::string reason;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:" + std::to_string(closed),
       "nimborax: cannot connect to host 127.0.0.1 port " + std::to_string(closed) +
           ": Connection refused\n"},
      {"tcp://[::1]:" + std::to_string(closed), ""},  // refused, or no IPv6 on this machine
      {"rfc2217://255.255.255.255:2001",
       "nimborax: cannot connect to host 255.255.255.255 port 2001: Network is unreachable\n"},
      {"rfc2217://127.0.0.1", "nimborax: bad network port rfc2217://127.0.0.1: no :PORT (write "
                              "rfc2217://HOST:PORT or tcp://HOST:PORT)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto started = Clock::now();
    HeadlessResult r = runHeadless({NIMBORAX_BIN, "1"}, dir.path(),
                                   {{"NIMBORAX_PORT_1", c.url}, {"NIMBORAX_LOCK_DIR", "none"}}, 20);
    ASSERT_TRUE(r.exited);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(r.status, 0);
    if (c.reason.empty())
      EXPECT_EQ(r.err.rfind("nimborax: cannot connect to host [::1] port " + std::to_string(closed) + ": ", 0), 0u) << r.err;
    else
      EXPECT_EQ(r.err, c.reason);
    EXPECT_NE(r.out.find("A Fatal error has occured!"), std::string::npos) << r.out;
  }
}

// --check names the network port and its host and port, and never connects: a connection
// would take the port from the server's other users.
TEST(NetworkPortTest, CheckNamesTheNetworkPortWithoutConnecting) {
  WorkDir dir;
  dir.copyExamples();
  dir.write("NIMBORAX.CFG", ConfigItems().text());
  dir.write("CHANNELS.DAT", channelRecords(64, 1, 1, 0));
  int number = 0;
  const int listener = nx::listenOnLoopback(number, SOCK_NONBLOCK, 4);
  ASSERT_GE(listener, 0);
  const std::string port = std::to_string(number);
  HeadlessResult r = runHeadless({NIMBORAX_BIN, "--check", "1"}, dir.path(),
                                 {{"NIMBORAX_PORT_1", "rfc2217://127.0.0.1:" + port},
                                  {"NIMBORAX_LOCK_DIR", "none"}},
                                 20);
  ASSERT_TRUE(r.exited);
  EXPECT_NE(r.out.find("  device       rfc2217://127.0.0.1:" + port + " (NIMBORAX_PORT_1)\n"
                       "  network      RFC 2217 terminal server, host 127.0.0.1 port " + port +
                       " (not connected to)\n"),
            std::string::npos)
      << r.out;
  EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "the check connected";
  close(listener);

  r = runHeadless({NIMBORAX_BIN, "--check", "1"}, dir.path(),
                  {{"NIMBORAX_PORT_1", "tcp://modems:x"}, {"NIMBORAX_LOCK_DIR", "none"}}, 20);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("error: bad network port tcp://modems:x: the port is not a"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace e2e
