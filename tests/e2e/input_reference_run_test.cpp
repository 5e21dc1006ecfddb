// The deck that closes the user's reference of the input language (docs/input.md, "A 150 MeV beam through a
// bone slab") runs as written there, with fewer primaries, and does what the page says: the slab, a child of
// the phantom, owns its voxels (the phantom's map holds 0 there, the slab's map the dose), and its 1.4 cm of
// extra water-equivalent thickness (2 cm at a relative stopping power of 1.7, a material based on water)
// moves R80 to the PSTAR range of 150 MeV protons less 1.4 cm.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "e2e/program_runner.h"
#include "support/depth_dose.h"
#include "support/metaimage.h"
#include "support/published_physics.h"

namespace {

namespace fs = std::filesystem;

// The indented lines after the heading of the reference's last section: the deck as a user copies it.
std::string referenceDeck() {
  const std::string text = brixtest::slurp(fs::path(BRIX_TEST_SOURCE_DIR) / "docs" / "input.md");
  const std::size_t at = text.find("## A 150 MeV beam through a bone slab");
  if (at == std::string::npos) return std::string();
  std::istringstream in(text.substr(at));
  std::string deck, line;
  bool started = false;
  while (std::getline(in, line)) {
    if (line.rfind("    ", 0) == 0) {
      deck += line.substr(4) + "\n";
      started = true;
    } else if (started && !line.empty()) {
      break;
    }
  }
  return deck;
}

class InputReferenceRun : public brixtest::ProgramRunTest {};

TEST_F(InputReferenceRun, TheBoneSlabDeckRunsAndShiftsR80ByItsWaterEquivalentThickness) {
  const std::string deck = referenceDeck();
  ASSERT_NE(deck.find("set_parent: Phantom Slab"), std::string::npos) << deck;
  write("brix.inp", deck);
  const brixtest::RunResult r =
      run({"-f", "brix.inp", "-o", "out", "-V0", "-noplugin", "-nprim", "600", "-rseed", "11"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const brixtest::MetaImage water = brixtest::readMetaImage((dir / "out/score/Phantom.Dose.mhd").string());
  const brixtest::MetaImage bone = brixtest::readMetaImage((dir / "out/score/Slab.Dose.mhd").string());
  ASSERT_TRUE(water.ok && bone.ok) << water.error << bone.error;

  // The slab's layers, 5 to 7 cm deep (1 mm layers 50..69), are the slab's: 0 in the phantom's map.
  double inSlab = 0, boneSum = 0;
  for (int k = 50; k < 70; ++k)
    for (int j = 0; j < water.dims[1]; ++j)
      for (int i = 0; i < water.dims[0]; ++i) inSlab += water.at(i, j, k);
  for (float v : bone.values) boneSum += v;
  EXPECT_EQ(inSlab, 0.0);
  EXPECT_GT(boneSum, 0.0);

  // R80 of a 150 MeV beam in water lies within 0.5 % of the CSDA range (the validation's band); 600
  // primaries place it to about 0.03 cm, and the 1 mm layers are interpolated. 0.15 cm holds all three.
  const double r80 = brixtest::distalDepth(brixtest::integratedDepthDose(water), 0.8);
  const double expected = brixtest::kPstarWaterRanges[2].range - 2 * (1.7 - 1);
  EXPECT_NEAR(r80, expected, 0.15) << "R80 " << r80 << " cm";
}

}  // namespace
