/*
 * Maps a video adapter to its boot text mode and a setting's name to an adapter, using constant
 * data only.
 */
#include "platform/config.h"

#include <array>

namespace pc {

namespace {
struct AdapterName {
  VideoAdapter adapter;
  const char* name;
};
// Keep the size equal to the number of entries: a missing one would leave a null name, which the
// string comparison in parse_video_adapter cannot take.
constexpr std::array<AdapterName, 12> ADAPTER_NAMES = {{
    {VideoAdapter::NONE, "none"},
    {VideoAdapter::MDA, "mda"},
    {VideoAdapter::EGA_MONO, "ega-mono"},
    {VideoAdapter::MCGA_MONO, "mcga-mono"},
    {VideoAdapter::VGA_MONO, "vga-mono"},
    {VideoAdapter::HERCULES, "hercules"},
    {VideoAdapter::HERCULES_PLUS, "hercules-plus"},
    {VideoAdapter::HERCULES_INCOLOR, "hercules-incolor"},
    {VideoAdapter::CGA, "cga"},
    {VideoAdapter::EGA_COLOUR, "ega"},
    {VideoAdapter::MCGA_COLOUR, "mcga"},
    {VideoAdapter::VGA_COLOUR, "vga"},
}};
}  // namespace

uint8_t boot_video_mode(VideoAdapter adapter) {
  switch (adapter) {
    case VideoAdapter::MDA:
    case VideoAdapter::EGA_MONO:
    case VideoAdapter::MCGA_MONO:
    case VideoAdapter::HERCULES:
    case VideoAdapter::HERCULES_PLUS:
    case VideoAdapter::HERCULES_INCOLOR:
      return 7;
    // Also covers NONE; a new adapter that boots in mode 7 needs its own case above.
    default:
      return 3;  // the VGA drives a monochrome display in the colour text mode, in greys
  }
}

bool parse_video_adapter(const std::string& name, VideoAdapter& adapter) {
  for (const auto& entry : ADAPTER_NAMES) {
    // The match is exact, so "VGA" is unknown; on failure `adapter` keeps its value.
    if (name == entry.name) {
      adapter = entry.adapter;
      return true;
    }
  }
  return false;
}

}  // namespace pc
