#include "host/serve/gateway.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <optional>

#include "host/common/errno_text.h"
#include "host/common/exit_codes.h"
#include "host/common/monotonic_clock.h"
#include "host/common/signals.h"
#include "host/common/visible_text.h"
#include "host/serve/address_list.h"
#include "host/serve/contact_list.h"
#include "host/serve/modem_pool.h"
#include "host/serve/serve_log.h"
#include "host/serve/snpp_session.h"
#include "host/serve/spool.h"

namespace host {

namespace {

constexpr uint64_t SECOND_US = 1000000;
constexpr size_t OUTPUT_HELD = 65536;  // replies not yet written before a client is read again
constexpr size_t REPLY_TEXT = 400;     // of a call's own words in a reply line

struct GatewayConfig {
  ListenAddress listen;
  AllowList allow;
  std::string spool = "pagedial.spool";
  uint64_t idle_us = 300 * SECOND_US;
  size_t connections = 32;
  // Clients at once from one address: so that one machine cannot take every connection. This
  // machine's own clients are held only by --connections unless --per-address is given.
  size_t per_address = 8;
  bool per_address_given = false;
  size_t queue = 10000;  // pages queued at most, held ones and those recovered included
};

bool parse_count(const std::string& text, uint64_t most, uint64_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value >= 1 && value <= most;
}

bool read_config(const Settings& settings, GatewayConfig& config, std::string& error) {
  if (!parse_listen_address("127.0.0.1:444", config.listen, error)) return false;
  for (const auto& [name, value] : settings.serve_options) {
    std::string why;
    uint64_t number = 0;
    bool ok = true;
    if (name == "listen") {
      ok = parse_listen_address(value, config.listen, why);
    } else if (name == "allow") {
      ok = config.allow.parse(value, why);
    } else if (name == "spool") {
      ok = !value.empty();
      why = "needs a folder";
      config.spool = value;
    } else if (name == "idle") {
      ok = parse_count(value, 86400, number);
      why = "\"" + value + "\" is no number of seconds from 1 to 86400";
      config.idle_us = number * SECOND_US;
    } else if (name == "connections") {
      ok = parse_count(value, 4096, number);
      why = "\"" + value + "\" is no number of clients from 1 to 4096";
      config.connections = number;
    } else if (name == "per-address") {
      ok = parse_count(value, 4096, number);
      why = "\"" + value + "\" is no number of clients from 1 to 4096";
      config.per_address = number;
      config.per_address_given = true;
    } else if (name == "queue") {
      ok = parse_count(value, 1000000, number);
      why = "\"" + value + "\" is no number of pages from 1 to 1000000";
      config.queue = number;
    }
    if (!ok) {
      error = "--" + name + ": " + why;
      return false;
    }
  }
  return true;
}

uint16_t listen_port(const ListenAddress& listen) {
  const auto* address = reinterpret_cast<const sockaddr*>(&listen.address);
  if (address->sa_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  }
  return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
}

// SNPP's own port is one an ordinary user may not take: what to do instead.
std::string privileged_port_advice() {
  return " (a port below 1024 needs root or CAP_NET_BIND_SERVICE: as an ordinary user give one "
         "of 1024 or above, e.g. --listen=127.0.0.1:4444, and point the clients at it, "
         "sendpage -h HOST:4444; or run the systemd unit pagedial-serve, which may take 444)";
}

// A reply line's text from bytes of anyone's: printable ASCII, one line, not too long.
std::string reply_text(const std::string& text) {
  std::string out = escaped(text);
  if (out.size() > REPLY_TEXT) out = out.substr(0, REPLY_TEXT) + "...";
  return out;
}

std::string first_line(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind("pagedial: ", 0) == 0) line = line.substr(10);
    if (!line.empty()) return line;
    start = end + 1;
  }
  return "";
}

// The page's last word on standard error is why it failed; what came before it is on the way
// (a wait for the device, what the line saw).
std::string last_line(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    const size_t start = text.rfind('\n', end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(from, end - from);
    if (line.rfind("pagedial: ", 0) == 0) line = line.substr(10);
    if (!line.empty()) return line;
    if (start == std::string::npos) break;
    end = start;
  }
  return "";
}

