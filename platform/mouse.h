// The mouse driver, INT 33h.
#pragma once

// Service 0: -1 when a mouse driver is installed (with the number of buttons), else 0.
int mouse_reset(int* buttons);
// Service 6: releases of `button` (0 left, 1 right, 2 middle) since the last call, the position
// of the last of them in pixels (8 per text cell), and the buttons held now (bit per button).
void mouse_releases(int button, int* status, int* count, int* x, int* y);
