// Compiled into the host tests so that the build fails when one host header brings in a name
// that breaks another's: <curses.h>'s OK macro once broke ResultCode::OK wherever the settings
// and the modem were included together.
#include "host/settings/settings.h"
// Included after the settings on purpose.
#include "host/modem/modem.h"
#include "host/terminal/terminal_backend.h"

static_assert(host::ResultCode::OK != host::ResultCode::ERROR);
