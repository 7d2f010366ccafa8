// The queue of pagedials waiting for one serial device, so that they take it in the order they
// came and none is overtaken for ever. Each waiter keeps a ticket in the lock folder,
// pagedial-turn..NAME.ARRIVAL.PID (NAME the device's file name and @ its number, ARRIVAL the
// time it came in nanoseconds), flocked for as long as it lives; a ticket whose flock has gone
// with its process counts for nothing. A waiter's turn has come when no live ticket came before its
// own.
#pragma once

#include <string>

namespace host {

class TurnQueue {
 public:
  TurnQueue() = default;
  TurnQueue(const TurnQueue&) = delete;
  TurnQueue& operator=(const TurnQueue&) = delete;
  TurnQueue(TurnQueue&& other) noexcept;
  TurnQueue& operator=(TurnQueue&& other) noexcept;
  ~TurnQueue() { leave(); }

  // Takes a ticket for the device at `device_path` in `folder`; false (why() says why) when the
  // folder takes none, and then there is no queue: every try is as good as another's.
  bool join(const std::string& folder, const std::string& device_path);
  // Gives the ticket back: the next in the queue is woken.
  void leave();
  bool joined() const { return fd_ >= 0; }

  // Whether this ticket is the first live one (always true without a ticket); `ahead` takes how
  // many live tickets came before it. Dead tickets on the way are removed where they may be.
  bool first(int& ahead) const;

  // A descriptor that becomes readable when the queue or a lock file in the folder changes (a
  // ticket given back, a waiter gone, a lock file removed), and when the device at `watched` is
  // closed by a program; -1 when the system gives no such events. Read it with drain_events(),
  // which says whether anything had come.
  int events_fd() const { return events_fd_; }
  void watch_device(const std::string& watched);
  bool drain_events() const;

  const std::string& why() const { return why_; }

 private:
  std::string folder_;
  std::string prefix_;  // pagedial-turn..NAME.
  std::string name_;    // this ticket's file name
  int fd_ = -1;         // the ticket, flocked
  int events_fd_ = -1;  // inotify
  std::string why_;
};

}  // namespace host
