// The help printers: silent outside help mode, one layout with and without colours.
#include "input/help_output.h"

#include <gtest/gtest.h>

#include <string>

#include "core/colors.h"
#include "core/debug_settings.h"

namespace brix {
namespace {

// Runs one call of each help printer while capturing stdout and returns everything they wrote, so
// each test compares the whole layout in one string.
std::string printAll() {
  ::testing::internal::CaptureStdout();
  help_section("Command line options");
  help_param("Lx", "4", "cm", "box length along x");
  help_param("nx", "41", "", "number of voxels along x");
  help_option("-colorOutput | -C", "", "colour the console output");
  help_option("-numThreads", "N", "worker threads");
  help_comment("\t\t free line");
  return ::testing::internal::GetCapturedStdout();
}

TEST(HelpOutput, SilentOutsideHelpMode) {
  // lHelpUsage is a global switch: with it false, every printer called by printAll writes nothing
  // at all, as the empty capture shows.
  lHelpUsage = false;
  EXPECT_EQ(printAll(), "");
}

TEST(HelpOutput, LayoutWithColoursOffAndOn) {
  lHelpUsage = true;
  disableOutputColoring();
  // Without colours a section is a blank line, then the title and a colon. A parameter is tab,
  // name, default in brackets, unit, two spaces, then the description; an empty unit leaves only
  // "[41]" and the two spaces.
  EXPECT_EQ(printAll(),
            "\nCommand line options:\n"
            "\tLx [4] cm  box length along x\n"
            "\tnx [41]  number of voxels along x\n"
            "\t-colorOutput | -C  colour the console output\n"
            "\t-numThreads N  worker threads\n"
            "\t\t free line\n");
  enableOutputColoring();
  const std::string r = K_redcolor, g = K_greencolor, b = K_bluecolor, n = K_normalcolor;
  // With colours on, names are red, units and option arguments blue and section titles green, each
  // closed by the normal code; defaults, descriptions and comment lines stay plain.
  EXPECT_EQ(printAll(),
            "\n" + g + "Command line options" + n + ":\n" +
            "\t" + r + "Lx" + n + " [4] " + b + "cm" + n + "  box length along x\n" +
            "\t" + r + "nx" + n + " [41]  number of voxels along x\n" +
            "\t" + r + "-colorOutput | -C" + n + "  colour the console output\n" +
            "\t" + r + "-numThreads" + n + " " + b + "N" + n + "  worker threads\n" +
            "\t\t free line\n");
  // Both globals are put back so later tests start with colours off and help mode off.
  disableOutputColoring();
  lHelpUsage = false;
}

}  // namespace
}  // namespace brix
