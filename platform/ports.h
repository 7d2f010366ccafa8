// Port I/O, as the IN and OUT instructions reach the interrupt controller and the UARTs.
#pragma once

#include <cstdint>

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
