// Keys typed while the run works: they never reach a report or a reply, an ESC is never lost
// (however short the step after it), and a run sent to the background goes on with its call
// untouched by what is typed for the foreground job.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "e2e/scenario.h"

namespace e2e {
namespace {

std::string lowerCase(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// A report of about 3000 bytes: three seconds on a 9600 bit/s line.
std::string longReport() {
  std::string text;
  for (int i = 1; i <= 50; ++i)
    text += "LINE " + std::to_string(i) + " OF THE FORECAST, WINDS NW 10 TO 15 MPH TODAY\n";
  return text;
}

class Keyboard : public Scenario {
 protected:
  // Pumps until the capture of LOCAL.1 has begun (the file emptied).
  void waitForCaptureOf(const std::string& name) {
    ASSERT_TRUE(term->waitForRowText(10, 36, "***", kRunLimit)) << term->dump();
    for (int i = 0; i < 500 && dir.read(name).size() != 0; ++i) term->pump(0.02);
    ASSERT_EQ(dir.read(name), "") << "the capture did not start";
  }
  void expectUserAbort() {
    EXPECT_EQ(term->rowText(1, 1, 13), "User aborted!") << term->dump();
    EXPECT_EQ(outcome(), 2);
    EXPECT_TRUE(otherOutcomesUntouched());
  }
};

// Letters and an arrow key typed during a capture leave the report exactly as the service
// sent it; a letter followed by ESC ends the run as a user abort. Each key is typed once the
// trace shows a further part of the report received, and well before its end.
TEST_F(Keyboard, KeysTypedMidCaptureNeverEnterTheReport) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // typed one after another, lines 5, 10, 15 received
    bool aborts;
  };
  const Case cases[] = {
      {"plain letters", {"x", "y", "Q"}, false},
      {"an arrow key", {"\x1b[A"}, false},
      {"a letter, then ESC", {"x", "\x1b"}, true},
  };
  const std::string report = longReport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("NIMBORAX.DAT", outcomeBefore);
    dir.write("LOCAL.1", "an older report\r\n");
    plan({{"KBOS", "YNNN", {report, "", "", ""}}});
    ASSERT_NO_FATAL_FAILURE(start({"--speed", "9600"}, tracedEnv()));
    ASSERT_NO_FATAL_FAILURE(waitForCaptureOf("LOCAL.1"));
    int line = 0;
    for (const std::string& key : c.keys) {
      const std::string part = "LINE " + std::to_string(line += 5) + " OF";
      ASSERT_TRUE(waitForTrace([&](const Trace& t) {
        return traceBytes(t, '<').find(part) != std::string::npos;
      }, kRunLimit)) << part << " never came";
      term->sendKeys(key);
      ASSERT_EQ(traceBytes(trace(), '<').find("LINE 45 OF"), std::string::npos)
          << "the capture was almost over when the key was typed";
    }
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    if (c.aborts) {
      expectUserAbort();
      EXPECT_EQ(dir.read("LOCAL.1"), "") << "the file of an interrupted capture stays empty";
    } else {
      EXPECT_EQ(outcome(), 0) << term->dump();
      EXPECT_EQ(dir.read("LOCAL.1"),
                displayFile(lowerCase(asSent(report)), dir.read("HEADER.LOC"), '7', '9', 1));
      const std::string sent = transcript();
      EXPECT_EQ(sent, expectedTranscript(cfg, "18005550199", sets, callerTag(sent)) + "\r\n");
    }
    term.reset();
    sim.reset();
  }
}

