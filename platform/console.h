// The run-time services of the console: keyboard, timing, speaker, date and
// time, console text over the graphics screen, random numbers and files.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/read_site.h"

namespace orb {

struct dos_date {
  int da_year;  // full year
  int da_day;   // 1..31
  int da_mon;   // 1..12
};

struct dos_time {
  int ti_min;
  int ti_hour;
  int ti_hund;
  int ti_sec;
};

// Non-zero while a keystroke byte waits; does not consume it.
int kbhit(const ReadSite& site = ReadSite::here());
// The next keystroke byte, waiting if none; an extended key gives 0 and then
// its scan code.
int getch(const ReadSite& site = ReadSite::here());
void delay(unsigned milliseconds);
// Pauses like delay(), but ends as soon as the user acts: a key arrives or
// waits, the mouse changes, or the left button is held.
void delay_until_input(unsigned milliseconds);
void sound(unsigned hz);
void nosound();
// Asks the desktop to draw the user's eye to the program (an alarm rings in a
// window that may be hidden or out of focus).
void request_attention();
void getdate(dos_date* d);
void gettime(dos_time* t);

// Standard output: console text at the text cursor while graphics are on,
// plain text otherwise. A '\n' moves to column 1 of the next row.
void cputs(std::string_view text);
void gotoxy(int column, int row);  // both counted from 1
void clrscr();

// The run-time's generator, never seeded: the same sequence at every start.
int rand();
void reset_rand();

int remove(const char* path);
int rename(const char* from, const char* to);

}  // namespace orb
