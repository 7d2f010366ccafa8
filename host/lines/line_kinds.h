// The kinds of line a COM port can have, as one table: each kind's word in the setting, its
// syntax, how the rest of the setting is checked, how the line is opened, and its line in --help.
// A new kind of line is a new row here and its opener.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "host/lines/host_line.h"

namespace host {

struct LineKind {
  const char* name;    // the setting's word: "tcp" of tcp:HOST:PORT
  const char* syntax;  // as --help and the messages show the setting
  bool has_target;     // written NAME:TARGET rather than the bare word
  // Checks a target; false with a message about the whole setting `text`. nullptr: any target
  // but the empty one.
  bool (*check)(const std::string& text, const std::string& target, std::string& error);
  // Opens the line on `com_number`; nullptr for the kind that puts no port there.
  std::unique_ptr<HostLine> (*open)(const std::string& target, int com_number,
                                    const LineOptions& options, std::string& error,
                                    LineRefusal& refusal);
  const char* help;  // what the kind is, in --help
};

std::span<const LineKind> line_kinds();

}  // namespace host
