// The C library's console keyboard calls. An extended key reads as 0 and then its scan code.
#pragma once

#include <cstdint>

// Non-zero when a key (or a pushed-back key) is waiting, or when the terminal has gone away:
// every read then answers Esc.
int key_available();
// The pushed-back key if one is pending, else one key through DOS service 08h (no echo); waits.
int key_read();
// Pushes one key back for the next read, which returns it whole (so a caller may push back a key
// in a numbering of its own); returns `key`, or -1 (and loses it) when one is pending.
int key_push_back(int key);

// Whether a BIOS keystroke is an extended key, one with no character: character 0, or E0h with
// the scan code of an enhanced keyboard's extra key (E0h with no scan code is the character
// typed as Alt+224).
bool keystroke_is_extended(uint8_t character, uint8_t scan);
