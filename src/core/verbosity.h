// Verbosity levels of the sections of the program, 0 (silent) to 5 (everything). Section indexes:
// physics 0, geometry 1, source 2, environment 3, materials 4, radiobiology 5, delivery 6, input 7,
// output 8, activation 9, ionizationDetail 10, plugin 11. All 0 until the start-up sets them.
//
// Start-up order (checkVerbosityLevels, app/verbosity_levels.h): every level 3; then the environment variable BRIX_VERBOSE; then
// every "verbose:" directive of the main input, in input order; then the command-line level "-V0".."-V5".
//
// Directive grammar: tokens separated by commas, blanks and tabs; each token an integer or a section
// name ("all" stands for every section; names match exactly, with case). A section takes the level of
// the first integer that follows it; the last token must be an integer; levels lie in 0 to 5.
// Examples: "all 0 geometry source 1 delivery 3"; "geometry,physics 4"; "2" (every section).
#pragma once

#include <iostream>
#include <string>

namespace brix {

inline constexpr int kNumVerboseSections = 12;  //!< physics 0 ... plugin 11

// Section indexes.
inline constexpr int kVerbosityPhysics = 0;
inline constexpr int kVerbosityGeometry = 1;
inline constexpr int kVerbositySource = 2;
inline constexpr int kVerbosityEnvironment = 3;
inline constexpr int kVerbosityMaterials = 4;
inline constexpr int kVerbosityRadiobiology = 5;
inline constexpr int kVerbosityDelivery = 6;
inline constexpr int kVerbosityInput = 7;
inline constexpr int kVerbosityOutput = 8;
inline constexpr int kVerbosityActivation = 9;
inline constexpr int kVerbosityIonizationDetail = 10;
inline constexpr int kVerbosityPlugin = 11;

extern int Verbose[kNumVerboseSections];  //!< level 0 to 5 of each section (indexes above)

// Section names as written in directives, by index.
extern const char* const kVerboseSectionNames[kNumVerboseSections];

// Applies one directive text (the part after "verbose:") to the table. A text without any token changes
// nothing. A syntax error is reported on standard error and stops the run with status 1.
void parseVerboseDirective(std::string text);

// The same without stopping: 0 when applied, otherwise the error number (10 the last token is not an
// integer, 20 an unknown section, 30 a level outside 0 to 5) and nothing is printed. Levels set by
// earlier tokens of a failing directive stay set.
int applyVerboseDirective(const std::string& text);

// Sets all twelve levels to level, without a range check.
void setVerbLevelForAll(int level);

// Silences the standard output of every process but the master (nothing with one process).
void masterOnlyStdOut();

// One separator line on standard output: the pattern repeated and cut to 80 characters, then a newline
// and a flush. The stream argument is not used. An empty pattern gives an empty line.
void hline(std::string pattern, std::ostream& stream = std::cout);

}  // namespace brix
