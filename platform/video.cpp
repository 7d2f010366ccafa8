/*
 * Looks up text memory through whichever machine is current at the call.
 */
#include "platform/video.h"

#include "platform/machine.h"

uint8_t* video_memory(uint16_t segment) {
  return pc::machine().video(segment);
}
