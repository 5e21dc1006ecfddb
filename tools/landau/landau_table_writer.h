#pragma once
// Writes the compiled-in Landau quantile table as C++ source (src/physics/landau_table.cpp).

#include <string>
#include <vector>

namespace brix::landau_gen {

// The 983 table entries: F[k] = quantile at u = k/1000 for k = 6..982 (double precision), F[0..5] = 0.
std::vector<double> landauQuantileTable();

// The C++ source defining brix::landauQuantiles from the given entries (rounded to float).
std::string landauTableSource(const std::vector<double>& table);

}  // namespace brix::landau_gen
