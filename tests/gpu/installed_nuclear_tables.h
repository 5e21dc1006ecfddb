// The proton nuclear parameter tables of the build's installation (the texts packed into libBrix.data as
// "data/nuc/<name>.txt"), read as the host reads them: the rows the host hands to the engine.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/gpu_run_properties.h"

namespace brixtest {

//! One installed table: rows of brix::kNuclearTableColumns values.
struct InstalledNuclearTable {
  std::vector<float> values;
  int rows = 0;
  const float* data() const { return values.data(); }
  float at(int row, int column) const { return values[std::size_t(row) * brix::kNuclearTableColumns + column]; }
};

//! The installed table of a target: "C12", "N14", "O16", "P31" or "CA40".
inline InstalledNuclearTable installedNuclearTable(const std::string& name) {
  const std::string path = std::string(BRIX_TEST_NUC_TABLE_DIR) + "/" + name + ".txt";
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  InstalledNuclearTable t;
  float v;
  while (in >> v) t.values.push_back(v);
  EXPECT_FALSE(t.values.empty()) << path;
  EXPECT_EQ(t.values.size() % brix::kNuclearTableColumns, 0u) << path;
  t.rows = int(t.values.size() / brix::kNuclearTableColumns);
  return t;
}

}  // namespace brixtest
