/*
 * Answers mouse calls from the per-button logs in the machine, giving positions in pixels and
 * clearing a release count once it is reported.
 */
#include "platform/mouse.h"

#include "platform/machine.h"

int mouse_reset(int* buttons) {
  auto& m = pc::machine();
  m.boundary(true);
  if (!m.mouse_installed) {
    if (buttons) *buttons = 0;
    return 0;
  }
  m.mouse_buttons = {};
  if (buttons) *buttons = 2;
  return -1;
}

void mouse_releases(int button, int* status, int* count, int* x, int* y) {
  auto& m = pc::machine();
  m.boundary(true);
  m.poll(pc::POLL_MOUSE);
  *status = 0;
  *count = 0;
  *x = 0;
  *y = 0;
  // The outputs already hold zero here, so an early return reports no releases.
  if (!m.mouse_installed || button < 0 || button >= static_cast<int>(m.mouse_buttons.size())) {
    return;
  }
  auto& log = m.mouse_buttons[button];
  *count = log.releases;
  *x = log.column * 8;
  *y = log.row * 8;
  if (log.releases) m.note_change();
  log.releases = 0;
}
