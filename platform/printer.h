// The standard printer device, PRN.
#pragma once

#include <cstddef>

void printer_write(const char* data, size_t length);
void printer_flush();
