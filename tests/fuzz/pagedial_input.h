// How the whole-program target reads its input: an arbitrary PHONE.DAT, modem.dat and modem
// input, one injected file fault and a short key script that ends with the keys that leave every
// prompt and, should a persistent fault hold the editor, Ctrl-Break. The target and the test that
// its files in memory stand in for a disk both set a machine up so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/faults.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/sim/sim_pc.h"

namespace fuzz {

inline sim::Key key_from(Input& in) {
  static const sim::Key NAMED[] = {
      sim::ENTER, sim::ESC,  sim::TAB,       sim::SHIFT_TAB, sim::CTRL_TAB, sim::BACKSPACE,
      sim::UP,    sim::DOWN, sim::LEFT,      sim::RIGHT,     sim::HOME,     sim::END,
      sim::PGUP,  sim::PGDN, sim::CTRL_HOME, sim::CTRL_END,  sim::INSERT,   sim::DELETE,
      sim::F1,    sim::F2,   sim::F3,        sim::F9,        sim::F10,      sim::CTRL_D};
  constexpr size_t NAMED_COUNT = sizeof NAMED / sizeof NAMED[0];
  const uint8_t choice = in.byte();
  if (choice < 96) return NAMED[choice % NAMED_COUNT];
  if (choice < 112) return sim::Key{{in.byte(), 0, static_cast<uint8_t>(in.byte() & 0x0F)}};
  if (choice < 128) return sim::Key{{0, in.byte(), static_cast<uint8_t>(in.byte() & 0x0F)}};
  return sim::ch(static_cast<char>(choice < 192 ? '0' + choice % 10 : 'A' + choice % 26));
}

inline void set_up_whole_program(sim::SimPc& pc, const uint8_t* data, size_t size) {
  constexpr size_t MAX_KEYS = 200;
  Input in(data, size);
  const uint8_t flags = in.byte();
  pc.mouse = flags & 1;
  const std::string phone = in.piece();
  if (flags & 2) pc.files.write("PHONE.DAT", phone);
  const std::string modem = in.piece();
  if (flags & 4) pc.files.write("modem.dat", modem);
  if (flags & 8) pc.remove_com(2);
  pc.com(1).receive(in.piece());
  pc.com(2).receive(in.piece());
  const uint8_t fault = in.byte();
  const uint16_t nth = in.word();
  if (fault < static_cast<uint8_t>(pc::Fault::COUNT)) {
    pc.fail(static_cast<pc::Fault>(fault), 1u + nth % 512, flags & 16);
  }
  for (size_t k = 0; k < MAX_KEYS && !in.empty(); ++k) {
    const uint8_t what = in.byte();
    if (what == 0) {
      pc.click(in.byte() % 3, in.byte() % 25, in.byte() % 80);
    } else {
      pc.type(key_from(in));
    }
  }
  for (int i = 0; i < 6; ++i) pc.type(sim::ENTER, sim::ESC);
  pc.press_break();
}

}  // namespace fuzz
