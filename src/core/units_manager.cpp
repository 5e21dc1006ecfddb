#include "core/units_manager.h"

#include <utility>

namespace brix {

UnitsManager unitsManager;

UnitsManager::UnitsManager() { init(); }

void UnitsManager::init() {
  addSIUnits();
  addOtherUnits();
}

void UnitsManager::addUnit(std::string name, std::string si, double factor) {
  units_.push_back(siequiv{std::move(name), std::move(si), factor});
}

void UnitsManager::addSIUnits() {
  for (const char* u : {"m", "kg", "s", "K", "A", "mol", "cd", "N", "J", "W", "Pa", "m/s", "kg*m/s", "#"})
    addUnit(u, u, 1);
  addUnit("rad", "#", 1);
  addUnit("deg", "#", 0.017453292519943);  // the table's decimal value, not pi/180 to full precision
}

void UnitsManager::addOtherUnits() {
  // Energies [J]: 1 eV = 1.6022e-19 J.
  addUnit("eV", "J", 1.6022e-19);
  addUnit("keV", "J", 1.6022e-16);
  addUnit("MeV", "J", 1.6022e-13);
  addUnit("GeV", "J", 1.6022e-10);
  addUnit("TeV", "J", 1.6022e-07);
  // Masses [kg]: atomic mass unit and energy-equivalent masses.
  addUnit("u", "kg", 1.660539e-27);
  addUnit("keV/c^2", "kg", 1.782662e-33);
  addUnit("MeV/c^2", "kg", 1.782662e-30);
  addUnit("GeV/c^2", "kg", 1.782662e-27);
  // Momenta [kg*m/s].
  addUnit("keV/c", "kg*m/s", 5.34436393e-25);
  addUnit("MeV/c", "kg*m/s", 5.34436393e-22);
  addUnit("GeV/c", "kg*m/s", 5.34436393e-19);
  // Lengths [m].
  addUnit("fm", "m", 1e-15);
  addUnit("nm", "m", 1e-09);
  addUnit("um", "m", 1e-06);
  addUnit("mm", "m", 0.001);
  addUnit("cm", "m", 0.01);
  // Times [s].
  addUnit("fs", "s", 1e-15);
  addUnit("ps", "s", 1e-12);
  addUnit("ns", "s", 1e-09);
  addUnit("us", "s", 1e-06);
  addUnit("ms", "s", 0.001);
  // Masses [kg].
  addUnit("ug", "kg", 1e-09);
  addUnit("mg", "kg", 1e-06);
  addUnit("g", "kg", 0.001);
  // Energy per nucleon: its own pseudo-unit.
  addUnit("MeV/u", "MeV/u", 1);
}

bool UnitsManager::isUnit(const std::string& name) const {
  for (const siequiv& u : units_)
    if (u.name == name) return true;
  return false;
}

int UnitsManager::toSI(std::string name, double& factor) const {
  for (const siequiv& u : units_) {
    if (u.name == name) {
      factor = u.factor;
      return 0;
    }
  }
  return 1;
}

int UnitsManager::conv(std::string from, std::string to, double& value) const {
  double ratio = 1;
  bool foundFrom = false, foundTo = false;
  std::string siFrom, siTo;
  // Both tests apply to every entry, so from == to works. Only the first entry of a name counts: a
  // name added twice (init() run again) must not square its factor.
  for (const siequiv& u : units_) {
    if (u.name == from && !foundFrom) {
      ratio *= u.factor;
      siFrom = u.si;
      foundFrom = true;
    }
    if (u.name == to && !foundTo) {
      ratio /= u.factor;
      siTo = u.si;
      foundTo = true;
    }
  }
  if (!foundFrom) return 1;
  if (!foundTo) return 2;
  if (siFrom != siTo) return 3;
  value *= ratio;
  return 0;
}

}  // namespace brix
