// pagedial serve under load, in a folder on this machine's disk: pages accepted into the spool per
// second from 50 clients at once (the file of pages of each round and the folder synced before
// its SENDs are answered), the gateway's memory with 10,000 pages queued, and the time from SEND
// to the dial command's first byte on an idle modem against the same page run as pagedial page.
// The pages are held (HOLDuntil a year ahead), so that SEND is answered once they are queued.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/records.h"

namespace {

namespace fs = std::filesystem;

constexpr int CLIENTS = 50;
constexpr int ACCEPT_PAGES = 5000;
constexpr int QUEUED_PAGES = 10000;
constexpr double ACCEPT_GOAL = 500;     // pages a second
constexpr double MEMORY_GOAL_MB = 20;   // resident, with 10,000 queued
constexpr double LATENCY_GOAL_MS = 50;  // beyond pagedial page's own time to its first byte

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

struct Server {
  pid_t pid = -1;
  int log = -1;
  int port = 0;
  std::string text;

  bool wait_for(const std::string& what, double within_ms) {
    const double end = now_ms() + within_ms;
    while (text.find(what) == std::string::npos) {
      pollfd p{log, POLLIN, 0};
      const double left = end - now_ms();
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(log, buffer, sizeof buffer);
      if (n <= 0) return false;
      text.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Keeps the log pipe from filling while the gateway logs each page.
  void drain() {
    char buffer[65536];
    while (read(log, buffer, sizeof buffer) > 0) {
    }
  }
  long resident_kb() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
  }
  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
};

bool start_server(const std::string& program, const fs::path& folder,
                  const std::vector<std::string>& settings, Server& server) {
  server = Server{};
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return false;
  server.pid = fork();
  if (server.pid == 0) {
    dup2(err[1], STDERR_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<std::string> args = {program, "serve", "--listen=127.0.0.1:0",
                                     "--connections=" + std::to_string(2 * CLIENTS + 10)};
    args.insert(args.end(), settings.begin(), settings.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(err[1]);
  server.log = err[0];
  if (!server.wait_for("listening on 127.0.0.1:", 10000)) return false;
  server.port = std::atoi(server.text.c_str() + server.text.find("listening on 127.0.0.1:") + 23);
  fcntl(server.log, F_SETFL, O_NONBLOCK);
  return true;
}

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// `pages` held pages from CLIENTS clients at once, each sending its next when its last SEND is
// answered. The pages accepted a second, or -1 when a reply was not 250.
double send_held_pages(Server& server, int pages) {
  char hold[32];
  const time_t later = time(nullptr) + 365 * 86400;
  strftime(hold, sizeof hold, "%y%m%d%H%M%S", gmtime(&later));
  const std::string transaction =
      "PAGE ONCALL\r\nHOLD " + std::string(hold) + " +0000\r\nMESS 42\r\nSEND\r\n";
  struct Client {
    int fd;
    std::string input;
    int replies = 0;  // 250s to its current transaction
    bool busy = false;
  };
  std::vector<Client> clients;
  for (int i = 0; i < CLIENTS; ++i) clients.push_back({connect_to(server.port), "", 0, false});
  int sent = 0;
  int done = 0;
  const double start = now_ms();
  while (done < pages) {
    std::vector<pollfd> fds;
    for (Client& c : clients) {
      if (!c.busy && sent < pages) {
        if (send(c.fd, transaction.data(), transaction.size(), MSG_NOSIGNAL) < 0) return -1;
        c.busy = true;
        ++sent;
      }
      fds.push_back({c.fd, POLLIN, 0});
    }
    server.drain();
    if (poll(fds.data(), fds.size(), 10000) <= 0) return -1;
    for (size_t i = 0; i < clients.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      Client& c = clients[i];
      char buffer[4096];
      const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
      if (n <= 0) return -1;
      c.input.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = c.input.find("\r\n")) != std::string::npos;) {
        const std::string line = c.input.substr(0, end);
        c.input.erase(0, end + 2);
        if (line.rfind("220", 0) == 0) continue;
        if (line.rfind("250", 0) != 0) {
          std::fprintf(stderr, "reply: %s\n", line.c_str());
          return -1;
        }
        if (++c.replies == 4) {  // PAGE, HOLD, MESS and SEND answered
          c.replies = 0;
          c.busy = false;
          ++done;
        }
      }
    }
  }
  const double seconds = (now_ms() - start) / 1000;
  for (Client& c : clients) close(c.fd);
  return pages / seconds;
}

// A pty whose far end this benchmark holds, for COM1; the time its first byte comes.
struct Line {
  int master = -1;
  std::string device;
  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    device = ptsname(master);
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    return true;
  }
  // Milliseconds from `start` to the first byte of `what` on the line, -1 if none came.
  double first(const std::string& what, double start) {
    std::string text;
    const double end = start + 30000;
    while (now_ms() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) continue;
      const double at = now_ms();
      text.append(buffer, static_cast<size_t>(n));
      if (text.find(what) != std::string::npos) return at - start;
    }
    return -1;
  }
  void drain_for(double ms) {
    const double end = now_ms() + ms;
    while (now_ms() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buffer[256];
        if (read(master, buffer, sizeof buffer) <= 0) break;
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path self = fs::canonical("/proc/self/exe");
  const std::string program = argc > 1 ? argv[1] : (self.parent_path() / "pagedial").string();
  const fs::path folder = fs::temp_directory_path() / ("gateway-bench-" + std::to_string(getpid()));
  fs::create_directories(folder / "locks");
  std::ofstream(folder / "modem.dat") << "1\r\n";
  std::ofstream(folder / "PHONE.DAT") << sim::phone_record("ONCALL", "555", "0", "123");
  setenv("PAGEDIAL_LOCK_FOLDER", (folder / "locks").c_str(), 1);
  int failures = 0;

  Server server;
  if (!start_server(program, folder, {}, server)) {
    std::fprintf(stderr, "the gateway did not start: %s\n", server.text.c_str());
    return 1;
  }
  const double rate = send_held_pages(server, ACCEPT_PAGES);
  std::printf("pages accepted into the spool, %d clients: %.0f a second (goal at least %.0f) %s\n",
              CLIENTS, rate, ACCEPT_GOAL, rate >= ACCEPT_GOAL ? "met" : "NOT MET");
  failures += rate < ACCEPT_GOAL;
  const long at_5000 = server.resident_kb();
  if (send_held_pages(server, QUEUED_PAGES - ACCEPT_PAGES) < 0) return 1;
  const long at_10000 = server.resident_kb();
  std::printf(
      "gateway memory: %.1f MB with %d pages queued, %.1f MB with %d (goal under %.0f MB, "
      "flat) %s\n",
      at_5000 / 1024.0, ACCEPT_PAGES, at_10000 / 1024.0, QUEUED_PAGES, MEMORY_GOAL_MB,
      at_10000 / 1024.0 < MEMORY_GOAL_MB ? "met" : "NOT MET");
  failures += at_10000 / 1024.0 >= MEMORY_GOAL_MB;
  server.stop();
  fs::remove_all(folder / "pagedial.spool");

  // The same with the spool in memory, where a sync costs nothing: what the disk's flushes take.
  const fs::path in_memory = "/dev/shm/gateway-bench-" + std::to_string(getpid());
  if (fs::is_directory("/dev/shm") &&
      start_server(program, folder, {"--spool=" + in_memory.string()}, server)) {
    const double memory_rate = send_held_pages(server, ACCEPT_PAGES);
    std::printf("the same with the spool in memory (/dev/shm): %.0f a second; on disk %.0f\n",
                memory_rate, rate);
    server.stop();
    fs::remove_all(in_memory);
  }

  // SEND to the dial command's first byte, beside the same page run as pagedial page.
  Line line;
  if (!line.open()) return 1;
  const std::string com1 = "--com1=tty:" + line.device;
  std::vector<double> direct;
  std::vector<double> gateway;
  for (int i = 0; i < 3; ++i) {
    const double start = now_ms();
    const pid_t page = fork();
    if (page == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      const int null = ::open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execl(program.c_str(), program.c_str(), "page", "ONCALL", "--call-log=none", com1.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    direct.push_back(line.first("ATDT", start));
    waitpid(page, nullptr, 0);
  }
  if (!start_server(program, folder, {com1, "--call-log=none"}, server)) return 1;
  const int fd = connect_to(server.port);
  const std::string begin = "PAGE ONCALL\r\n";
  std::string received;
  // Reads until the gateway has sent `lines` reply lines in all.
  auto replies_until = [&](size_t lines) {
    while (static_cast<size_t>(std::count(received.begin(), received.end(), '\n')) < lines) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) return;
      char buffer[512];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
      server.drain();
    }
  };
  for (int i = 0; i < 3; ++i) {
    send(fd, begin.data(), begin.size(), MSG_NOSIGNAL);
    replies_until(2 + 2 * i);  // the greeting, and each page's PAGE and SEND replies
    const double start = now_ms();
    send(fd, "SEND\r\n", 6, MSG_NOSIGNAL);
    gateway.push_back(line.first("ATDT", start));
    replies_until(3 + 2 * i);  // once the call and its reply window have ended
  }
  close(fd);
  server.stop();
  std::sort(direct.begin(), direct.end());
  std::sort(gateway.begin(), gateway.end());
  const double beyond = gateway[1] - direct[1];
  std::printf(
      "SEND to the dial command's first byte: %.0f ms; pagedial page's start to it: %.0f "
      "ms; the gateway's part %.0f ms (goal at most %.0f) %s\n",
      gateway[1], direct[1], beyond, LATENCY_GOAL_MS,
      gateway[1] >= 0 && direct[1] >= 0 && beyond <= LATENCY_GOAL_MS ? "met" : "NOT MET");
  failures += !(gateway[1] >= 0 && direct[1] >= 0 && beyond <= LATENCY_GOAL_MS);
  fs::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
