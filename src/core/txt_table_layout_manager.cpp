/*
 * Keeps grids of cell texts, colours and alignments with one extra header row and column at
 * storage position 0, and prints them as framed text in blocks of columns. layout sizes the grids
 * and fills the headers. set and setColor check caller indices with checkIndex and store at the
 * index plus one. print fits each cell through educateCell and repeats header column 0 in every
 * block.
 */
#include "core/txt_table_layout_manager.h"

#include <cstdlib>
#include <iostream>

namespace brix {

TxtTableLayoutManager::TxtTableLayoutManager(int R, int C) {
  layout(R, C);
}

void TxtTableLayoutManager::layout(int R, int C) {
  if (R < 0) R = 0;
  if (C < 0) C = 0;
  // The +1 makes room for the header row and column. resize keeps existing cells, so a second call
  // keeps their texts; new columns get defaultWidth.
  nRows = R + 1;
  nCols = C + 1;
  cellText.resize(nRows);
  cellColor.resize(nRows);
  cellAlign.resize(nRows);
  for (int p = 0; p < nRows; ++p) {
    cellText[p].resize(nCols);
    cellColor[p].resize(nCols, 0);
    cellAlign[p].resize(nCols, 0);
  }
  columnWidth.resize(nCols, defaultWidth);
  for (int r = 0; r < R; ++r) {
    set(r, -1, std::to_string(r));
    setColor(r, -1, "red");
  }
  for (int c = 0; c < C; ++c) {
    set(-1, c, std::to_string(c));
    setColor(-1, c, "green");
  }
}

void TxtTableLayoutManager::setColumnHeaders(const std::vector<std::string>& headers) {
  for (std::size_t j = 0; j < headers.size(); ++j) set(-1, static_cast<int>(j), headers[j]);
}

void TxtTableLayoutManager::checkIndex(int row, int col) const {
  bool bad = false;
  // Caller rows run from -1 to nRows-2, which is storage 0 to nRows-1; columns likewise.
  if (row < -1 || row > nRows - 2) {
    std::cerr << "Table layout: row index " << row << " not in allowed range [0," << nRows - 2 << "]\n";
    bad = true;
  }
  if (col < -1 || col > nCols - 2) {
    std::cerr << "Table layout: column index not allowed " << col << "\n";
    bad = true;
  }
  // Both indices are reported before the program ends.
  if (bad) std::exit(1);
}

void TxtTableLayoutManager::set(int row, int col, const std::string& text) {
  checkIndex(row, col);
  cellText[row + 1][col + 1] = text;
}

void TxtTableLayoutManager::setColor(int row, int col, const std::string& name) {
  checkIndex(row, col);
  if (name.empty()) return;
  // The first colour, in index order, whose name starts with the given name: "b" and "bl" are black,
  // "blu" is blue.
  for (std::size_t i = 0; i < colorNameList.size(); ++i) {
    const std::string& candidate = colorNameList[i];
    // This is a prefix match, so "n" selects normal, index 0, which prints no escape.
    if (name.size() <= candidate.size() && candidate.compare(0, name.size(), name) == 0) {
      cellColor[row + 1][col + 1] = static_cast<int>(i);
      return;
    }
  }
  std::cerr << "Error: table color not known: " << name << "\n";
}

void TxtTableLayoutManager::setColor(int row, int col, char c) {
  setColor(row, col, std::string(1, c));
}

std::string TxtTableLayoutManager::educateCell(int p, int q) const {
  const int w = columnWidth[q] > 0 ? columnWidth[q] : 0;
  const std::string& t = cellText[p][q];
  const int len = static_cast<int>(t.size());
  // With width 7 and text "abc", the centred offset is (7-3)/2 = 2, giving "  abc  ". Left
  // alignment uses offset 0 and right alignment offset 4.
  if (t.empty()) return std::string(w, ' ');
  if (len > w) return std::string(w, '#');
  std::string cell(w, ' ');
  int offset = (w - len) / 2;
  if (cellAlign[p][q] == -1) offset = 0;
  if (cellAlign[p][q] == 1) offset = w - len;
  cell.replace(offset, len, t);
  return cell;
}

void TxtTableLayoutManager::print(std::ostream& out, int N) const {
  const int dataCols = nCols - 1;
  if (dataCols <= 0) return;
  // With N <= 0, B = nCols exceeds dataCols, so the loop makes one block.
  const int B = N > 0 ? N : nCols;
  const std::string left(leftMargin > 0 ? leftMargin : 0, ' ');
  const std::string right(rightMargin > 0 ? rightMargin : 0, ' ');
  for (int first = 0; first < dataCols; first += B) {
    // With dataCols 10 and N 4, the blocks cover data columns 0-3, 4-7 and 8-9.
    const int last = first + B < dataCols ? first + B : dataCols;  // one past the block's last data column
    // Storage column 0, the header column, leads every block; data column c is at storage c+1.
    std::vector<int> cols{0};
    for (int c = first; c < last; ++c) cols.push_back(c + 1);

    out << "\n";
    // L starts at -1 because k columns need k-1 "|"; three columns of width 7 give L = 23.
    int L = -1;
    for (int q : cols) L += (columnWidth[q] > 0 ? columnWidth[q] : 0) + 1;
    const std::string blankLine(left.size() + L + right.size(), ' ');
    // Separator: "=" with "+" under every "|" of the rows.
    std::string separator(L, '=');
    int pos = 0;
    // The '+' marks fall under each '|': with widths 7, 7, 7 they are at positions 7 and 15.
    for (std::size_t k = 0; k + 1 < cols.size(); ++k) {
      pos += columnWidth[cols[k]] > 0 ? columnWidth[cols[k]] : 0;
      separator[pos] = '+';
      ++pos;
    }

    for (int i = 0; i < topBlankLines; ++i) out << blankLine << "\n";
    for (int p = 0; p < nRows; ++p) {
      out << left;
      for (std::size_t k = 0; k < cols.size(); ++k) {
        const int q = cols[k];
        const int color = cellColor[p][q];
        // Only indexes 1 to 8 print an escape, and code 0 resets the colour after the cell.
        const bool colored = useColors != 0 && color > 0 && color < 9;
        if (colored) out << colorCodes[color];
        out << educateCell(p, q);
        if (colored) out << colorCodes[0];
        if (k + 1 < cols.size()) out << "|";
      }
      out << right << "\n";
      // The last row gets no separator below it.
      if (p + 1 < nRows) out << left << separator << right << "\n";
    }
    for (int i = 0; i < bottomBlankLines; ++i) out << blankLine << "\n";
  }
}

void TxtTableLayoutManager::removeColumn(int p) {
  // Storage positions run from 0 to nCols-1; position 0 is the header column.
  if (p < 0 || p > nCols - 1) return;
  for (int r = 0; r < nRows; ++r) {
    cellText[r].erase(cellText[r].begin() + p);
    cellColor[r].erase(cellColor[r].begin() + p);
    cellAlign[r].erase(cellAlign[r].begin() + p);
  }
  columnWidth.erase(columnWidth.begin() + p);
  --nCols;
}

}  // namespace brix