// ESC typed in the 3-second pause after log-out, where nothing reads the keyboard, is acted
// on by the first abort check of the formatting pass: every report stays as it was captured.
// The pause is the trace's stretch from DTR dropped after log-out to the bare line end.
TEST_F(Keyboard, EscDuringTheLogOutPauseAbortsBeforeAnyReportIsFormatted) {
  const std::string local = "BOSTON AND VICINITY\n.TODAY...SUNNY. HIGH 45.\n";
  const std::string regional = "REGIONAL SUMMARY\nWINDS NW 15-20 KNOTS\n";
  plan({{"KBOS", "YYNN", {local, regional, "", ""}}});
  ASSERT_NO_FATAL_FAILURE(start({}, tracedEnv()));
  ASSERT_TRUE(term->waitForRowText(14, 36, "***", kRunLimit)) << term->dump();
  const auto inPause = [](const Trace& t) {
    return !t.empty() && t.back().kind == '-' && t.back().text == "DTR off";
  };
  ASSERT_TRUE(waitForTrace(inPause, kRunLimit)) << dir.read("trace.txt");
  term->sendKeys("\x1b");
  ASSERT_TRUE(inPause(trace())) << "the pause was over when the key was typed";
  ASSERT_NO_FATAL_FAILURE(expectExitZero());
  expectUserAbort();
  EXPECT_EQ(dir.read("LOCAL.1"), lowerCase(asSent(local)));
  EXPECT_EQ(dir.read("REGION.1"), lowerCase(asSent(regional)));
  const std::string sent = transcript();
  EXPECT_EQ(sent, expectedTranscript(cfg, "18005550199", sets, callerTag(sent)) + "\r\n")
      << "log-out and the bare line end after the pause went out";
}

// ESC typed during a drain of the modem set-up, with a modem that answers "OK" at once: the
// first abort check of the following reply wait ends the run, before the dial, every time.
// The drains are the trace's stretches after the first and the second set-up string.
TEST_F(Keyboard, EscDuringADrainAbortsBeforeTheDial) {
  struct Case {
    const char* name;
    int sends;       // set-up strings sent when the key is typed
    bool answered;   // and the modem's answer to the last of them received
  };
  const Case cases[] = {
      {"at the start of the first drain", 1, false},
      {"after the first answer", 1, true},
      {"at the start of the second drain", 2, false},
      {"after the second answer", 2, true},
  };
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("NIMBORAX.DAT", outcomeBefore);
    ASSERT_NO_FATAL_FAILURE(start({}, tracedEnv()));
    const auto reached = [&](const Trace& t) {
      int sends = 0;
      bool answered = false;
      for (const TraceLine& line : t) {
        if (line.kind == '>') sends += 1, answered = false;
        if (line.kind == '<' && line.text.find("OK") != std::string::npos) answered = true;
      }
      // Reached or passed: a later moment of the drains is caught by the check below.
      return sends > c.sends || (sends == c.sends && (answered || !c.answered));
    };
    ASSERT_TRUE(waitForTrace(reached, kRunLimit)) << dir.read("trace.txt");
    term->sendKeys("\x1b");
    ASSERT_LT(traceRecords(trace(), '>'), 3) << "the drains were over when the key was typed";
    ASSERT_NO_FATAL_FAILURE(expectExitZero());
    expectUserAbort();
    const std::string sent = transcript();
    EXPECT_EQ(sent.find("ATM3DT"), std::string::npos) << "dialled after ESC";
    term.reset();
    sim.reset();
  }
}

// The pid and state of /proc/<pid>/stat: the state letter, the parent, the process group and
// the CPU time used (user and system, in clock ticks); state 0 once the process is gone.
struct ProcStat {
  char state = 0;
  pid_t parent = 0, group = 0;
  long ticks = 0;
};
ProcStat procStat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  ProcStat s;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return s;
  std::istringstream fields(line.substr(close + 2));
  std::string skip;
  long utime = 0, stime = 0;
  fields >> s.state >> s.parent >> s.group;
  for (int i = 0; i < 8; ++i) fields >> skip;  // session .. cmajflt
  fields >> utime >> stime;
  s.ticks = utime + stime;
  if (s.state == 'Z' || s.state == 'X') s.state = 0;
  return s;
}

std::string commandOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// A live child of `parent` whose command is `name`, or -1.
pid_t childNamed(pid_t parent, const std::string& name) {
  DIR* proc = opendir("/proc");
  pid_t found = -1;
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    ProcStat s = procStat(pid);
    if (s.state != 0 && s.parent == parent && commandOf(pid) == name) found = pid;
  }
  if (proc) closedir(proc);
  return found;
}

