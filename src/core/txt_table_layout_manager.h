// A text table for the console: a header row and a header column, cells with a text, a colour and an
// alignment, cells framed by "|", rows separated by "=" lines with "+" at the crossings, and wide tables
// printed in blocks of columns that each repeat the header column.
//
// Callers address rows -1 .. R-1 and columns -1 .. C-1 (-1 is the header); cell (row, col) is stored at
// position (row + 1, col + 1). The table never measures its texts: callers set columnWidth themselves; a
// text longer than its column prints as a row of "#", never cut. A table is a local object of the
// function that prints it.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace brix {

class TxtTableLayoutManager {
 public:
  // Escape sequences and names of colour indexes 0 to 8: normal, black, red, green, yellow, blue,
  // magenta, cyan, white. They are the table's own, whatever the console colouring is.
  const char* colorCodes[9] = {"\033[0m",    "\033[0;30m", "\033[0;31m", "\033[0;32m", "\033[0;33m",
                               "\033[0;34m", "\033[0;35m", "\033[0;36m", "\033[0;37m"};
  const char* colorNames[9] = {"normal", "black",   "red",  "green", "yellow",
                               "blue",   "magenta", "cyan", "white"};

  std::vector<std::vector<std::string>> cellText;  //!< text of every cell, header row and column included
  std::vector<std::vector<int>> cellColor;         //!< colour index of every cell; 0 prints no escape
  std::vector<std::vector<int>> cellAlign;         //!< -1 left, 1 right, anything else centred
  std::vector<int> columnWidth;                    //!< printed width of each column [characters]
  int nRows = 0;                                   //!< rows including the header row
  int nCols = 0;                                   //!< columns including the header column
  int defaultWidth = 7;                            //!< width given to a new column [characters]
  int leftMargin = 2;                              //!< blanks before every printed line
  int topBlankLines = 2;                           //!< blank lines before each column block
  int bottomBlankLines = 2;                        //!< blank lines after each column block
  int rightMargin = 2;                             //!< blanks at the end of every printed line
  int useColors = 1;                               //!< not 0: print the cells' escape sequences
  std::vector<std::string> colorNameList{
      "normal", "black",   "red",  "green", "yellow",
      "blue",   "magenta", "cyan", "white"};  //!< names matched by setColor

  TxtTableLayoutManager(int R, int C);

  // R data rows and C data columns: existing cells keep their values, new ones are empty; the header
  // cells get the row numbers (red) and column numbers (green). Negative sizes count as 0.
  void layout(int R, int C);
  // Header texts of data columns 0, 1, ...
  void setColumnHeaders(const std::vector<std::string>& headers);
  // Text of cell (row, col). An index out of range reports on standard error and ends the program with
  // status 1.
  void set(int row, int col, const std::string& text);
  // A value formatted by a string stream with default formatting (%g-like for floating point).
  template <typename T>
  void set(int row, int col, T const& value) {
    std::ostringstream s;
    s << value;
    set(row, col, s.str());
  }
  // Colour of cell (row, col) by name or by a prefix of the name ("b", "bl" black; "blu" blue); an
  // empty name changes nothing; an unknown name is reported on standard error and changes nothing.
  void setColor(int row, int col, const std::string& name);
  void setColor(int row, int col, char c);
  // The text at storage position (p, q) fitted to the width of column q.
  std::string educateCell(int p, int q) const;
  // Prints the table in blocks of N data columns (N <= 0: all in one block).
  void print(std::ostream& out, int N) const;
  // Removes the column at storage position p (0 is the header column); other positions are ignored.
  void removeColumn(int p);

 private:
  // Index check of set and setColor; ends the program on failure.
  void checkIndex(int row, int col) const;
};

}  // namespace brix