// A HOLDuntil time as seconds since the epoch: given with its difference from GMT, or local.
int64_t hold_seconds(const HoldTime& hold) {
  if (hold.gmt_offset_given) return hold_time_utc(hold);
  std::tm local{};
  local.tm_year = hold.year - 1900;
  local.tm_mon = hold.month - 1;
  local.tm_mday = hold.day;
  local.tm_hour = hold.hour;
  local.tm_min = hold.minute;
  local.tm_sec = hold.second;
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

// A time as the log gives it: 2027-01-01 12:00:00 UTC.
std::string utc_text(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm utc{};
  char text[40] = "?";
  if (::gmtime_r(&t, &utc)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// What the client said of itself and the page that a numeric page has no use for, for the log.
std::string client_said(const SpooledPage& page) {
  std::string out;
  for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"login", page.login},
                                    {"caller id", page.caller_id},
                                    {"subject", page.subject}}) {
    if (value.empty()) continue;
    const std::string shown = value.size() > 80 ? value.substr(0, 80) + "..." : value;
    out += std::string(out.empty() ? " (" : ", ") + name + " " + quoted(shown);
  }
  return out.empty() ? out : out + ")";
}

struct Connection {
  uint64_t id = 0;
  int fd = -1;
  std::string peer;        // address:port
  std::string counted_as;  // its address_key(), when it counts against --per-address; else empty
  SnppSession session;
  std::string output;     // replies not yet written
  uint64_t last_us = 0;   // when the client last sent a line, or its SEND was answered
  uint64_t lines = 0;     // the session's lines taken by then
  size_t pages_left = 0;  // of the SEND that waits
  int reply_code = 250;   // what that SEND will be answered, its first failure if any
  std::string reply;
  size_t pages_kept = 0;     // of that SEND, hung up and kept for the next start
  bool input_ended = false;  // the client has closed its side
  bool gone = false;         // closed; removed at the end of the round

  Connection(uint64_t number, int socket, std::string address, SnppSession::ContactCheck check,
             SnppSession::IdIssuer issue_id)
      : id(number),
        fd(socket),
        peer(std::move(address)),
        session(std::move(check), SnppLimits{}, std::move(issue_id)) {}
};

struct QueuedPage {
  SpooledPage page;
  uint64_t connection = 0;  // the client waiting for its outcome, 0 for none
};

// What a page's run came to, as the SEND's reply gives it.
struct PageReply {
  int code;
  std::string text;
};

PageReply reply_for(const SpooledPage& page, const PageRunResult& result) {
  const std::string said = last_line(result.error_text);
  const std::string call = first_line(result.output);
  const std::string who = reply_text(page.contact);
  switch (result.exit_code) {
    case EXIT_OK:
      return {250, "Message Sent Successfully (page " + std::to_string(page.id) + ")"};
    case EXIT_NO_CONTACT:
      return {550,
              "Error, Invalid Pager ID " + who + (said.empty() ? "" : ": " + reply_text(said))};
    default:
      break;
  }
  std::string why = !said.empty() ? said : call;
  if (why.empty()) why = "the page ended with exit code " + std::to_string(result.exit_code);
  return {554, "Error, " + who + ": " + reply_text(why)};
}

class Gateway {
 public:
  Gateway(const Settings& settings, GatewayConfig config, std::string program,
          const GatewayFaults& faults)
      : config_(std::move(config)),
        program_(std::move(program)),
        contacts_(pc::MachineConfig{}),
        spool_(faults.spool),
        modems_(settings),
        calling_(modems_.slots().size()) {
    if (faults.fork) {
      for (const auto& modem : modems_.slots()) modem->runner.set_fork(faults.fork);
    }
  }
  ~Gateway() {
    if (listener_ >= 0) ::close(listener_);
    if (spare_fd_ >= 0) ::close(spare_fd_);
    for (Connection& c : connections_) {
      if (c.fd >= 0) ::close(c.fd);
    }
  }

  bool start(std::string& error);
  int run();

 private:
  void make_room_for_clients();
  void take_signals();
  void begin_stop();
  void accept_clients();
  void refuse(int fd, const std::string& peer, const char* reply, const char* why);
  // A refusal for the log: `why` on its own line, or counted under `kind` within a second of one.
  void note_refusal(const std::string& peer, const std::string& kind, const std::string& why);
  // The refusals not yet logged, once a second has passed since the last such line.
  void log_refusals();
  std::string refusals_unlogged();
  void serve(Connection& c, short events);
  void take_sends();
  void write_out(Connection& c);
  void start_next_page();
  void page_ended(size_t modem, const PageRunResult& result);
  void not_called(const QueuedPage& queued, const std::string& name, const std::string& why);
  size_t pages_calling() const;
  void answer(uint64_t connection, int code, const std::string& text);
  int poll_timeout_ms() const;
  Connection* find(uint64_t id);

