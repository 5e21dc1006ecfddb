/*
 * Tests a text table whose row 0 and column 0 hold numbered headers, so data cell (r, c) is stored
 * at [r + 1][c + 1], and a column index of -1 addresses the row header. Text, colour index and
 * alignment are kept for each cell. set and setColor check their indices and end the process with
 * status 1 on a bad one. print pads each cell to its column width, frames rows with bars and
 * separator lines, adds ANSI colour escapes when useColors is set, and splits wide tables into
 * blocks of N data columns.
 */
#include "core/txt_table_layout_manager.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using brix::TxtTableLayoutManager;

// Renders into a string so that whole layouts can be compared at once.
std::string printed(const TxtTableLayoutManager& t, int N) {
  std::ostringstream out;
  t.print(out, N);
  return out.str();
}

TEST(TxtTable, LayoutSizesAndHeaderLabels) {
  // 10 data rows and 5 data columns become an 11 by 6 grid, every column 7 wide, with headers
  // numbered from 0.
  TxtTableLayoutManager t(10, 5);
  EXPECT_EQ(t.nRows, 11);
  EXPECT_EQ(t.nCols, 6);
  ASSERT_EQ(t.cellText.size(), 11u);
  EXPECT_EQ(t.cellText[0].size(), 6u);
  EXPECT_EQ(t.columnWidth, std::vector<int>(6, 7));
  EXPECT_EQ(t.cellText[0][0], "");  // corner untouched
  EXPECT_EQ(t.cellText[10][0], "9");
  EXPECT_EQ(t.cellColor[10][0], 2);  // row labels red
  EXPECT_EQ(t.cellText[0][5], "4");
  EXPECT_EQ(t.cellColor[0][5], 3);  // column labels green
  // Data indices 9 and 4 are the highest set accepts, and they land in cell [10][5].
  t.set(9, 4, "last");              // last accepted indices
  EXPECT_EQ(t.cellText[10][5], "last");
}

TEST(TxtTableDeathTest, IndexOutOfRangeEndsWithStatusOne) {
  TxtTableLayoutManager t(10, 5);
  EXPECT_EXIT(t.set(10, 0, "x"), ::testing::ExitedWithCode(1),
              ::testing::Eq(std::string("Table layout: row index 10 not in allowed range [0,9]\n")));
  EXPECT_EXIT(t.set(0, 5, "x"), ::testing::ExitedWithCode(1),
              ::testing::Eq(std::string("Table layout: column index not allowed 5\n")));
  // Both indices are checked before the exit, so one call prints both messages.
  EXPECT_EXIT(t.setColor(-2, 6, "red"), ::testing::ExitedWithCode(1),
              ::testing::Eq(std::string("Table layout: row index -2 not in allowed range [0,9]\n"
                                        "Table layout: column index not allowed 6\n")));
}

TEST(TxtTable, RelayoutKeepsDataAndRenumbersHeaders) {
  TxtTableLayoutManager t(2, 2);
  t.set(1, 1, "kept");
  t.setColor(1, 1, "yellow");
  t.cellAlign[2][2] = -1;
  t.set(0, -1, "proton");
  t.setColumnHeaders({"E", "S"});
  // layout keeps cells by grid position: [2][2] keeps its text, colour 4 and alignment, every
  // header is rewritten with its number, and the added rows are empty.
  t.layout(4, 2);
  EXPECT_EQ(t.cellText[2][2], "kept");
  EXPECT_EQ(t.cellColor[2][2], 4);
  EXPECT_EQ(t.cellAlign[2][2], -1);
  EXPECT_EQ(t.cellText[1][0], "0");  // the name set before is replaced by the number
  EXPECT_EQ(t.cellText[0][1], "0");
  EXPECT_EQ(t.cellText[4][0], "3");
  EXPECT_EQ(t.cellText[4][2], "");
}

