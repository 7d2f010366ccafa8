// pagedial serve end to end: the real program in a folder of its own, SNPP clients on loopback
// sockets, its pages called through the built-in modem. With no "Wait Secs." the "+++" cuts the
// modem's dialling off, so every page fails as pagedial page's does (exit code 5), answered 554.
// Every wait is for something the gateway says or writes, with a deadline.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/serve/gateway.h"
#include "host/settings/settings.h"
#include "tests/sim/records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto CALL_DEADLINE = std::chrono::seconds(60);  // a call with the built-in modem: ~3 s

const std::string PROGRAM = std::string(PAGEDIAL_BINARY_DIR) + "/pagedial";

int ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A folder with a phone list of two contacts and the modem on COM1.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "serve-test-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    path = pattern;
    std::ofstream(path / "modem.dat") << "1\r\n";
    std::ofstream(path / "PHONE.DAT") << sim::phone_record("ONCALL", "555", "0", "123")
                                      << sim::phone_record("NIGHT", "666", "0", "9");
  }
  ~Folder() { fs::remove_all(path); }

  // The call log's lines without their date and time.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::istringstream in(file_text(path / "calls.log"));
    for (std::string line; std::getline(in, line);) {
      if (line.find(" modem \"") != std::string::npos) lines.push_back(line.substr(20));
    }
    return lines;
  }
  // The pages the spool holds that are not done: those of its files of pages, less those marked.
  size_t pages_spooled() const {
    size_t pages = 0;
    size_t done = 0;
    for (const std::string& name : spooled()) {
      if (name.ends_with(".pages"))
        pages += count_of(file_text(path / "pagedial.spool" / name), "\nend\n");
      done += name.ends_with(".done");
    }
    return pages - done;
  }
  std::vector<std::string> spooled() const {
    std::vector<std::string> names;
    if (!fs::exists(path / "pagedial.spool")) return names;
    for (const auto& e : fs::directory_iterator(path / "pagedial.spool")) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  fs::path path;
};

