// The program's version text and the ways it is shown (version options, start banner), the clocks that
// time the run, the formatting of durations and memory sizes, and a few byte and file utilities.
#pragma once

#include <string>

namespace brix {

//! "Version " + number (three integers) + two blanks + "(" + short changeset + ")" + " - " + build date
//! (year/month/day); set at load time.
extern char VERSION_STRING[48];
//! The 80-character version line of the banner: '|', the version text centred, '|'.
extern char buildLine[81];

std::string getVersion();          //!< a copy of the version text
char* getVersion(char** out);      //!< *out = new[] copy of the version text (delete[] by the receiver)
std::string getVersionNumber();    //!< the version number alone (second token of the text)
void version();                    //!< "brix " + version text + newline on standard output
char* getBuildLine();              //!< builds and returns buildLine
void banner(int credits);          //!< the start banner; credits > 0 adds the credit block
void contrib(int flag);            //!< the development-team and contributors box; nothing when flag is 0

//! A byte count as text: "%zu B" below 1 KiB, then "%.1f KB", "MB", "GB", "TB" (binary multiples).
std::string humanReadableMemorySize(unsigned long bytes);
//! True when the file can be opened for reading.
bool inputFileIsPresent(std::string path);
//! Copies n bytes; returns dst + n.
void* memcpy_advdes(void* dst, void* src, unsigned long n);
//! Copies n bytes; returns src + n.
const void* memcpy_advsrc(void* dst, void* src, unsigned long n);
//! Prints "size " + n; 0 when the n bytes are equal, 1 at the first difference.
int mem_equal(void* a, void* b, unsigned long n);

}  // namespace brix

//! Wall-clock time of day [s] with microseconds.
double walltime();
//! Processor time of the process [s].
double cputime();
//! Seconds as "hh:mm:ss" below one day, "D days and  H hours" from one day on; the text lives in a static
//! buffer overwritten by the next call.
const char* sec2hms(double seconds);
