/*
 * Runs a ser2net child that serves pty slaves on loopback TCP ports for the tests. start() picks
 * the ports, writes the configuration, forks, and polls the kernel's socket tables until the ports
 * listen. stop() ends and reaps the child, and serves both the destructor and a timed-out attempt.
 */
#include "e2e/ser2net_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e2e/child_process.h"
#include "e2e/deadline.h"
#include "fakes/loopback.h"

namespace e2e {

// The listener is closed before the number is used, so another process may take the port in
// between; start() answers that with new ports.
int freeLoopbackPort() {
  int port = 0;
  const int fd = nx::listenOnLoopback(port, 0, -1);
  if (fd >= 0) close(fd);
  return port;
}

bool listeningOn(int port) {
  char local[16];
  // The tables print ports as four upper-case hex digits after the address, so port 8080 is sought
  // as ":1F90".
  std::snprintf(local, sizeof local, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, address, remote, state;
      fields >> slot >> address >> remote >> state;
      // State 0A is a listening socket; a connection on the same port does not count.
      if (state == "0A" && address.size() > 5 && address.ends_with(local)) return true;
    }
  }
  return false;
}

Ser2net::~Ser2net() { stop(); }

// Leaves pid_ at -1, so a second call does nothing.
void Ser2net::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = deadlineAfter(5.0);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(10000);
  }
  pid_ = -1;
}

std::string Ser2net::url(std::size_t i) const {
  return std::string(ports_[i].rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" +
         std::to_string(ports_[i].tcpPort);
}

bool Ser2net::start(std::string& error) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::ostringstream yaml;
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      ports_[i].tcpPort = freeLoopbackPort();
      yaml << "connection: &port" << i << "\n"
           << "  accepter: " << (ports_[i].rfc2217 ? "telnet(rfc2217),tcp" : "tcp")
           << ",127.0.0.1," << ports_[i].tcpPort << "\n"
           << "  connector: serialdev," << ports_[i].device << ",115200n81,local\n"
           << "  options:\n    kickolduser: false\n";
    }
    const std::string config = dir_ + "/ser2net.yaml";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child reads it.
    std::ofstream(config) << yaml.str();
    const std::string log = dir_ + "/ser2net.log";
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      freopen("/dev/null", "r", stdin);
      // Appending keeps the output of earlier attempts for the error text.
      freopen(log.c_str(), "a", stdout);
      dup2(1, 2);
      execChild({"/usr/sbin/ser2net", "-n", "-u", "-c", config, "-P", dir_ + "/ser2net.pid"},
                dir_, {});
    }
    const auto deadline = deadlineAfter(10.0);
    bool exited = false;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited = true;
        // The child is already reaped here, so its pid must not be signalled again.
        pid_ = -1;
        break;
      }
      bool all = true;
      for (const Port& p : ports_) all = all && listeningOn(p.tcpPort);
      if (all) return true;
      usleep(10000);
    }
    if (!exited) stop();
  }
  std::ifstream in(dir_ + "/ser2net.log");
  std::ostringstream said;
  said << in.rdbuf();
  error = "ser2net did not come up: " + said.str();
  return false;
}

}  // namespace e2e
