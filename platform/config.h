// How the modelled PC is equipped: what a back end chooses before the program starts.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// The adapter codes that video detection reports.
enum class VideoAdapter : uint8_t {
  NONE = 0,
  MDA = 1,
  EGA_MONO = 2,
  MCGA_MONO = 3,
  VGA_MONO = 4,
  HERCULES = 5,
  HERCULES_PLUS = 6,
  HERCULES_INCOLOR = 7,
  CGA = 8,
  EGA_COLOUR = 9,
  MCGA_COLOUR = 10,
  VGA_COLOUR = 11,
};

// BIOS video mode the adapter boots into: 7 (monochrome text at B000h) or 3 (colour text at
// B800h). A VGA on a monochrome display runs the colour text mode in shades of grey.
uint8_t boot_video_mode(VideoAdapter adapter);

// The adapter the --adapter setting names ("vga", "ega-mono", ...); false when unknown.
bool parse_video_adapter(const std::string& name, VideoAdapter& adapter);

struct MachineConfig {
  VideoAdapter adapter = VideoAdapter::VGA_COLOUR;
  uint32_t start_tick = 8 * 65543;  // BIOS tick count at power-on (about 08:00)
  // DOS's current directory: relative file names are resolved against it.
  std::string current_directory = ".";
  // Memory the sort kit may use, whatever the size of the file it sorts.
  uint32_t sort_memory = 40u << 20;
};

}  // namespace pc