// The operator's way: the run started from a shell with job control and sent to the
// background (Ctrl-Z and bg, or started there with &), a command in the foreground that a
// line is typed to: the run goes on untouched, never stopped and never spinning on the
// foreground job's input; brought forward with fg, ESC ends it.
TEST_F(Keyboard, BackgroundRunGoesOnAndTakesEscAgainAfterFg) {
  struct Case {
    const char* name;
    bool startedInBackground;
  };
  const Case cases[] = {{"Ctrl-Z, then bg", false}, {"started with &", true}};
  plan({{"KBOS", "YNNN", {"A REPORT\n", "", "", ""}}});
  cfg[7] = "60";  // the run waits in the log-in for a minute
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("NIMBORAX.DAT", outcomeBefore);
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--silent-at", "login"}));
    EnvList env = programEnv();
    env.push_back({"PS1", "$ "});
    env.push_back({"HISTFILE", "/dev/null"});
    term = std::make_unique<TerminalSession>(
        std::vector<std::string>{"/bin/bash", "--norc", "--noprofile", "-i"}, dir.path(), env);
    ASSERT_TRUE(term->waitForText("$", 10)) << term->dump();
    term->sendKeys(std::string(NIMBORAX_BIN) + (c.startedInBackground ? " 3 &\r" : " 3\r"));
    ASSERT_TRUE(term->waitForRowText(8, 36, "***", kRunLimit)) << term->dump();
    const pid_t run = childNamed(term->pid(), "nimborax");
    ASSERT_GT(run, 0);
    struct Reap {
      pid_t pid;
      ~Reap() {
        if (procStat(pid).state != 0) kill(pid, SIGKILL);
      }
    } reap{run};

    if (!c.startedInBackground) {
      term->sendKeys("\x1a");  // Ctrl-Z
      for (int i = 0; i < 250 && procStat(run).state != 'T'; ++i) term->pump(0.02);
      ASSERT_EQ(procStat(run).state, 'T') << "Ctrl-Z stops the run\n" << term->dump();
      ASSERT_TRUE(term->waitForText("Stopped", 5)) << term->dump();
      term->sendKeys("bg\r");
      for (int i = 0; i < 250 && procStat(run).state == 'T'; ++i) term->pump(0.02);
      ASSERT_NE(procStat(run).state, 'T') << "bg continues it\n" << term->dump();
    }

    // A foreground job that reads nothing, and a line typed for it while it runs: the line
    // stays in the terminal's input, readable, all the while, until the job ends.
    term->sendKeys("sleep 2\r");
    pid_t sleeper = -1;
    for (int i = 0; i < 250 && sleeper < 0; ++i) {
      term->pump(0.02);
      sleeper = childNamed(term->pid(), "sleep");
    }
    ASSERT_GT(sleeper, 0) << term->dump();
    term->sendKeys("x\r");
    const long ticksBefore = procStat(run).ticks;
    ASSERT_NE(procStat(sleeper).state, 0) << "the job ended before the line was typed for it";
    for (int i = 0; i < 250 && procStat(sleeper).state != 0; ++i) {
      term->pump(0.02);
      ASSERT_NE(procStat(run).state, 'T') << "stopped by a key meant for the foreground job";
    }
    ASSERT_EQ(procStat(sleeper).state, 0) << term->dump();
    const long ticks = procStat(run).ticks - ticksBefore;
    EXPECT_LT(ticks, sysconf(_SC_CLK_TCK) * 3 / 10)
        << "the run's waits woke on input that is not its own (CPU ticks while the job ran)";
    EXPECT_NE(procStat(run).state, 0) << "the run goes on with its call";

    term->sendKeys("fg\r");
    bool raw = false;
    for (int i = 0; i < 250 && !raw; ++i) {
      term->pump(0.02);
      termios modes{};
      raw = term->terminalModes(modes) && !(modes.c_lflag & (ICANON | ECHO)) &&
            term->foregroundGroup() == procStat(run).group;
    }
    ASSERT_TRUE(raw) << "fg gives the run the terminal and its raw mode\n" << term->dump();
    term->sendKeys("\x1b");
    for (int i = 0; i < 250 && procStat(run).state != 0; ++i) term->pump(0.02);
    ASSERT_EQ(procStat(run).state, 0) << "ESC after fg ends the run\n" << term->dump();
    ASSERT_TRUE(term->waitForText("User aborted!", 5)) << term->dump();
    EXPECT_EQ(outcome(), 2);
    EXPECT_TRUE(otherOutcomesUntouched());
    term->sendKeys("exit\r");
    term->waitForExit(5);
    term.reset();
    sim.reset();
  }
}

}  // namespace
}  // namespace e2e