TEST(TxtTable, TemplateSetFormatsLikeAStream) {
  TxtTableLayoutManager t(1, 6);
  t.set(0, 0, -42);
  // Values are formatted with default stream settings and six significant digits, so 3.14159265
  // becomes 3.14159 and 1e-7 becomes 1e-07.
  t.set(0, 1, 3.14159265);
  t.set(0, 2, 1.0e-7);
  t.set(0, 3, 2.5f);
  t.set(0, 4, "");
  t.set(0, 5, "NA");
  EXPECT_EQ(t.cellText[1][1], "-42");
  EXPECT_EQ(t.cellText[1][2], "3.14159");
  EXPECT_EQ(t.cellText[1][3], "1e-07");
  EXPECT_EQ(t.cellText[1][4], "2.5");
  EXPECT_EQ(t.cellText[1][5], "");
  EXPECT_EQ(t.cellText[1][6], "NA");
}

TEST(TxtTable, ColourNames) {
  TxtTableLayoutManager t(1, 1);
  struct Case {
    const char* name;
    int index;
  } cases[] = {{"b", 1}, {"bl", 1}, {"blu", 5}, {"blue", 5}, {"black", 1}, {"g", 3},
               {"r", 2}, {"m", 6},  {"c", 7},   {"w", 8},    {"y", 4},     {"normal", 0}};
  // Resetting with n first means each code can only come from the name just set. Names are
  // case-sensitive and are not matched as prefixes: b, bl and black give 1, blu and blue give 5,
  // while bluee and redd are rejected.
  for (const Case& c : cases) {
    t.setColor(0, 0, "n");
    t.setColor(0, 0, c.name);
    EXPECT_EQ(t.cellColor[1][1], c.index) << c.name;
  }
  t.setColor(0, 0, 'g');
  t.setColor(0, 0, 'n');  // the character n removes the colour
  EXPECT_EQ(t.cellColor[1][1], 0);
  t.setColor(0, 0, "red");
  t.setColor(0, 0, "");  // empty: nothing changes
  EXPECT_EQ(t.cellColor[1][1], 2);
  // An unknown name is reported on stderr and leaves the colour as it was.
  for (const char* bad : {"purple", "redd", "Red", "bluee"}) {
    testing::internal::CaptureStderr();
    t.setColor(0, 0, bad);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Error: table color not known: ") + bad + "\n");
    EXPECT_EQ(t.cellColor[1][1], 2) << bad;
  }
}

TEST(TxtTable, EducateCellAlignment) {
  TxtTableLayoutManager t(1, 1);
  t.columnWidth[1] = 6;
  t.set(0, 0, "abc");
  EXPECT_EQ(t.educateCell(1, 1), " abc  ");  // centred: one blank more after the text when odd
  t.cellAlign[1][1] = 1;
  EXPECT_EQ(t.educateCell(1, 1), "   abc");
  t.cellAlign[1][1] = -1;
  EXPECT_EQ(t.educateCell(1, 1), "abc   ");
  t.set(0, 0, "toolongtext");
  // Text wider than the column is replaced by # over the whole width rather than cut.
  EXPECT_EQ(t.educateCell(1, 1), "######");
  t.set(0, 0, "");
  EXPECT_EQ(t.educateCell(1, 1), "      ");
}

TEST(TxtTable, PrintsFramedRowsWithSeparators) {
  TxtTableLayoutManager t(2, 2);
  t.useColors = 0;
  t.columnWidth = {3, 4, 2};
  t.leftMargin = 1;
  t.rightMargin = 1;
  t.topBlankLines = 1;
  t.bottomBlankLines = 1;
  t.setColumnHeaders({"E", "dE"});
  t.set(0, -1, "p");
  t.set(1, -1, "he");
  t.set(0, 0, 1);
  t.set(0, 1, "xyz");  // wider than 2: printed as ##
  t.set(1, 0, 2.5);
  // A blank line is as wide as a row: margin 1, widths 3, 4 and 2, two bars and margin 1, which
  // makes 13 characters.
  const std::string blank(1 + 3 + 1 + 4 + 1 + 2 + 1, ' ');
  const std::string sep = " ===+====+== \n";
  // Output starts with a newline. A separator line has = under the cells and + under the bars, and
  // it follows the header and each data row except the last. Labels are centred, so he in width 3
  // gets its spare blank after it.
  const std::string expected = "\n" + blank + "\n" + "    | E  |dE \n" + sep + "  p | 1  |## \n" + sep +
                               " he |2.5 |   \n" + blank + "\n";
  EXPECT_EQ(printed(t, 0), expected);
}