// The gateway as a child process, its log read from standard error.
class Gateway {
 public:
  // `open_files`, when given, is the most descriptors it may hold, unless it raises its limit to
  // `may_raise_to`.
  Gateway(const Folder& folder, std::vector<std::string> options, rlim_t open_files = 0,
          rlim_t may_raise_to = 0) {
    int err[2];
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(err[1], STDERR_FILENO);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      if (::chdir(folder.path.c_str()) != 0) ::_exit(126);
      const rlimit files{open_files, std::max(open_files, may_raise_to)};
      if (open_files > 0 && ::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(126);
      std::vector<std::string> args = {PROGRAM, "serve", "--listen=127.0.0.1:0"};
      args.insert(args.end(), options.begin(), options.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(PROGRAM.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(err[1]);
    log_fd_ = err[0];
    ::fcntl(log_fd_, F_SETFL, O_NONBLOCK);
    if (wait_for("listening on 127.0.0.1:", std::chrono::seconds(20))) {
      const size_t at = log_.find("listening on 127.0.0.1:") + 23;
      port = std::atoi(log_.c_str() + at);
    }
  }
  ~Gateway() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (log_fd_ >= 0) ::close(log_fd_);
  }

  // Reads the log until it has said `what` `times` times in all; false at the deadline.
  bool wait_for(const std::string& what, std::chrono::seconds within = CALL_DEADLINE,
                size_t times = 1) {
    const auto deadline = Clock::now() + within;
    for (;;) {
      if (count_of(log_, what) >= times) return true;
      pollfd p{log_fd_, POLLIN, 0};
      if (::poll(&p, 1, ms_left(deadline)) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::read(log_fd_, buffer, sizeof buffer);
      if (n <= 0) return count_of(log_, what) >= times;
      log_.append(buffer, static_cast<size_t>(n));
    }
  }
  void signal(int number) { ::kill(pid_, number); }
  // The exit code once it has ended, -1 if it had not by the deadline.
  int wait_exit(std::chrono::seconds within = CALL_DEADLINE) {
    const auto deadline = Clock::now() + within;
    wait_for("\x01never", within);  // reads the log to its end, which comes as the process ends
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (ms_left(deadline) == 0) return -1;
      ::poll(nullptr, 0, 10);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& log() const { return log_; }
  // The processor time it has had so far, in seconds.
  double cpu_seconds() const {
    const std::string stat = file_text("/proc/" + std::to_string(pid_) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; ++n) {
      if (n >= 14) ticks += std::stod(field);  // its user and system time
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  // Its resident memory, in KiB.
  long resident_kb() const {
    std::istringstream status(file_text("/proc/" + std::to_string(pid_) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
  }

  int port = 0;

 private:
  pid_t pid_ = -1;
  int log_fd_ = -1;
  std::string log_;
};

// One SNPP client.
class Client {
 public:
  // `from`: the loopback address it connects from, when not 127.0.0.1.
  explicit Client(int port, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &source.sin_addr);
      EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source), 0) << from;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }

  void send(const std::string& bytes) {
    [[maybe_unused]] const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // The next reply line without its line end; "(closed)" or "(no reply)" when none comes.
  std::string reply(std::chrono::seconds within = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + within;
    for (;;) {
      const size_t end = input_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = input_.substr(0, end);
        input_.erase(0, end + 2);
        return line;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, ms_left(deadline)) <= 0) return "(no reply)";
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return "(closed)";
      input_.append(buffer, static_cast<size_t>(n));
    }
  }
  // The first three characters of the next reply.
  std::string code(std::chrono::seconds within = std::chrono::seconds(20)) {
    return reply(within).substr(0, 3);
  }
  std::string say(const std::string& line, std::chrono::seconds within = std::chrono::seconds(20)) {
    send(line + "\r\n");
    return code(within);
  }
  bool connected() const { return connected_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string input_;
};

TEST(Serve, APageFromTheNetworkIsTheCallPagedialPageMakes) {
  Folder folder;
  const std::string direct =
      "cd " + folder.path.string() + " && " + PROGRAM + " page ONCALL --digits=42 >/dev/null 2>&1";
  const int direct_status = std::system(direct.c_str());
  ASSERT_TRUE(WIFEXITED(direct_status));
  ASSERT_EQ(WEXITSTATUS(direct_status), 5);
  ASSERT_EQ(folder.calls().size(), 1u);
  const std::string from_script = folder.calls()[0];
  fs::permissions(folder.path / "calls.log", fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);

  Gateway gateway(folder, {});
  ASSERT_NE(gateway.port, 0) << gateway.log();
  EXPECT_NE(gateway.log().find("calls.log may be read by other users"), std::string::npos)
      << gateway.log();
  Client client(gateway.port);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.code(), "220");
  EXPECT_EQ(client.say("LOGI nagios secret"), "250");
  EXPECT_EQ(client.say("SUBJ disk \x1b[2Jfull"), "250");
  EXPECT_EQ(client.say("CALL 5550100"), "250");
  EXPECT_EQ(client.say("PAGE oncall"), "250");
  EXPECT_EQ(client.say("MESS 42"), "250");
  EXPECT_EQ(client.say("SEND", CALL_DEADLINE), "554");
  // The log tells who sent the page and of what, escaped, and never the password.
  EXPECT_TRUE(
      gateway.wait_for("(login \"nagios\", caller id \"5550100\", subject "
                       "\"disk \\x1b[2Jfull\") with digits \"42\" queued"))
      << gateway.log();
  EXPECT_EQ(gateway.log().find("secret"), std::string::npos) << gateway.log();
  EXPECT_EQ(gateway.log().find('\x1b'), std::string::npos) << gateway.log();
  ASSERT_EQ(folder.calls().size(), 2u);
  EXPECT_EQ(folder.calls()[1], from_script);

  EXPECT_EQ(client.say("PAGE NOBODY"), "550");
  // Two pagers, one SEND: each called in turn with their own digits, one reply for both.
  client.send("PAGE ONCALL\r\nPAGE NIGHT\r\nSEND\r\nQUIT\r\n");
  EXPECT_EQ(client.code(), "250");
  EXPECT_EQ(client.code(), "250");
  EXPECT_EQ(client.code(CALL_DEADLINE), "554");
  EXPECT_EQ(client.code(), "221");
  const std::vector<std::string> calls = folder.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_NE(calls[2].find("\"ATDT555123 "), std::string::npos) << calls[2];
  EXPECT_NE(calls[3].find("\"ATDT6669 "), std::string::npos) << calls[3];
  EXPECT_EQ(folder.spooled(), std::vector<std::string>{});
  struct stat status {};
  ASSERT_EQ(::stat((folder.path / "pagedial.spool").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(Serve, HostileClientsGetTheirAnswerAndTheOthersAreStillServed) {
  Folder folder;
  Gateway gateway(folder, {"--connections=3", "--idle=2"});
  ASSERT_NE(gateway.port, 0) << gateway.log();
  Client quiet(gateway.port);
  EXPECT_EQ(quiet.code(), "220");
  Client rude(gateway.port);
  EXPECT_EQ(rude.code(), "220");
  Client third(gateway.port);
  EXPECT_EQ(third.code(), "220");
  {
    Client one_too_many(gateway.port);
    EXPECT_EQ(one_too_many.code(), "421");
    EXPECT_EQ(one_too_many.reply(), "(closed)");
  }
  EXPECT_EQ(rude.say(std::string(100000, 'A')), "550");
  EXPECT_EQ(rude.say(std::string("PAGE \x00\xff\x1b[2J", 11)), "550");
  EXPECT_EQ(rude.say("\x80\x81 NONSENSE"), "500");
  EXPECT_EQ(rude.say("LEVE 1"), "250");
  // The quiet one is told goodbye once idle; the others keep their place meanwhile.
  EXPECT_EQ(quiet.code(std::chrono::seconds(20)), "421");
  EXPECT_EQ(quiet.reply(), "(closed)");
  EXPECT_EQ(third.code(std::chrono::seconds(20)), "421");
  Client next(gateway.port);
  EXPECT_EQ(next.code(), "220");
  EXPECT_EQ(next.say("QUIT"), "221");

  Gateway strict(folder, {"--allow=192.0.2.0/24", "--spool=other.spool"});
  ASSERT_NE(strict.port, 0) << strict.log();
  Client outsider(strict.port);
  EXPECT_EQ(outsider.code(), "421");
  EXPECT_TRUE(strict.wait_for("refused 127.0.0.1:", std::chrono::seconds(20))) << strict.log();
}

// Out of descriptors with clients still waiting to be taken, the gateway does not try them again
// and again (a round of its loop each time): each is told 421 through the descriptor it keeps
// spare, so none waits for a greeting that may never come, and it says so once however long that
// lasts. Once a client leaves, the next is greeted.
TEST(Serve, OutOfDescriptorsTheClientsWaitingAreToldAndItSaysSoOnce) {
  Folder folder;
  Gateway gateway(folder, {"--connections=100", "--idle=2"}, 24);
  ASSERT_NE(gateway.port, 0) << gateway.log();
  EXPECT_NE(gateway.log().find("only 24 file descriptors may be open (ulimit -n), too few for "
                               "--connections=100"),
            std::string::npos)
      << gateway.log();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 40; ++i) clients.push_back(std::make_unique<Client>(gateway.port));
  ASSERT_TRUE(gateway.wait_for("cannot take a client: ", std::chrono::seconds(20)))
      << gateway.log();
  const size_t taken = count_of(gateway.log(), "connection ");
  ASSERT_GT(taken, 0u);
  ASSERT_LT(taken, clients.size());
  const double cpu_before = gateway.cpu_seconds();
  const auto wall_before = Clock::now();
  // Those it could not take are told at once; those it took leave when idle, two seconds on.
  const std::string told = clients.back()->reply();
  EXPECT_EQ(told, "421 Gateway Service Unavailable (out of file descriptors), Try Again Later");
  EXPECT_EQ(clients.back()->reply(), "(closed)");
  size_t greeted = 0;
  for (auto& client : clients) greeted += client->code() == "220";
  EXPECT_EQ(greeted, taken);
  ASSERT_TRUE(gateway.wait_for(" closed", std::chrono::seconds(20), taken)) << gateway.log();
  const double cpu = gateway.cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  EXPECT_LT(cpu, wall / 4) << "it spun while out of descriptors: " << cpu << " s of " << wall;
  Client later(gateway.port);
  EXPECT_EQ(later.code(), "220");
  EXPECT_TRUE(gateway.wait_for("taking clients again", std::chrono::seconds(20))) << gateway.log();
  EXPECT_EQ(count_of(gateway.log(), "cannot take a client: "), 1u) << gateway.log();

  // Where the hard limit allows, it raises its own to what its clients and pages need.
  Gateway raised(folder, {"--connections=60", "--spool=other.spool"}, 24, 4096);
  ASSERT_NE(raised.port, 0) << raised.log();
  std::vector<std::unique_ptr<Client>> many;
  for (int i = 0; i < 40; ++i) many.push_back(std::make_unique<Client>(raised.port));
  for (auto& client : many) EXPECT_EQ(client->code(), "220");
  EXPECT_EQ(raised.log().find("file descriptors"), std::string::npos) << raised.log();
}

// The clients refused that its log has told: one by each line naming a client, and as many as a
// line says were refused "more".
size_t refusals_logged(const std::string& log) {
  size_t total = count_of(log, "refused 127.0.0.1:");
  const std::regex more("([0-9]+) more since the last such line");
  for (std::sregex_iterator it(log.begin(), log.end(), more), end; it != end; ++it) {
    total += std::stoul((*it)[1].str());
  }
  return total;
}

// A flood of clients refused is a line a second in the log, with how many and why; every one of
// them is counted there.
TEST(Serve, AFloodOfRefusedClientsIsALineASecondInTheLogWithHowMany) {
  Folder folder;
  Gateway gateway(folder, {"--connections=1"});
  ASSERT_NE(gateway.port, 0) << gateway.log();
  Client held(gateway.port);
  EXPECT_EQ(held.code(), "220");
  constexpr size_t FLOOD = 100;
  for (size_t i = 0; i < FLOOD; ++i) {
    Client refused(gateway.port);
    ASSERT_EQ(refused.code(), "421") << i;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (refusals_logged(gateway.log()) < FLOOD && ms_left(deadline) > 0) {
    gateway.wait_for("\x01never", std::chrono::seconds(1));  // reads what it logs meanwhile
  }
  EXPECT_EQ(refusals_logged(gateway.log()), FLOOD) << gateway.log();
  EXPECT_LT(count_of(gateway.log(), "refused "), FLOOD / 4) << gateway.log();
  EXPECT_NE(gateway.log().find(" too many clients at once)"), std::string::npos) << gateway.log();
}

TEST(Serve, AfterAKillThePageCutOffIsCalledAgainOnceAndTheQueuedOnesOnce) {
  Folder folder;
  {
    Gateway gateway(folder, {});
    ASSERT_NE(gateway.port, 0) << gateway.log();
    std::vector<std::unique_ptr<Client>> clients;
    for (const char* digits : {"1", "2", "3"}) {
      clients.push_back(std::make_unique<Client>(gateway.port));
      clients.back()->send(std::string("PAGE ONCALL\r\nMESS ") + digits + "\r\nSEND\r\n");
    }
    ASSERT_TRUE(gateway.wait_for("queued", std::chrono::seconds(20), 3)) << gateway.log();
    ASSERT_TRUE(gateway.wait_for(": calling")) << gateway.log();
    gateway.signal(SIGKILL);
    EXPECT_EQ(gateway.wait_exit(), 128 + SIGKILL);
  }
  EXPECT_EQ(folder.pages_spooled(), 3u);
  Gateway again(folder, {});
  ASSERT_NE(again.port, 0) << again.log();
  ASSERT_TRUE(again.wait_for("): 554 ", CALL_DEADLINE) &&
              again.wait_for(": 554 ", CALL_DEADLINE, 3))
      << again.log();
  EXPECT_EQ(count_of(again.log(), "called again, its first call having been cut off"), 1u)
      << again.log();
  again.signal(SIGTERM);  // a page leaves the spool just after its outcome is logged
  EXPECT_EQ(again.wait_exit(), 0) << again.log();
  EXPECT_EQ(folder.spooled(), std::vector<std::string>{});
  std::string calls;
  for (const std::string& line : folder.calls()) calls += line + "\n";
  EXPECT_EQ(count_of(calls, "\"ATDT5552 "), 1u) << calls;
  EXPECT_EQ(count_of(calls, "\"ATDT5553 "), 1u) << calls;
  EXPECT_GE(count_of(calls, "\"ATDT5551 "), 1u) << calls;
  EXPECT_LE(count_of(calls, "\"ATDT5551 "), 2u) << calls;
  // The call log tells the second call of the page cut off from its first.
  std::vector<std::string> second_calls;
  for (const std::string& line : folder.calls()) {
    if (line.find("called again, its first call having been cut off") != std::string::npos) {
      second_calls.push_back(line);
    }
  }
  ASSERT_EQ(second_calls.size(), 1u) << calls;
  EXPECT_NE(second_calls[0].find("\"ATDT5551 "), std::string::npos) << second_calls[0];
}

TEST(Serve, SigtermLetsTheCallUnderWayEndAndKeepsTheQueue) {
  Folder folder;
  Gateway gateway(folder, {});
  ASSERT_NE(gateway.port, 0) << gateway.log();
  Client first(gateway.port);
  Client second(gateway.port);
  EXPECT_EQ(first.code(), "220");
  EXPECT_EQ(second.code(), "220");
  first.send("PAGE ONCALL\r\nSEND\r\n");
  EXPECT_EQ(first.code(), "250");
  ASSERT_TRUE(gateway.wait_for(": calling")) << gateway.log();
  second.send("PAGE NIGHT\r\nSEND\r\n");
  EXPECT_EQ(second.code(), "250");
  ASSERT_TRUE(gateway.wait_for("queued", std::chrono::seconds(20), 2)) << gateway.log();
  gateway.signal(SIGTERM);
  EXPECT_EQ(first.code(CALL_DEADLINE), "554");   // its call ended and was told
  EXPECT_EQ(second.code(CALL_DEADLINE), "421");  // its page waits for the next start
  EXPECT_EQ(gateway.wait_exit(), 0) << gateway.log();
  ASSERT_EQ(folder.spooled().size(), 1u);
  EXPECT_TRUE(folder.spooled()[0].ends_with(".pages"));
  EXPECT_EQ(folder.pages_spooled(), 1u);
  EXPECT_EQ(folder.calls().size(), 1u);
  // The call log the gateway's page made is its owner's alone.
  struct stat status {};
  ASSERT_EQ(::stat((folder.path / "calls.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 077, 0u);
}

// The gateway of this very test program, forked, with a page program that only records its calls
// (a start and an end line each, by the digits it was given): the queue, not the modem, is what
// the durability table tries, at the speed of the queue.
class QueueGateway {
 public:
  // `com`: what hangs on each port, as --comN would say.
  QueueGateway(const Folder& folder, const std::string& page_program,
               const std::array<std::string, 4>& com = {"modem", "modem", "none", "none"},
               const host::GatewayFaults& faults = {},
               const std::vector<std::pair<std::string, std::string>>& options = {}) {
    // What the gateway started and left behind comes back to this test, which sees it end.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int err[2];
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(err[1], STDERR_FILENO);
      if (::chdir(folder.path.c_str()) != 0) ::_exit(126);
      host::Settings settings;
      settings.command = host::Command::SERVE;
      settings.serve_options = {{"listen", "127.0.0.1:0"}, {"connections", "200"}};
      settings.serve_options.insert(settings.serve_options.end(), options.begin(), options.end());
      for (size_t i = 0; i < com.size(); ++i) {
        settings.com[i] = com[i];
        settings.given.push_back("--com" + std::to_string(i + 1) + "=" + com[i]);
      }
      ::_exit(host::run_gateway(settings, page_program, faults));
    }
    ::close(err[1]);
    log_fd_ = err[0];
    ::fcntl(log_fd_, F_SETFL, O_NONBLOCK);
    if (wait_for("listening on 127.0.0.1:", std::chrono::seconds(20))) {
      port = std::atoi(log_.c_str() + log_.find("listening on 127.0.0.1:") + 23);
    }
  }
  ~QueueGateway() { kill(); }
  bool wait_for(const std::string& what, std::chrono::seconds within, size_t times = 1) {
    const auto deadline = Clock::now() + within;
    for (;;) {
      if (count_of(log_, what) >= times) return true;
      pollfd p{log_fd_, POLLIN, 0};
      if (::poll(&p, 1, ms_left(deadline)) <= 0) return false;
      char buffer[65536];
      const ssize_t n = ::read(log_fd_, buffer, sizeof buffer);
      if (n <= 0) return count_of(log_, what) >= times;
      log_.append(buffer, static_cast<size_t>(n));
    }
  }
  // Sends it `signal`, waits for its end and that of every page program it started (this test's
  // only other children), and reads its log to the end.
  void kill(int signal = SIGKILL) {
    if (pid_ > 0) {
      ::kill(pid_, signal);
      ::waitpid(pid_, nullptr, 0);
      // A page program that outlived its gateway would call on beside the next one's calls.
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      pid_t reaped = 0;
      while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) >= 0) {
        if (reaped > 0) continue;
        if (ms_left(deadline) == 0) break;
        ::poll(nullptr, 0, 10);
      }
      EXPECT_LT(reaped, 0) << "a page program outlived the gateway";
      if (log_fd_ >= 0) ::fcntl(log_fd_, F_SETFL, 0);
      char buffer[65536];
      for (ssize_t n; log_fd_ >= 0 && (n = ::read(log_fd_, buffer, sizeof buffer)) > 0;) {
        log_.append(buffer, static_cast<size_t>(n));
      }
    }
    pid_ = -1;
    if (log_fd_ >= 0) ::close(log_fd_);
    log_fd_ = -1;
  }
  void signal(int number) { ::kill(pid_, number); }
  const std::string& log() const { return log_; }
  int port = 0;

 private:
  pid_t pid_ = -1;
  int log_fd_ = -1;
  std::string log_;
};

// A page program that records each call (a start and an end line, by the digits it was given) in
// calls.txt and waits at the fifo "gate" between the two, until the test lets it end.
fs::path make_recorder(const Folder& folder) {
  const fs::path recorder = folder.path / "record-page";
  std::ofstream(recorder) << "#!/bin/sh\n"
                             "d=${3#--digits=}\n"
                             "echo \"start $d\" >>calls.txt\n"
                             "read x <gate\n"
                             "echo \"end $d\" >>calls.txt\n";
  fs::permissions(recorder, fs::perms::owner_all);
  EXPECT_EQ(::mkfifo((folder.path / "gate").c_str(), 0600), 0);
  return recorder;
}

// Lets the call waiting at the recorder's gate end.
void let_call_end(const Folder& folder) {
  const int gate = ::open((folder.path / "gate").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(gate, 0);
  ASSERT_EQ(::write(gate, "\n", 1), 1);
  ::close(gate);
}

// How many times calls.txt says each page's call started and ended, by its digits.
void count_calls(const Folder& folder, std::map<std::string, int>& starts,
                 std::map<std::string, int>& ends) {
  std::istringstream calls(file_text(folder.path / "calls.txt"));
  for (std::string word, digits; calls >> word >> digits;)
    ++(word == "start" ? starts : ends)[digits];
}

// A page whose call cannot begin (its call not marked in the spool, or its process not made) is
// off the spool before its client hears 554: a client that tries again does not page twice. Not
// taken off either, it stays queued and the client is told just that.
TEST(Serve, APageWhoseCallCannotBeginIsAnsweredAsWhatBecomesOfIt) {
  struct Case {
    const char* name;
    host::SpoolStep fails;  // CREATE for none
    bool fork_fails;
    bool removal_fails;
    const char* code;
    size_t spooled;
  };
  for (const Case& c :
       {Case{"marking its call", host::SpoolStep::START_CALL, false, false, "554", 0},
        Case{"making its process", host::SpoolStep::CREATE, true, false, "554", 0},
        Case{"marking, then removing", host::SpoolStep::START_CALL, false, true, "421", 1}}) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const fs::path recorder = make_recorder(folder);
    host::GatewayFaults faults;
    faults.spool = [c](host::SpoolStep step) {
      const bool fail = (step == c.fails && step != host::SpoolStep::CREATE) ||
                        (step == host::SpoolStep::REMOVE && c.removal_fails);
      if (fail) errno = EIO;
      return !fail;
    };
    if (c.fork_fails) {
      faults.fork = []() -> pid_t {
        errno = EAGAIN;
        return -1;
      };
    }
    QueueGateway gateway(folder, recorder.string(), {"modem", "none", "none", "none"}, faults);
    ASSERT_NE(gateway.port, 0) << gateway.log();
    Client client(gateway.port);
    EXPECT_EQ(client.code(), "220");
    EXPECT_EQ(client.say("PAGE ONCALL"), "250");
    EXPECT_EQ(client.say("MESS 2001"), "250");
    client.send("SEND\r\n");
    const std::string reply = client.reply(std::chrono::seconds(30));
    EXPECT_EQ(reply.substr(0, 3), c.code) << reply << "\n" << gateway.log();
    EXPECT_NE(reply.find(c.spooled ? "stays queued" : "not sent"), std::string::npos) << reply;
    if (c.spooled) {
      EXPECT_EQ(client.reply(), "(closed)");
    }
    gateway.kill();
    EXPECT_EQ(folder.pages_spooled(), c.spooled) << gateway.log();
    EXPECT_EQ(file_text(folder.path / "calls.txt"), "");
  }
}

// One machine may hold no more than --per-address of the connections, so that it cannot lock the
// others out; by default this machine's own clients are held only by --connections.
TEST(Serve, OneAddressCannotTakeEveryConnection) {
  Folder folder;
  {
    Gateway gateway(folder, {"--connections=5", "--per-address=2"});
    ASSERT_NE(gateway.port, 0) << gateway.log();
    Client first(gateway.port);
    Client second(gateway.port);
    EXPECT_EQ(first.code(), "220");
    EXPECT_EQ(second.code(), "220");
    {
      Client third(gateway.port);
      EXPECT_EQ(third.reply(), "421 Too Many Connections From This Address, Try Again Later");
      EXPECT_EQ(third.reply(), "(closed)");
    }
    Client elsewhere(gateway.port, "127.0.0.2");
    EXPECT_EQ(elsewhere.code(), "220");
    EXPECT_TRUE(gateway.wait_for(": too many clients from one address", std::chrono::seconds(20)))
        << gateway.log();
    EXPECT_EQ(first.say("QUIT"), "221");
    ASSERT_TRUE(gateway.wait_for(" closed", std::chrono::seconds(20))) << gateway.log();
    Client again(gateway.port);
    EXPECT_EQ(again.code(), "220");
  }
  Gateway gateway(folder, {"--connections=12"});
  ASSERT_NE(gateway.port, 0) << gateway.log();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 12; ++i) clients.push_back(std::make_unique<Client>(gateway.port));
  for (auto& client : clients) EXPECT_EQ(client->code(), "220");
}

// A HOLDuntil a year ahead in the form the protocol gives it, and as the log gives it.
struct HoldAhead {
  std::string command;
  std::string logged;
};
HoldAhead hold_a_year_ahead() {
  const time_t later = ::time(nullptr) + 365 * 86400;
  std::tm utc{};
  ::gmtime_r(&later, &utc);
  char stamp[32];
  char shown[40];
  std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &utc);
  std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return {"HOLD " + std::string(stamp) + " +0000", shown};
}

// The queue holds at most --queue pages, those held for later and those found at start included:
// a SEND that does not fit is refused whole, its client told and the session going on, and the
// log says so.
TEST(Serve, AFullQueueRefusesASendWholeAndSaysSo) {
  Folder folder;
  const HoldAhead hold = hold_a_year_ahead();
  const auto send_held = [&hold](Client& client, const std::vector<std::string>& pagers) {
    std::string sent;
    for (const std::string& pager : pagers) sent += "PAGE " + pager + "\r\n";
    client.send(sent + hold.command + "\r\nSEND\r\n");
    for (size_t i = 0; i <= pagers.size(); ++i) EXPECT_EQ(client.code(), "250") << i;
    return client.reply();
  };
  {
    Gateway gateway(folder, {"--queue=3"});
    ASSERT_NE(gateway.port, 0) << gateway.log();
    Client client(gateway.port);
    EXPECT_EQ(client.code(), "220");
    EXPECT_EQ(send_held(client, {"ONCALL", "NIGHT"}).substr(0, 4), "250 ");
    const std::string full = send_held(client, {"ONCALL", "NIGHT"});
    EXPECT_EQ(full, "554 Error, the queue is full (3 pages); not queued, try again later");
    EXPECT_EQ(folder.pages_spooled(), 2u);
    EXPECT_EQ(send_held(client, {"NIGHT"}).substr(0, 4), "250 ");
    EXPECT_EQ(send_held(client, {"NIGHT"}).substr(0, 4), "554 ");
    EXPECT_EQ(client.say("QUIT"), "221");
    EXPECT_EQ(folder.pages_spooled(), 3u);
    EXPECT_TRUE(
        gateway.wait_for(": its SEND: the queue is full (3 pages)", std::chrono::seconds(20)))
        << gateway.log();
    // A held page's time is logged as a time.
    EXPECT_TRUE(
        gateway.wait_for(" held until " + hold.logged + " queued", std::chrono::seconds(20), 3))
        << gateway.log();
  }
  Gateway again(folder, {"--queue=3"});
  ASSERT_NE(again.port, 0) << again.log();
  ASSERT_TRUE(again.wait_for(" found queued", std::chrono::seconds(20), 3)) << again.log();
  Client client(again.port);
  EXPECT_EQ(client.code(), "220");
  EXPECT_EQ(send_held(client, {"ONCALL"}).substr(0, 4), "554 ");
  EXPECT_EQ(folder.pages_spooled(), 3u);
}

// Idle is counted from the last whole line: a client whose bytes never end a line (a line a byte
// at a time, carriage returns with no line feed, a line past the limit a piece at a time), each
// piece before the last's idle time is up, is told goodbye all the same.
TEST(Serve, BytesThatNeverEndALineDoNotKeepAClientFromBeingIdle) {
  struct Case {
    const char* what;
    std::string piece;  // sent once a second till the gateway answers
    std::string told;   // what it answers first
  };
  const Case cases[] = {
      {"a line a byte at a time", "P", "421 Timeout, Goodbye"},
      {"carriage returns and no line feed", "\r", "421 Timeout, Goodbye"},
      {"a line past the limit", std::string(300, 'A'),
       "550 Error, Line Too Long (at most 512 characters)"},
  };
  Folder folder;
  Gateway gateway(folder, {"--idle=2"});
  ASSERT_NE(gateway.port, 0) << gateway.log();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(gateway.port);
    EXPECT_EQ(client.code(), "220");
    std::vector<std::string> told;
    size_t sent = 0;
    while (sent < 30 && (told.empty() || told.back().starts_with("550"))) {
      client.send(c.piece);
      ++sent;
      // A piece a second, till it answers.
      if (const std::string reply = client.reply(std::chrono::seconds(1)); reply != "(no reply)") {
        told.push_back(reply);
      }
    }
    ASSERT_FALSE(told.empty()) << sent << " pieces sent";
    EXPECT_EQ(told.front(), c.told);
    EXPECT_EQ(told.back(), "421 Timeout, Goodbye") << sent << " pieces sent";
    EXPECT_LT(sent, 10u);
  }
}

// Many commands in one packet are each answered, in order. Clients that send many and read none
// of the replies hold no more of the gateway's memory than a few replies each (the system's
// socket buffers hold the rest), and are let go once idle, their connections freed.
TEST(Serve, ClientsThatNeverReadTheirRepliesHoldLittleAndAreLetGo) {
  constexpr int DEAF = 20;
  Folder folder;
  Gateway gateway(folder, {"--connections=" + std::to_string(DEAF), "--idle=5"});
  ASSERT_NE(gateway.port, 0) << gateway.log();
  {
    Client reader(gateway.port);
    EXPECT_EQ(reader.code(), "220");
    std::string sent;
    for (int i = 0; i < 300; ++i) sent += "LEVE 1\r\n";
    for (int i = 0; i < 50; ++i) sent += "HELP\r\n";
    reader.send(sent + "QUIT\r\n");
    std::map<std::string, size_t> replies;
    for (std::string line; (line = reader.reply()) != "(closed)" && line != "(no reply)";) {
      ++replies[line.substr(0, 3)];
      if (line.starts_with("221")) {
        EXPECT_EQ(replies["214"], 50u * 9);
      }
    }
    EXPECT_EQ(replies["250"], 300u + 50);
    EXPECT_EQ(replies["221"], 1u);
    ASSERT_TRUE(gateway.wait_for(" closed", std::chrono::seconds(20))) << gateway.log();
  }
  const long before_kb = gateway.resident_kb();
  std::string helps;
  for (int i = 0; i < 1000; ++i) helps += "HELP\r\n";
  std::vector<int> deaf;
  for (int i = 0; i < DEAF; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(gateway.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    deaf.push_back(fd);
  }
  // Each sends until the gateway stops taking its commands, its replies unread.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (const int fd : deaf) {
    for (;;) {
      const ssize_t n = ::send(fd, helps.data(), helps.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) continue;
      if (errno != EAGAIN) break;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) == 0) break;  // it takes no more
      ASSERT_GT(ms_left(deadline), 0) << "it took every command without its replies being read";
    }
  }
  const long held_kb = gateway.resident_kb() - before_kb;
#ifndef __SANITIZE_ADDRESS__  // whose quarantine keeps what was freed: the release build tells
  EXPECT_LT(held_kb, 4 * 1024) << "the gateway holds the unread replies itself";
#else
  static_cast<void>(held_kb);
#endif
  // Each goodbye is left with the system to deliver, or, if even that will not go, dropped.
  EXPECT_TRUE(gateway.wait_for(" closed", std::chrono::seconds(30), 1 + DEAF)) << gateway.log();
  Client next(gateway.port);
  EXPECT_EQ(next.code(), "220");
  for (const int fd : deaf) ::close(fd);
}

TEST(Serve, KilledWithACallOnEachModemBothAreCalledAgainOnceAndTheOthersOnce) {
  Folder folder;
  const fs::path recorder = make_recorder(folder);
  const std::array<std::string, 4> two_modems = {"tty:" + (folder.path / "modem-a").string(),
                                                 "tty:" + (folder.path / "modem-b").string(),
                                                 "none", "none"};
  {
    QueueGateway gateway(folder, recorder.string(), two_modems);
    ASSERT_NE(gateway.port, 0) << gateway.log();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 1; i <= 4; ++i) {
      clients.push_back(std::make_unique<Client>(gateway.port));
      clients.back()->send("PAGE ONCALL\r\nMESS 200" + std::to_string(i) + "\r\nSEND\r\n");
    }
    ASSERT_TRUE(gateway.wait_for(" queued", std::chrono::seconds(20), 4)) << gateway.log();
    ASSERT_TRUE(gateway.wait_for(": calling", std::chrono::seconds(20), 2)) << gateway.log();
    EXPECT_EQ(count_of(gateway.log(), "(COM1's line): calling"), 1u) << gateway.log();
    EXPECT_EQ(count_of(gateway.log(), "(COM2's line): calling"), 1u) << gateway.log();
    // Both calls have begun on their lines (the page program has said so) when the kill comes.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (count_of(file_text(folder.path / "calls.txt"), "start ") < 2) {
      ASSERT_GT(ms_left(deadline), 0) << file_text(folder.path / "calls.txt");
      ::poll(nullptr, 0, 10);
    }
    gateway.kill();
  }
  EXPECT_EQ(folder.pages_spooled(), 4u);
  QueueGateway again(folder, recorder.string(), two_modems);
  ASSERT_NE(again.port, 0) << again.log();
  // Every call let end as it waits at the gate, until all four pages are told.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!again.wait_for(": 250 ", std::chrono::seconds(1), 4)) {
    ASSERT_GT(ms_left(deadline), 0) << again.log();
    const int gate = ::open((folder.path / "gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (gate < 0) continue;  // no call waits there yet
    ASSERT_EQ(::write(gate, "\n", 1), 1);
    ::close(gate);
  }
  EXPECT_EQ(count_of(again.log(), "called again, its first call having been cut off"), 2u)
      << again.log();
  again.kill(SIGTERM);
  std::map<std::string, int> starts;
  std::map<std::string, int> ends;
  count_calls(folder, starts, ends);
  int twice = 0;
  for (int i = 1; i <= 4; ++i) {
    const std::string digits = "200" + std::to_string(i);
    SCOPED_TRACE(digits);
    EXPECT_GE(ends[digits], 1);
    EXPECT_LE(starts[digits], 2);
    twice += starts[digits] == 2;
  }
  EXPECT_EQ(twice, 2);  // the two under way when the kill came, and only they
  EXPECT_EQ(folder.spooled(), std::vector<std::string>{});
}

// One SEND of two pages on one modem, the first under way and the second queued when the signal
// comes: its client is told what became of them, not left without a reply, and the log counts
// every page the next start calls. A page hung up stays queued, and its client is told so with
// 421, never a failure it might send again after.
TEST(Serve, StoppedWithASendHalfCalledItsClientIsToldAndTheRestAreCalledAtTheNextStart) {
  struct Case {
    const char* what;
    bool two_pages;
    int signals;
    std::string told;  // the start of the reply to the SEND
    size_t left;       // pages the spool keeps
  };
  const Case cases[] = {
      {"one signal: the call under way ends", true, 1,
       "421 Gateway Shutting Down; 1 of its pages stay queued and are called when the gateway "
       "restarts",
       1},
      {"a second: it is hung up", true, 2,
       "421 Gateway Shutting Down; 2 of its pages stay queued and are called when the gateway "
       "restarts\r",
       2},
      {"a second, with a page alone: it is hung up", false, 2, "421 Gateway Shutting Down; page ",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    const fs::path recorder = make_recorder(folder);
    {
      QueueGateway gateway(folder, recorder.string());
      ASSERT_NE(gateway.port, 0) << gateway.log();
      Client client(gateway.port);
      EXPECT_EQ(client.code(), "220");
      client.send(c.two_pages ? "PAGE ONCALL\r\nPAGE NIGHT\r\nMESS 7\r\nSEND\r\n"
                              : "PAGE ONCALL\r\nMESS 7\r\nSEND\r\n");
      for (int i = 0; i < (c.two_pages ? 3 : 2); ++i) EXPECT_EQ(client.code(), "250");
      ASSERT_TRUE(gateway.wait_for(": calling", std::chrono::seconds(20))) << gateway.log();
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      while (count_of(file_text(folder.path / "calls.txt"), "start ") < 1) {
        ASSERT_GT(ms_left(deadline), 0) << gateway.log();
        ::poll(nullptr, 0, 10);
      }
      gateway.signal(SIGTERM);
      ASSERT_TRUE(gateway.wait_for("stopping", std::chrono::seconds(20))) << gateway.log();
      if (c.signals == 2) {
        gateway.signal(SIGTERM);
      } else {
        let_call_end(folder);
      }
      const std::string told = client.reply() + "\r";
      EXPECT_EQ(told.substr(0, c.told.size()), c.told);
      if (!c.two_pages) {
        EXPECT_TRUE(
            told.ends_with(" was hung up; it stays queued and is called when the gateway "
                           "restarts\r"))
            << told;
      }
      EXPECT_EQ(client.reply(), "(closed)");
      ASSERT_TRUE(gateway.wait_for("stopped;", std::chrono::seconds(20))) << gateway.log();
      EXPECT_NE(gateway.log().find("stopped; " + std::to_string(c.left) + " page(s) stay queued"),
                std::string::npos)
          << gateway.log();
      gateway.kill();
    }
    EXPECT_EQ(folder.pages_spooled(), c.left);
    QueueGateway again(folder, recorder.string());
    ASSERT_NE(again.port, 0) << again.log();
    for (size_t call = 1; call <= c.left; ++call) {
      ASSERT_TRUE(again.wait_for(": call", std::chrono::seconds(20), call)) << again.log();
      let_call_end(folder);
    }
    ASSERT_TRUE(again.wait_for(": 250 ", std::chrono::seconds(20), c.left)) << again.log();
    EXPECT_EQ(count_of(again.log(), "\"ONCALL\" (called again): 250"), c.signals == 2 ? 1u : 0u)
        << again.log();
    EXPECT_EQ(count_of(again.log(), "\"NIGHT\": 250"), c.two_pages ? 1u : 0u) << again.log();
    again.kill(SIGTERM);
    EXPECT_EQ(folder.spooled(), std::vector<std::string>{});
  }
}

// A client whose SEND waited longer than --idle for its calls is not told goodbye the moment it
// is answered: its idle time starts then.
TEST(Serve, AClientAnsweredAfterALongCallHasItsIdleTimeFromTheAnswer) {
  Folder folder;
  const fs::path recorder = make_recorder(folder);
  QueueGateway gateway(folder, recorder.string(), {"modem", "none", "none", "none"}, {},
                       {{"idle", "1"}});
  ASSERT_NE(gateway.port, 0) << gateway.log();
  Client client(gateway.port);
  EXPECT_EQ(client.code(), "220");
  client.send("PAGE ONCALL\r\nSEND\r\n");
  EXPECT_EQ(client.code(), "250");
  ASSERT_TRUE(gateway.wait_for(": calling", std::chrono::seconds(20))) << gateway.log();
  EXPECT_EQ(client.reply(std::chrono::seconds(3)), "(no reply)");  // longer than --idle
  let_call_end(folder);
  EXPECT_EQ(client.code(), "250");
  EXPECT_EQ(client.say("QUIT"), "221");
}

TEST(Serve, KilledAtManyMomentsEveryAcceptedPageIsCalledOnceAndOnlyACutOffOneTwice) {
  constexpr int PAGES = 100;
  Folder folder;
  // Each call waits at the gate until the test lets it end: a kill comes in the middle of one.
  const fs::path recorder = make_recorder(folder);
  const auto let_end = [&] {
    const int gate = ::open((folder.path / "gate").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(gate, 0);
    ASSERT_EQ(::write(gate, "\n", 1), 1);
    ::close(gate);
  };
  std::vector<std::unique_ptr<Client>> clients;
  size_t kills = 0;
  size_t cut_off = 0;
  size_t started = 0;  // calls started in all the runs so far
  // Killed in the Nth call in all, for each N of the table (a gap of two or more, so that the
  // page called again first in each run ends before the next kill), then left to finish.
  for (const size_t moment : {1, 3, 7, 15, 30, 50, 75, 99, 0}) {
    if (moment != 0 && moment <= started) continue;  // passed in the run before
    SCOPED_TRACE("killed once call " + std::to_string(moment) + " had started");
    const size_t spooled = folder.pages_spooled();
    QueueGateway gateway(folder, recorder.string());
    ASSERT_NE(gateway.port, 0) << gateway.log();
    if (clients.empty()) {
      for (int i = 0; i < PAGES; ++i) {
        clients.push_back(std::make_unique<Client>(gateway.port));
        clients.back()->send("PAGE ONCALL\r\nMESS " + std::to_string(1000 + i) + "\r\nSEND\r\n");
      }
      ASSERT_TRUE(gateway.wait_for(" queued", std::chrono::seconds(60), PAGES)) << gateway.log();
    }
    // The calls before the moment end; the one at the moment is under way when the kill comes.
    const size_t calls = moment == 0 ? spooled : moment - started;
    for (size_t call = 1; call <= calls; ++call) {
      ASSERT_TRUE(gateway.wait_for(": call", std::chrono::seconds(60), call)) << gateway.log();
      if (moment == 0 || call < calls) let_end();
    }
    if (moment == 0) {  // the last run: every page the spool holds has been called
      ASSERT_TRUE(gateway.wait_for(": 250 ", std::chrono::seconds(60), spooled)) << gateway.log();
      gateway.kill(SIGTERM);  // a page leaves the spool just after its outcome is logged
      cut_off += count_of(gateway.log(), "its call cut off");
      break;
    }
    gateway.kill();
    started += count_of(gateway.log(), ": call");
    cut_off += count_of(gateway.log(), "its call cut off");
    ++kills;
  }
  std::map<std::string, int> starts;
  std::map<std::string, int> ends;
  count_calls(folder, starts, ends);
  int twice = 0;
  for (int i = 0; i < PAGES; ++i) {
    const std::string digits = std::to_string(1000 + i);
    SCOPED_TRACE(digits);
    EXPECT_GE(ends[digits], 1);  // none lost
    EXPECT_LE(starts[digits], 2);
    twice += starts[digits] == 2;
  }
  EXPECT_EQ(kills, 8u);
  // A second call only for a page whose call a kill cut off, and the log said so each time.
  EXPECT_LE(static_cast<size_t>(twice), kills);
  EXPECT_LE(static_cast<size_t>(twice), cut_off);
  EXPECT_EQ(folder.spooled(), std::vector<std::string>{});
}

}  // namespace
