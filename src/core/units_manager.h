// Units manager: unit names with the SI unit they measure and their factor to it, and the conversion of a
// value between two named units of the same kind.
//
// Names are matched exactly (case-sensitive, whole string). "#" is the pseudo-unit of dimensionless
// numbers and angles; "MeV/u" is its own pseudo-unit and converts only to itself. The table is filled by
// the constructor and read-only afterwards, so lookups from several threads need no lock.
#pragma once

#include <string>
#include <vector>

namespace brix {

// One table entry: one `name` unit is `factor` `si` units.
struct siequiv {
  std::string name;  //!< the unit's name
  std::string si;    //!< the SI unit (or pseudo-unit) it measures
  double factor;     //!< how many si units one name unit is
};

class UnitsManager {
 public:
  // Builds the table: the SI set, then the other units (42 entries).
  UnitsManager();

  // Appends the SI set and the other units to the table again (the constructor has already added them).
  void init();
  // Appends one entry.
  void addUnit(std::string name, std::string si, double factor);
  // True when some entry has this name.
  bool isUnit(const std::string& name) const;
  // 0 with the factor of the first entry of this name written into factor; 1 (factor untouched) when no
  // entry has the name.
  int toSI(std::string name, double& factor) const;
  // Converts value in place from unit `from` to unit `to` (the first entry of each name counts):
  // 0 converted (value * factor(from)/factor(to));
  // 1 from is not in the table; 2 to is not in the table; 3 the two measure different SI units. On a
  // non-zero code value is unchanged. Nothing is written: callers report the failure.
  int conv(std::string from, std::string to, double& value) const;

  // The entries, in the order they were added.
  const std::vector<siequiv>& entries() const { return units_; }

 private:
  void addSIUnits();
  void addOtherUnits();

  std::vector<siequiv> units_;
};

extern UnitsManager unitsManager;  //!< the program-wide units table, built before main runs

}  // namespace brix
