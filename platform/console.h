// The console: DOS direct output, standard input and output, and the text cursor.
#pragma once

// DOS service 06h: 7 rings the bell, 8 moves the cursor one column left without erasing.
void console_out(unsigned char character);

// One line from standard input (the console): echoed at the text cursor, edited with Backspace
// (Esc starts it again), ended by Enter; Ctrl-C is Ctrl-Break, and a terminal that has gone away
// gives an empty line. Stores at most size - 1 characters and a terminator, without the line
// end; returns the number stored.
int console_read_line(char* buffer, int size);

// Text written to standard output: shown on the console at the cursor ("\n" as CR LF).
void console_print(const char* text);

// The text cursor, 1-based row and column.
struct TextPosition {
  int row = 1;
  int column = 1;
};
TextPosition text_position();
void set_text_position(int row, int column);
