// Text video memory, which the program writes into directly.
#pragma once

#include <cstdint>

#include "platform/text_memory.h"

// Start of the text memory at `segment`:0; nullptr for any other segment.
uint8_t* video_memory(uint16_t segment);
