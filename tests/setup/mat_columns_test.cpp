/*
 * Tests that turn matColumns: and mat: lines into material definitions. A matColumns: line names
 * the columns: parameter columns such as HU and rho, capitalised placeholders and element symbols,
 * which go to composition and weights. Each later mat: row becomes one "material:" line, with
 * input rows placed ahead of those of the built-in calibration text. importMatColumns keeps the
 * result in the global matColsBlock and matColsRows, and the material sub-blocks of matColsBlock
 * are then fed one at a time to matManager.import. Refusals are death tests that expect exit code
 * 1 and a message quoting the line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/colors.h"
#include "core/material_settings.h"
#include "core/verbosity.h"
#include "input/parsed_block.h"
#include "materials/material_manager.h"
#include "setup/mat_columns.h"

namespace brix {
namespace {

using ::testing::ExitedWithCode;

class MatColumns : public ::testing::Test {
 protected:
  // Output colouring and verbosity are switched off so the captured messages compare as plain
  // text. A freshly initialised manager holds the 15 starting materials, which is why imported
  // rows begin at index 15.
  void SetUp() override {
    disableOutputColoring();
    for (int& v : Verbose) v = 0;
    matManager = MaterialManager();
    matManager.init();
  }
  // Builds a root block named "test" from the input and returns the generated text; with an empty
  // builtIn only the input rows count.
  std::string generate(const std::string& input, const std::string& builtIn = "") {
    ParsedBlock root;
    root.init("test", input, 1, 0);
    return matColumnsText(collectMatColumnLines(root, builtIn));
  }
};

TEST_F(MatColumns, RowsBecomeMaterialDefinitions) {
  // H and O are element columns, so they fill composition and weights, while the lowercase column
  // dum is dropped together with its value 7.
  EXPECT_EQ(generate("matColumns: HU rho H O dum\nmat: -1000 0.5 0.1 0.9 7\n"),
            "material: HU=-1000; rho=0.5; composition=[H,O]; weights=[0.1,0.9]; \n");
  // Parameter columns only; a capitalised placeholder is a parameter; a second column line applies to the
  // rows after it.
  EXPECT_EQ(generate("matColumns: HU rho Dummy dummy\nmat: 5 1.0 3 4\nmatColumns: HU rho C\nmat: 6 1.1 100\n"),
            "material: HU=5; rho=1.0; Dummy=3; \nmaterial: HU=6; rho=1.1; composition=[C]; weights=[100]; \n");
  // Input without any matColumns: line produces no text at all.
  EXPECT_EQ(generate("regions: none\n"), "");
}

TEST_F(MatColumns, InputRowsComeBeforeTheBuiltInRows) {
  // The comment, the blank line, the leading spaces and the line that is no row are all skipped.
  // With the one input row that leaves 3 lines, and the input row comes first.
  const std::string builtIn =
      "# comment\n\n   matColumns: HU rho H O\nmat: -1000 0.0012 11 89\n  mat: 0 1.0 11 89\nnot a row\n";
  const std::string text = generate("matColumns: HU rho C\nmat: -2000 0.001 100\n", builtIn);
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "material: HU=-2000; rho=0.001; composition=[C]; weights=[100]; ");
  EXPECT_EQ(lines[2], "material: HU=0; rho=1.0; composition=[H,O]; weights=[11,89]; ");
}

TEST_F(MatColumns, BlockImportsLikeMaterialBlocks) {
  ParsedBlock root;
  root.init("test", "matColumns: HU rho H O\nmat: -10 0.9 11 89\nmat: 10 1.1 11 89\n", 1, 0);
  // The built-in text is empty here, so only the two input rows become material sub-blocks.
  importMatColumns(root, "");
  EXPECT_EQ(matColsBlock.name, "matColumns");
  int n = 0;
  for (ParsedBlock* b = matColsBlock.getNamedBlock("material", nullptr); b;
       b = matColsBlock.getNamedBlock("material", b)) {
    matManager.import(b);
    ++n;
  }
  EXPECT_EQ(n, 2);
  // 15 starting materials plus the two imported rows gives 17. An HU row's ID is "HU" followed by
  // its value padded, as in "HU  -10", and the weight column value 11 comes out as 0.11.
  ASSERT_EQ(matManager.nmat(), 17);
  EXPECT_EQ(matManager.materials[15].ID, "HU  -10");
  EXPECT_EQ(matManager.materials[16].HU, 10);
  EXPECT_FLOAT_EQ(matManager.materials[16].composition[0].w, 0.11f);
}

TEST_F(MatColumns, Errors) {
  EXPECT_EXIT(generate("mat: 1 2\n"), ExitedWithCode(1),
              "Error: I've found a mat: directive without a previous matColumns: directive!\nmat: 1 2");
  EXPECT_EXIT(generate("matColumns: HU rho\nmat: 1 2 3\n"), ExitedWithCode(1),
              "Error: number of parameters is different from number of defined columns.\nI was expecting 2 "
              "parameters, and instead I've found 3 parameters\nCheck line:\nmat: 1 2 3");
  EXPECT_EXIT(generate("matColumns: ID rho\n"), ExitedWithCode(1),
              "Error in matColumns: directive\nID is incompatible with HU\nCheck line:\nmatColumns: ID rho");
  // A header without column names is refused before its mat: row is ever read.
  EXPECT_EXIT(generate("matColumns:\nmat:\n"), ExitedWithCode(1), "no columns given\nCheck line:\nmatColumns:");
}

// Every row keeps where it stands, so that a refusal of it can name its file and line: input lines by their
// line, the built-in calibration's by its line in the repository entry (blank and comment lines counted).
TEST_F(MatColumns, RowsKnowWhereTheyStand) {
  ParsedBlock root;
  // The row is the third input line because the nprim line comes before the header.
  root.init("test", "nprim = 1\nmatColumns: HU rho C\nmat: -2000 0.001 100\n", 1, 0);
  importMatColumns(root, "# comment\n\n   matColumns: HU rho H O\nmat: -1000 0.0012 11 89\n");
  ASSERT_EQ(matColsRows.size(), 2u);
  EXPECT_EQ(matColsRows[0].text, "mat: -2000 0.001 100");
  EXPECT_EQ(matColsRows[0].where, "line 3");
  EXPECT_EQ(matColsRows[1].text, "mat: -1000 0.0012 11 89");
  EXPECT_EQ(matColsRows[1].where.rfind("line 4 of data/mat/HU2Materials.txt", 0), 0u) << matColsRows[1].where;

  EXPECT_EXIT(
      importMatColumns(root, "matColumns: HU rho H O\n\nmat: -1000 0.0012 11\n"), ExitedWithCode(1),
      "I was expecting 4 parameters, and instead I've found 3 parameters\nCheck line:\nmat: -1000 0.0012 11\n"
      "\\(at line 3 of data/mat/HU2Materials.txt");
  ParsedBlock rowFirst;
  rowFirst.init("test", "\nmat: 1 2\n", 1, 0);
  EXPECT_EXIT(importMatColumns(rowFirst, ""), ExitedWithCode(1), "mat: 1 2\n\\(at line 2\\)");
}

// The built-in calibration made by the data generator, when it is part of this build.
TEST_F(MatColumns, BuiltInCalibrationFileImports) {
  const std::string path = std::string(BRIX_TEST_BINARY_DIR) + "/tools/hu_calibration/HU2Materials.txt";
  std::ifstream in(path);
  if (!in) GTEST_SKIP() << "no generated calibration at " << path;
  std::stringstream text;
  text << in.rdbuf();
  ParsedBlock root;
  root.init("test", "", 1, 0);
  importMatColumns(root, text.str());
  for (ParsedBlock* b = matColsBlock.getNamedBlock("material", nullptr); b;
       b = matColsBlock.getNamedBlock("material", b))
    matManager.import(b);
  // Expects more than 10 calibration rows after the 15 starting materials. Starting from -40000,
  // each HU must be strictly above the previous one, and each composition must pass
  // validateComposition with a tolerance of 0.005.
  ASSERT_GT(matManager.nmat(), 15 + 10);
  int previous = -40000;
  for (std::size_t i = 15; i < matManager.materials.size(); ++i) {
    Material& m = matManager.materials[i];
    EXPECT_GT(m.HU, previous);
    previous = m.HU;
    EXPECT_EQ(m.validateComposition(0.005f), 0) << m.ID;
  }
}

}  // namespace
}  // namespace brix