  GatewayConfig config_;
  std::string program_;
  ContactList contacts_;
  Spool spool_;
  int listener_ = -1;
  std::list<Connection> connections_;
  uint64_t next_connection_ = 1;
  std::deque<QueuedPage> queue_;
  ModemPool modems_;
  std::vector<std::optional<QueuedPage>> calling_;  // the page under way on each modem
  bool stopping_ = false;                           // a first signal: no new clients or calls
  bool hung_up_ = false;    // a second: the calls under way were told to hang up
  size_t left_queued_ = 0;  // pages out of the queue that stay in the spool: hung up, or unmarked
  // Out of descriptors: the listener is not polled (its waiting client would wake every round)
  // until one is freed, or a second has passed for those freed by other processes.
  bool accept_paused_ = false;
  // A descriptor kept spare, to take a client when out of them and tell it so.
  int spare_fd_ = -1;
  uint64_t accept_retry_us_ = 0;
  bool out_of_descriptors_ = false;  // said in the log; said again only once it has passed
  // Refusals are logged a line a second at most, the others counted by why: a flood of clients
  // is not a flood of the log.
  uint64_t refused_logged_us_ = 0;
  std::map<std::string, size_t> refused_unlogged_;
};

// Each client holds a descriptor, and beside them the gateway needs its own (the listener, the
// spool, the log, a spare) and a page's pipes on each modem: the soft limit is raised to that
// when the hard one allows, and otherwise the log says that fewer clients can be taken.
void Gateway::make_room_for_clients() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(config_.connections + 16 + 4 * modems_.slots().size());
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    }
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    serve_log(LOG_WARNING,
              "only " + std::to_string(limit.rlim_cur) +
                  " file descriptors may be open (ulimit -n), too few for --connections=" +
                  std::to_string(config_.connections) +
                  " clients at once and the pages; those beyond are told 421");
  }
}

bool Gateway::start(std::string& error) {
  make_room_for_clients();
  if (!spool_.open(config_.spool, error)) return false;
  spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const auto* address = reinterpret_cast<const sockaddr*>(&config_.listen.address);
  listener_ = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int yes = 1;
  if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(listener_, address, config_.listen.length) != 0 || ::listen(listener_, 64) != 0) {
    const int why = errno;
    error = "cannot listen on " + address_text(address) + ": " + errno_text(why);
    if (why == EACCES && listen_port(config_.listen) < 1024) error += privileged_port_advice();
    return false;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  serve_log(LOG_INFO, "listening on " + address_text(reinterpret_cast<sockaddr*>(&bound)) +
                          (config_.allow.only_loopback() ? " for this machine only" : "") +
                          "; spool " + config_.spool);
  std::vector<std::string> problems;
  for (SpooledPage& page : spool_.recover(problems)) {
    serve_log(LOG_NOTICE, "page " + std::to_string(page.id) + " to " + quoted(page.contact) +
                              " from " + quoted(page.from) + " found queued" +
                              (page.calls_cut_off > 0 ? ", its call cut off" : ""));
    queue_.push_back({std::move(page), 0});
  }
  for (const std::string& problem : problems) serve_log(LOG_WARNING, problem);
  return true;
}

Connection* Gateway::find(uint64_t id) {
  for (Connection& c : connections_) {
    if (c.id == id && !c.gone) return &c;
  }
  return nullptr;
}

void Gateway::take_signals() {
  const PendingSignals pending = take_pending_signals();
  if (!pending.hang_up && !pending.interrupt) return;
  if (!stopping_) {
    begin_stop();
    return;
  }
  if (modems_.any_busy() && !hung_up_) {
    serve_log(LOG_WARNING, "told again to stop: hanging up the calls under way");
    hung_up_ = true;
    for (const auto& modem : modems_.slots()) modem->runner.hang_up();
  }
}

size_t Gateway::pages_calling() const {
  return static_cast<size_t>(std::count_if(calling_.begin(), calling_.end(),
                                           [](const auto& page) { return page.has_value(); }));
}

