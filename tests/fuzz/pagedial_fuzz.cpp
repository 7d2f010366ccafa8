// The whole program on the simulated PC from an arbitrary PHONE.DAT, modem.dat and modem
// input, with one injected file fault and a short key script that ends with the keys that leave
// every prompt and, should a persistent fault hold the editor, Ctrl-Break. It never traps,
// never waits for ever, and ends with one of its exit codes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/main_sequence.h"
#include "platform/faults.h"
#include "platform/run.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/sim/sim_pc.h"

namespace {

constexpr size_t MAX_KEYS = 200;

sim::Key key_from(fuzz::Input& in) {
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

// Every input's machine runs in this one folder, emptied at its power-up.
const std::filesystem::path& shared_folder() {
  static const sim::SimFiles folder;
  return folder.directory();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  sim::SimPc pc(shared_folder());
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
  int code = -1;
  try {
    code = pc.run(pagedial_main);
  } catch (const sim::Stalled& stalled) {
    fuzz::property_failed(stalled.what(), __FILE__, __LINE__);
  }
  FUZZ_CHECK(code == EXIT_OK || code == EXIT_UNRECOGNISED_UART || code == pc::BREAK_EXIT_CODE);
  return 0;
}
