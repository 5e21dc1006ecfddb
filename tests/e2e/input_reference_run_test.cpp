// The examples of the user's reference of the input language (docs/input.md) run as written there: every
// indented block is a whole deck that ends with status 0, unless the paragraph before it opens with
// "A fragment" (lines that need a region, a field or a file around them). The deck that closes the page
// ("A 150 MeV beam through a bone slab") also does what the page says, run with fewer primaries: the slab,
// a child of the phantom, owns its voxels (the phantom's map holds 0 there, the slab's map the dose), and its
// 1.4 cm of extra water-equivalent thickness (2 cm at a relative stopping power of 1.7, a material based on
// water) moves R80 to the PSTAR range of 150 MeV protons less 1.4 cm.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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

// An indented block of the page, as Markdown reads it: it opens after a blank line, runs over indented lines
// and the blank lines between them, and loses its four spaces of indent. `line` counts from 1.
struct Example {
  int line = 0;
  std::string text;
  bool fragment = false;  // the paragraph right before it opens with "A fragment"
};

std::vector<Example> referenceExamples() {
  const std::string page = brixtest::slurp(fs::path(BRIX_TEST_SOURCE_DIR) / "docs" / "input.md");
  std::vector<std::string> lines;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto blank = [&](std::size_t i) { return lines[i].find_first_not_of(" \t") == std::string::npos; };
  const auto indented = [&](std::size_t i) { return lines[i].rfind("    ", 0) == 0 && !blank(i); };

  std::vector<Example> examples;
  std::string paragraph;  // the first line of the last paragraph of text
  bool inParagraph = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (blank(i)) {
      inParagraph = false;
      continue;
    }
    if (indented(i) && !inParagraph) {
      Example e;
      e.line = static_cast<int>(i) + 1;
      e.fragment = paragraph.rfind("A fragment", 0) == 0;
      std::size_t end = i;  // one past the block's last indented line
      for (std::size_t j = i; j < lines.size() && (indented(j) || blank(j)); ++j)
        if (indented(j)) end = j + 1;
      for (std::size_t j = i; j < end; ++j) e.text += (blank(j) ? std::string() : lines[j].substr(4)) + "\n";
      examples.push_back(e);
      i = end - 1;
      paragraph.clear();
      continue;
    }
    if (!inParagraph) paragraph = lines[i];
    inParagraph = true;
  }
  return examples;
}

// The last lines of a run's output, where its error stands.
std::string tail(const std::string& text, int count = 25) {
  std::size_t at = text.size();
  while (count-- > 0 && at > 0) {
    const std::size_t newline = text.rfind('\n', at - 1);
    if (newline == std::string::npos) return text;
    at = newline;
  }
  return text.substr(at);
}

class InputReferenceRun : public brixtest::ProgramRunTest {};

TEST_F(InputReferenceRun, EveryExampleDeckRunsAsWrittenAndEveryOtherIsMarkedAFragment) {
  const std::vector<Example> examples = referenceExamples();
  // The reading of the page finds the closing deck as a deck and the include line as a fragment.
  const std::string closing = referenceDeck();
  bool closingFound = false, includeIsFragment = false;
  for (const Example& e : examples) {
    closingFound = closingFound || (!e.fragment && e.text == closing);
    includeIsFragment = includeIsFragment || (e.fragment && e.text.rfind("include:", 0) == 0);
  }
  ASSERT_TRUE(closingFound) << "the bone-slab deck is not among the examples read from docs/input.md";
  ASSERT_TRUE(includeIsFragment) << "the include example is not read as a fragment";

  for (const Example& e : examples) {
    if (e.fragment) continue;
    const std::string folder = "example-line-" + std::to_string(e.line);
    fs::create_directories(dir / folder);
    write(folder + "/brix.inp", e.text);
    const brixtest::RunResult r = run({"-i", folder, "-f", "brix.inp", "-o", folder + "/out", "-noplugin"});
    EXPECT_EQ(r.status, 0) << "the example at line " << e.line << " of docs/input.md does not run as written "
                           << "(mark it \"A fragment\" if it is one):\n"
                           << e.text << "--- its output ends:\n"
                           << tail(r.out) << tail(r.err);
  }
}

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