// No new client or call; the calls under way end and their clients hear how they went.
void Gateway::begin_stop() {
  stopping_ = true;
  serve_log(LOG_NOTICE, std::string("stopping") +
                            (modems_.any_busy() ? " once the calls under way have ended" : "") +
                            "; " + std::to_string(queue_.size()) + " page(s) stay queued");
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  for (Connection& c : connections_) {
    const bool waits = std::any_of(calling_.begin(), calling_.end(), [&c](const auto& page) {
      return page && page->connection == c.id;
    });
    if (!waits) {
      c.session.close_with("Gateway Shutting Down; Queued Pages Stay Queued");
      c.pages_left = 0;  // its pages wait for the next start, and it is told so
    }
    c.output += c.session.take_output();
  }
}

void Gateway::refuse(int fd, const std::string& peer, const char* reply, const char* why) {
  [[maybe_unused]] const ssize_t n =
      ::send(fd, reply, std::char_traits<char>::length(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
  note_refusal(peer, why, why);
}

void Gateway::note_refusal(const std::string& peer, const std::string& kind,
                           const std::string& why) {
  const uint64_t now = monotonic_us();
  if (refused_logged_us_ != 0 && now < refused_logged_us_ + SECOND_US) {
    ++refused_unlogged_[kind];
    return;
  }
  const std::string others = refusals_unlogged();
  serve_log(LOG_WARNING,
            "refused " + peer + ": " + why + (others.empty() ? "" : "; and " + others));
  refused_logged_us_ = now;
}

std::string Gateway::refusals_unlogged() {
  size_t total = 0;
  std::string whys;
  for (const auto& [why, count] : refused_unlogged_) {
    total += count;
    whys += (whys.empty() ? "" : ", ") + std::to_string(count) + " " + why;
  }
  refused_unlogged_.clear();
  if (total == 0) return "";
  return std::to_string(total) + " more since the last such line (" + whys + ")";
}

void Gateway::log_refusals() {
  const uint64_t now = monotonic_us();
  if (refused_unlogged_.empty() || now < refused_logged_us_ + SECOND_US) return;
  serve_log(LOG_WARNING, "refused " + refusals_unlogged());
  refused_logged_us_ = now;
}

void Gateway::accept_clients() {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    const bool spare = fd < 0 && errno == EMFILE && spare_fd_ >= 0;
    if (spare) {
      // Out of descriptors: the one kept spare takes the next client waiting, which is told so
      // and let go, rather than left waiting for a greeting it cannot know will come.
      ::close(spare_fd_);
      fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (!out_of_descriptors_) {
        serve_log(LOG_ERR, "cannot take a client: " + errno_text(EMFILE) + " (" +
                               std::to_string(connections_.size()) +
                               " connected); those that come are told 421 until one leaves");
        out_of_descriptors_ = true;
      }
      if (fd >= 0) {
        refuse(fd, address_text(reinterpret_cast<const sockaddr*>(&peer)),
               "421 Gateway Service Unavailable (out of file descriptors), Try Again Later\r\n",
               "out of file descriptors");
      }
      spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (spare_fd_ < 0) {  // taken meanwhile: those waiting wait, as with no spare at all
        accept_paused_ = true;
        accept_retry_us_ = monotonic_us() + SECOND_US;
        return;
      }
      if (fd >= 0) continue;
      return;  // none waiting, or one that went before it was taken
    }
    if (fd < 0) {
      const int why = errno;
      if (why == EMFILE || why == ENFILE || why == ENOBUFS || why == ENOMEM) {
        accept_paused_ = true;
        accept_retry_us_ = monotonic_us() + SECOND_US;
        if (!out_of_descriptors_) {
          serve_log(LOG_ERR, "cannot take a client: " + errno_text(why) + " (" +
                                 std::to_string(connections_.size()) +
                                 " connected); the others wait until one leaves");
        }
        out_of_descriptors_ = true;
      }
      return;  // none waiting, or one that went before it was taken
    }
    if (out_of_descriptors_) {
      out_of_descriptors_ = false;
      serve_log(LOG_NOTICE, "taking clients again");
    }
    const auto* address = reinterpret_cast<const sockaddr*>(&peer);
    const std::string text = address_text(address);
    if (!config_.allow.allows(address)) {
      refuse(fd, text, "421 Access Denied, Goodbye\r\n", "not an address --allow lets in");
      continue;
    }
    if (connections_.size() >= config_.connections) {
      refuse(fd, text, "421 Too Many Connections, Try Again Later\r\n", "too many clients at once");
      continue;
    }
    const std::string key =
        config_.per_address_given || !is_loopback(address) ? address_key(address) : "";
    if (!key.empty() && static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                          [&key](const Connection& c) {
                                                            return !c.gone && c.counted_as == key;
                                                          })) >= config_.per_address) {
      refuse(fd, text, "421 Too Many Connections From This Address, Try Again Later\r\n",
             "too many clients from one address");
      continue;
    }
    // Replies are short lines, each awaited: none waits for the one before it to be acknowledged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connections_.emplace_back(
        next_connection_++, fd, text,
        [this](const std::string& name) { return contacts_.has(name); },
        [this] { return spool_.reserve_id(); });
    Connection& c = connections_.back();
    c.counted_as = key;
    c.last_us = monotonic_us();
    c.session.greet();
    c.output += c.session.take_output();
    serve_log(LOG_INFO, "connection " + std::to_string(c.id) + " from " + text);
  }
}

