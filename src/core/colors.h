// Console colours: ANSI escape sequences behind ten program-wide pointers.
//
// A coloured message is written as a colour string, the text, and brix::normalcolor. With colouring off
// every pointer holds the empty string, so the same code prints plain text. Colouring is off until
// enableOutputColoring() runs; the program entry turns it on when BRIX_ANSI_COLORS is "t" or "true"
// (any letter case) or when the colour option is given.
#pragma once

#include <string>

namespace brix {

// Escape sequences ("\033" is the escape character).
extern const char* const K_normalcolor;   //!< back to normal text
extern const char* const K_blackcolor;    //!< black text
extern const char* const K_redcolor;      //!< red text (errors)
extern const char* const K_greencolor;    //!< green text (progress, success)
extern const char* const K_yellowcolor;   //!< yellow text
extern const char* const K_bluecolor;     //!< blue text (option arguments in help texts)
extern const char* const K_magentacolor;  //!< magenta text (announcements)
extern const char* const K_cyancolor;     //!< cyan text
extern const char* const K_whitecolor;    //!< white text
extern const char* const K_orangecolor;   //!< orange text: entry 166 of the 256-colour palette
extern const char* const K_null;          //!< the empty string: colouring off

// The colour strings used by every message; each points at its K_ constant or at K_null.
// Written during start-up only, read from any thread afterwards.
extern const char* normalcolor;
extern const char* blackcolor;
extern const char* redcolor;
extern const char* greencolor;
extern const char* yellowcolor;
extern const char* bluecolor;
extern const char* magentacolor;
extern const char* cyancolor;
extern const char* whitecolor;
extern const char* orangecolor;

// Points every colour string at its escape sequence.
void enableOutputColoring();
// Points every colour string at the empty string.
void disableOutputColoring();

// Name of the environment variable that switches colours on.
inline constexpr const char* kAnsiColorsVariable = "BRIX_ANSI_COLORS";

// True when a value of BRIX_ANSI_COLORS asks for colours: "t" or "true" in any letter case, after
// leading and trailing white space is removed.
bool ansiColorsRequested(const std::string& value);

// Colours off, then on when BRIX_ANSI_COLORS asks for them (unset counts as empty).
void applyColorEnvironment();

}  // namespace brix
