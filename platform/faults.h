// Failures the machine can be told to inject, so that tests reach every failure path: the Nth
// operation of a kind fails, once or from then on. FILE_OPERATION counts every file operation,
// whatever its kind, so that a test can step N = 1, 2, ... through all the calls a task makes.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

enum class Fault : uint8_t {
  ALLOC,
  OPEN,
  READ,
  WRITE,
  FLUSH,
  RESIZE,
  RENAME,
  FILE_OPERATION,
  COUNT
};

class Faults {
 public:
  // The `nth` next operation of `kind` (1 = the very next) fails; with `persist` so do all after.
  void arm(Fault kind, uint32_t nth, bool persist = false) {
    auto& s = slots_[static_cast<int>(kind)];
    s.countdown = nth;
    s.persist = persist;
    s.fired = false;
  }
  void clear() { slots_ = {}; }
  // Called by an operation of `kind`: true when it must fail.
  bool hit(Fault kind) {
    auto& s = slots_[static_cast<int>(kind)];
    if (s.countdown == 0) return false;
    if (s.countdown > 1) {
      --s.countdown;
      return false;
    }
    if (!s.persist) s.countdown = 0;
    s.fired = true;
    return true;
  }
  // An operation of `kind` has failed since it was armed.
  bool fired(Fault kind) const { return slots_[static_cast<int>(kind)].fired; }

 private:
  struct Slot {
    uint32_t countdown = 0;  // 0: disarmed
    bool persist = false;
    bool fired = false;
  };
  std::array<Slot, static_cast<int>(Fault::COUNT)> slots_{};
};

}  // namespace pc