// Every SEND complete in this round: their pages into the spool as one batch, then into the
// queue. A session answered at once (a held page) may have the next SEND complete: another batch.
void Gateway::take_sends() {
  for (;;) {
    struct Taken {
      Connection* connection;
      size_t first;  // its pages in `pages`
      size_t count;
      int64_t not_before;
      bool fits;  // in the room the queue has left; a SEND is taken whole or not at all
    };
    std::vector<Taken> taken;
    std::vector<SpooledPage> pages;
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const size_t held = queue_.size() + pages_calling();
    size_t room = config_.queue > held ? config_.queue - held : 0;
    for (Connection& c : connections_) {
      if (c.gone || !c.session.has_transaction()) continue;
      const SnppTransaction sent = c.session.take_transaction();
      const int64_t not_before = sent.held ? hold_seconds(sent.hold) : 0;
      const bool fits = sent.contacts.size() <= room;
      taken.push_back({&c, pages.size(), fits ? sent.contacts.size() : 0, not_before, fits});
      if (!fits) continue;
      room -= sent.contacts.size();
      for (size_t i = 0; i < sent.contacts.size(); ++i) {
        SpooledPage page;
        page.id = i < sent.ids.size() ? sent.ids[i] : 0;
        page.contact = sent.contacts[i];
        page.digits_given = sent.digits_given;
        page.digits = sent.digits;
        page.not_before = not_before;
        page.accepted = now;
        page.from = c.peer;
        page.login = sent.login;
        page.caller_id = sent.caller_id;
        page.subject = sent.subject;
        pages.push_back(std::move(page));
      }
    }
    if (taken.empty()) return;
    std::string error;
    const bool queued = !stopping_ && (pages.empty() || spool_.add(pages, error));
    if (!error.empty()) serve_log(LOG_ERR, error);
    for (const Taken& t : taken) {
      Connection& c = *t.connection;
      const bool later = t.not_before > now;
      if (!t.fits && !stopping_) {
        const std::string full = "the queue is full (" + std::to_string(config_.queue) + " pages)";
        note_refusal(c.peer, "a SEND, the queue being full", "its SEND: " + full);
        c.session.finish_send(554, "Error, " + full + "; not queued, try again later");
      } else if (!queued) {
        c.session.finish_send(554, stopping_ ? "Error, Gateway Shutting Down"
                                             : "Error, the page could not be queued");
      } else {
        for (size_t i = t.first; i < t.first + t.count; ++i) {
          SpooledPage& page = pages[i];
          serve_log(LOG_INFO, "page " + std::to_string(page.id) + " to " + quoted(page.contact) +
                                  " from " + c.peer + client_said(page) +
                                  (page.digits_given ? " with digits " + quoted(page.digits) : "") +
                                  (later ? " held until " + utc_text(t.not_before) : "") +
                                  " queued");
          queue_.push_back({std::move(page), later ? 0 : c.id});
        }
        if (later) {
          c.session.finish_send(250, "Message Queued, To Be Sent At The Time Given");
        } else {
          c.pages_left = t.count;  // its commands after this SEND wait for the reply
          c.pages_kept = 0;
          c.reply_code = 250;
          c.reply = "Message Sent Successfully";
        }
      }
      write_out(c);
      if (c.session.closing() && c.output.empty() && c.pages_left == 0) c.gone = true;
    }
  }
}

