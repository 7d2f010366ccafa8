// Puts the whole kit back to its initial state at the start of a run: its own record, the window
// stack and the form.
#include "window/kit_internal.h"
#include "window/window.h"

void window_reset() {
  window_kit = window_kit_state{};
  window_detail::reset_window_stack();
  window_detail::reset_form();
}