TEST(TxtTable, ColoursFollowUseColors) {
  TxtTableLayoutManager t(1, 1);
  t.set(0, 0, "x");
  t.setColor(0, 0, "n");
  const std::string off = [&] {
    t.useColors = 0;
    return printed(t, 0);
  }();
  // With useColors 0 no escape character appears anywhere.
  EXPECT_EQ(off.find('\033'), std::string::npos);
  t.useColors = 1;
  const std::string on = printed(t, 0);
  EXPECT_NE(on.find("\033[0;32m   0   \033[0m"), std::string::npos);  // green column label
  EXPECT_NE(on.find("\033[0;31m   0   \033[0m"), std::string::npos);  // red row label
  EXPECT_NE(on.find("|   x   "), std::string::npos);                  // colour 0: no escape around it
  // Colour 0 is printed with no escape, never as code 30.
  EXPECT_EQ(on.find("\033[0;30m"), std::string::npos);
}

TEST(TxtTable, WideTablesPrintInBlocks) {
  TxtTableLayoutManager t(1, 25);
  t.useColors = 0;
  t.topBlankLines = 0;
  t.bottomBlankLines = 0;
  // 25 data columns in blocks of 10 give blocks of 10, 10 and 5 columns, each with its own
  // row-header column.
  const std::string out = printed(t, 10);
  // Three blocks, each starting with a newline (an empty line) and its own header column.
  std::istringstream lines(out);
  std::string line;
  std::vector<std::string> headerRows;
  int emptyLines = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) ++emptyLines;
    if (line.rfind("         |", 0) == 0) headerRows.push_back(line);
  }
  EXPECT_EQ(emptyLines, 3);
  ASSERT_EQ(headerRows.size(), 3u);
  // Default margins are 2, so 11 columns of width 7 joined by 10 bars give 2 + 11 * 8 - 1 + 2 = 91
  // characters, and the last block of 6 columns gives 51.
  EXPECT_EQ(headerRows[0].size(), 2u + 11 * 8 - 1 + 2);
  EXPECT_EQ(headerRows[2].size(), 2u + 6 * 8 - 1 + 2);
  EXPECT_NE(headerRows[1].find("  19   "), std::string::npos);
  EXPECT_NE(headerRows[2].find("  24   "), std::string::npos);
}

TEST(TxtTable, EmptyShapes) {
  TxtTableLayoutManager noCols(3, 0);
  // With no data columns nothing is printed, not even the leading newline.
  EXPECT_EQ(printed(noCols, 0), "");
  TxtTableLayoutManager noRows(0, 2);
  noRows.useColors = 0;
  noRows.topBlankLines = 0;
  noRows.bottomBlankLines = 0;
  // Without data rows only the leading newline and the header row are printed.
  EXPECT_EQ(printed(noRows, 0), "\n         |   0   |   1     \n");  // header row only, no separator
}

TEST(TxtTable, RemoveColumn) {
  TxtTableLayoutManager t(1, 3);
  t.setColumnHeaders({"a", "b", "c"});
  t.columnWidth[2] = 9;
  // The index counts grid columns, so 1 is data column 0; the later columns move left with their
  // text and width, and nCols drops by one.
  t.removeColumn(1);  // data column 0
  EXPECT_EQ(t.nCols, 3);
  EXPECT_EQ(t.cellText[0][1], "b");
  EXPECT_EQ(t.cellText[0][2], "c");
  EXPECT_EQ(t.columnWidth[1], 9);
  t.removeColumn(2);  // the last data column can be removed too
  EXPECT_EQ(t.nCols, 2);
  EXPECT_EQ(t.cellText[0][1], "b");
  // Indices outside the grid's columns leave the table unchanged.
  t.removeColumn(5);  // out of range: ignored
  t.removeColumn(-1);
  EXPECT_EQ(t.nCols, 2);
  t.useColors = 0;
  // b now sits in the 9-wide column moved left from column 2, centred with four blanks on each
  // side.
  EXPECT_NE(printed(t, 0).find("|    b    "), std::string::npos);
}

}  // namespace