// Its replies, and once they are all written, those of the lines it sent ahead of them.
void Gateway::write_out(Connection& c) {
  do {
    c.output += c.session.take_output();
    while (!c.output.empty()) {
      const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
      if (n > 0) {
        c.output.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      c.output.clear();
      c.session.end_of_input();
      c.input_ended = true;
      c.gone = c.pages_left == 0;
      return;
    }
  } while (c.output.empty() && c.session.resume());
  // Idle is counted from its last whole line: a line sent a byte at a time does not keep it.
  if (c.session.lines_taken() != c.lines) {
    c.lines = c.session.lines_taken();
    c.last_us = monotonic_us();
  }
}

void Gateway::serve(Connection& c, short events) {
  if (events & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[4096];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      c.session.receive(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      c.session.end_of_input();
      c.input_ended = true;
    }
  }
  write_out(c);
  if (c.session.closing() && c.output.empty() && c.pages_left == 0) c.gone = true;
}

void Gateway::start_next_page() {
  while (!stopping_) {
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const auto next = std::find_if(queue_.begin(), queue_.end(),
                                   [now](const QueuedPage& q) { return q.page.not_before <= now; });
    if (next == queue_.end()) return;
    const std::string name =
        "page " + std::to_string(next->page.id) + " to " + quoted(next->page.contact);
    std::string error;
    if (next->page.calls_cut_off >= 2) {
      QueuedPage queued = std::move(*next);
      queue_.erase(next);
      serve_log(LOG_WARNING, name + ": two calls of it were cut off; not called a third time");
      if (!spool_.finish(queued.page, error)) serve_log(LOG_ERR, error);
      answer(queued.connection, 554, "Error, its calls were cut off");
      continue;
    }
    ModemSlot* modem = modems_.pick();
    if (!modem) return;  // it waits for a modem to be free
    QueuedPage queued = std::move(*next);
    queue_.erase(next);
    if (!spool_.start_call(queued.page, error)) {
      not_called(queued, name, error);
      continue;
    }
    std::vector<std::string> arguments = {"page", queued.page.contact};
    if (queued.page.digits_given) arguments.push_back("--digits=" + queued.page.digits);
    if (queued.page.calls_cut_off > 0) {
      arguments.push_back("--again=" + std::to_string(queued.page.id));
    }
    const std::vector<std::string> settings = modems_.settings_for(*modem);
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    if (!modem->runner.start(program_, arguments, error)) {
      not_called(queued, name, error);
      continue;
    }
    serve_log(LOG_INFO, name + modems_.where(*modem) +
                            (queued.page.calls_cut_off > 0
                                 ? ": called again, its first call having been cut off"
                                 : ": calling"));
    const auto slot = std::find_if(modems_.slots().begin(), modems_.slots().end(),
                                   [modem](const auto& m) { return m.get() == modem; });
    calling_[static_cast<size_t>(slot - modems_.slots().begin())] = std::move(queued);
  }
}

// A page whose call could not begin fails for real: it leaves the spool before its client hears
// 554, so that a client trying again, or another gateway, does not page twice; a page held over
// to a restart the client cannot see would reach the pager late, after the alert was seen to.
// Should it not leave the spool either, the client hears it stays queued, and the session ends.
void Gateway::not_called(const QueuedPage& queued, const std::string& name,
                         const std::string& why) {
  std::string error;
  if (spool_.finish(queued.page, error)) {
    serve_log(LOG_ERR, name + ": " + why + "; not called, and taken off the queue");
    answer(queued.connection, 554, "Error, " + reply_text(why) + "; the page was not sent");
    return;
  }
  serve_log(LOG_ERR, name + ": " + why + "; nor taken off the queue: " + error +
                         "; it stays in the spool and is called at the next start");
  ++left_queued_;
  if (Connection* c = find(queued.connection); c && c->pages_left > 0) ++c->pages_kept;
  answer(queued.connection, 421,
         "Gateway Service Unavailable; page " + std::to_string(queued.page.id) +
             " stays queued and is called when the gateway restarts: " + reply_text(why));
}

void Gateway::page_ended(size_t modem, const PageRunResult& result) {
  QueuedPage ended = std::move(*calling_[modem]);
  calling_[modem].reset();
  const std::string name =
      "page " + std::to_string(ended.page.id) + " to " + quoted(ended.page.contact);
  if (hung_up_) {
    serve_log(LOG_WARNING, name + ": hung up; it stays queued and is called again once");
    ++left_queued_;
    if (Connection* c = find(ended.connection); c && c->pages_left > 0) ++c->pages_kept;
    answer(ended.connection, 421,
           "Gateway Shutting Down; page " + std::to_string(ended.page.id) +
               " was hung up; it stays queued and is called when the gateway restarts");
    return;
  }
  const PageReply reply = reply_for(ended.page, result);
  serve_log(reply.code == 250 ? LOG_INFO : LOG_WARNING,
            name + (ended.page.calls_cut_off > 0 ? " (called again)" : "") + ": " +
                std::to_string(reply.code) + " " + reply.text +
                (result.output.empty() ? "" : "; " + escaped(first_line(result.output))));
  std::string error;
  if (!spool_.finish(ended.page, error)) serve_log(LOG_ERR, error);
  answer(ended.connection, reply.code, reply.text);
}

void Gateway::answer(uint64_t connection, int code, const std::string& text) {
  Connection* c = find(connection);
  if (!c || c->pages_left == 0) return;
  if (code != 250 && (c->reply_code == 250 || (code == 421 && c->reply_code != 421))) {
    c->reply_code = code;
    c->reply = text;
  } else if (code == 250 && c->reply_code == 250) {
    c->reply = text;
  }
  --c->pages_left;
  const bool calls_left = std::any_of(calling_.begin(), calling_.end(), [c](const auto& page) {
    return page && page->connection == c->id;
  });
  if (c->pages_left > 0 && (calls_left || !stopping_)) return;
  c->last_us = monotonic_us();  // its idle time starts when it is answered
  if (c->pages_left > 0) {
    // Stopping, with none of its calls under way: the rest wait for the next start, and the
    // client hears that rather than nothing.
    c->session.close_with("Gateway Shutting Down; " +
                          std::to_string(c->pages_left + c->pages_kept) +
                          " of its pages stay queued and are called when the gateway restarts" +
                          (c->reply_code == 250 || c->reply_code == 421
                               ? ""
                               : "; " + std::to_string(c->reply_code) + " " + c->reply));
    c->pages_left = 0;
  } else if (c->reply_code == 421) {
    c->session.close_with(c->reply);  // a page of it stays queued, and the client is told so
    c->session.finish_send(c->reply_code, c->reply);
  } else {
    c->session.finish_send(c->reply_code, c->reply);
    if (stopping_) c->session.close_with("Gateway Shutting Down; Queued Pages Stay Queued");
  }
  write_out(*c);
  if (c->session.closing() && c->output.empty() && c->pages_left == 0) c->gone = true;
}

int Gateway::poll_timeout_ms() const {
  uint64_t wait_us = UINT64_MAX;
  const uint64_t now = monotonic_us();
  for (const Connection& c : connections_) {
    if (c.pages_left > 0) continue;
    const uint64_t end = c.last_us + config_.idle_us;
    wait_us = std::min(wait_us, end > now ? end - now : 0);
  }
  // A modem another program held when last looked at may be free now.
  if (modems_.waits_for_others() && !queue_.empty() && !stopping_) {
    wait_us = std::min(wait_us, SECOND_US);
  }
  const bool idle_modem = std::any_of(modems_.slots().begin(), modems_.slots().end(),
                                      [](const auto& modem) { return !modem->busy(); });
  if (idle_modem && !stopping_ && !modems_.waits_for_others()) {
    const int64_t wall = static_cast<int64_t>(::time(nullptr));
    for (const QueuedPage& q : queue_) {
      const int64_t in = std::max<int64_t>(q.page.not_before - wall, 0);
      wait_us = std::min(wait_us, static_cast<uint64_t>(in) * SECOND_US);
    }
  }
  if (!refused_unlogged_.empty()) {
    const uint64_t at = refused_logged_us_ + SECOND_US;
    wait_us = std::min(wait_us, at > now ? at - now : 0);
  }
  if (accept_paused_) {
    wait_us = std::min(wait_us, accept_retry_us_ > now ? accept_retry_us_ - now : 0);
  }
  if (wait_us == UINT64_MAX) return -1;
  return static_cast<int>(std::min<uint64_t>(wait_us / 1000 + 1, 60 * 1000));
}

int Gateway::run() {
  for (;;) {
    if (stopping_ && !modems_.any_busy()) {
      bool pending = false;
      for (Connection& c : connections_) {
        write_out(c);
        pending = pending || (!c.gone && !c.output.empty());
      }
      if (!pending) break;
    }
    std::vector<pollfd> fds;
    fds.push_back({signal_wake_fd(), POLLIN, 0});
    // Each modem's runner's descriptors, from runners_at[i] to runners_at[i + 1].
    std::vector<size_t> runners_at;
    for (const auto& modem : modems_.slots()) {
      runners_at.push_back(fds.size());
      for (const int fd : modem->runner.wait_fds()) fds.push_back({fd, POLLIN, 0});
    }
    const size_t listener_at = fds.size();
    runners_at.push_back(listener_at);
    if (accept_paused_ && monotonic_us() >= accept_retry_us_) accept_paused_ = false;
    if (spare_fd_ < 0 && !accept_paused_) spare_fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (listener_ >= 0 && !accept_paused_) fds.push_back({listener_, POLLIN, 0});
    const size_t clients_at = fds.size();
    for (Connection& c : connections_) {
      short events = 0;
      if (c.session.wants_input() && c.output.size() < OUTPUT_HELD) events |= POLLIN;
      if (!c.output.empty()) events |= POLLOUT;
      // A client gone while its SEND waits is not polled: its hang-up would wake every round.
      fds.push_back({c.input_ended && c.output.empty() ? -1 : c.fd, events, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), poll_timeout_ms());
    if (ready < 0 && errno != EINTR) {
      serve_log(LOG_ERR, "poll: " + errno_text(errno));
      return EXIT_HOST_FAILURE;
    }
    take_signals();
    for (size_t m = 0; m < modems_.slots().size(); ++m) {
      bool woke = false;
      for (size_t i = runners_at[m]; i < runners_at[m + 1]; ++i) woke = woke || fds[i].revents;
      PageRunResult result;
      if (woke && modems_.slots()[m]->runner.service(result)) {
        accept_paused_ = false;  // its pipes are freed
        page_ended(m, result);
      }
    }
    if (listener_at < clients_at && listener_ >= 0 && fds[listener_at].revents) accept_clients();
    log_refusals();
    size_t at = clients_at;
    const uint64_t now = monotonic_us();
    for (Connection& c : connections_) {
      if (at >= fds.size()) break;  // accepted in this round
      const short events = fds[at++].revents;
      if (c.gone) continue;
      if (events) serve(c, events);
      if (c.gone || c.pages_left > 0 || now < c.last_us + config_.idle_us) continue;
      if (!c.session.closing()) {
        serve_log(LOG_INFO, "connection " + std::to_string(c.id) + " from " + c.peer + ": idle");
        c.session.close_with("Timeout, Goodbye");
        write_out(c);
        c.gone = c.output.empty();
        c.last_us = now;  // its goodbye has as long again to be taken
      } else if (!c.output.empty()) {
        // A client that takes none of its replies would hold its connection as long as it liked.
        serve_log(LOG_INFO, "connection " + std::to_string(c.id) + " from " + c.peer +
                                ": its replies not taken; closed without them");
        c.gone = true;
      }
    }
    take_sends();
    start_next_page();  // before the clients it has done with are closed
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (!it->gone) {
        ++it;
        continue;
      }
      ::close(it->fd);
      accept_paused_ = false;
      serve_log(LOG_INFO, "connection " + std::to_string(it->id) + " from " + it->peer + " closed");
      it = connections_.erase(it);
    }
  }
  if (!refused_unlogged_.empty()) serve_log(LOG_WARNING, "refused " + refusals_unlogged());
  serve_log(LOG_NOTICE, "stopped; " +
                            std::to_string(queue_.size() + pages_calling() + left_queued_) +
                            " page(s) stay queued");
  return EXIT_OK;
}

}  // namespace

int run_gateway(const Settings& settings, const std::string& program) {
  return run_gateway(settings, program, GatewayFaults{});
}

int run_gateway(const Settings& settings, const std::string& program, const GatewayFaults& faults) {
  open_serve_log();
  GatewayConfig config;
  std::string error;
  if (!read_config(settings, config, error)) {
    serve_log(LOG_ERR, error);
    return EXIT_BAD_SETTINGS;
  }
  install_signal_handlers();
  // What clients sent, and whom they paged, goes to files nobody else may read: the spool, and
  // the logs the pages make.
  ::umask(::umask(077) | 077);
  for (const std::string* log : {&settings.call_log, &settings.modem_log}) {
    struct stat status {};
    if (*log != NO_CALL_LOG && ::stat(log->c_str(), &status) == 0 && (status.st_mode & 077) != 0) {
      serve_log(LOG_WARNING, *log +
                                 " may be read by other users, and the pages from the network "
                                 "are logged there (chmod go= " +
                                 *log + ")");
    }
  }
  Gateway gateway(settings, std::move(config), program, faults);
  if (!gateway.start(error)) {
    serve_log(LOG_ERR, error);
    return EXIT_BAD_SETTINGS;
  }
  return gateway.run();
}

}  // namespace host
