// The element table of the GPU engine: Z, mean mass number of the natural isotope mixture and mean atomic
// mass [MeV] for the host's 84 built-in elements (Z = 1 to 92 without 43, 61 and 84 to 89), UID 7700 + Z.
//
// Sources: natural isotopic compositions (IUPAC 2009, Berglund and Wieser, Pure Appl. Chem. 83 (2011) 397;
// for the light elements the same values as Rosman and Taylor, Pure Appl. Chem. 70 (1998) 217) give the
// mean mass number A = sum of abundance x mass number; standard atomic weights (IUPAC 2009, Wieser and
// Coplen, Pure Appl. Chem. 83 (2011) 359) times 931.494028 MeV/u give the mass; for Li and Pb, whose
// standard weights span a range of compositions, the weight is the mean over the stated composition with the
// isotopic masses of the atomic mass evaluation (6.94004 and 207.217). The host's element table fixes every
// value to the printed digits (its masses are composition-weighted isotopic masses, within 1e-4 of the
// standard weights); the generator recomputes A and the mass for all 84 elements from the compositions and
// weights it holds, the tests check them against the fixed values, and the generator emits the fixed values
// so that host and GPU carry the same floats.
#pragma once

#include <string>
#include <vector>

namespace brix::nucdata {

struct Isotope {
  int massNumber;
  double abundance;  //!< mole fraction in the natural mixture
};

struct ElementEntry {
  std::string symbol;
  int Z;
  float A;                         //!< mean mass number (fixed value of the host table)
  float m;                         //!< mean atomic mass [MeV] (fixed value of the host table)
  std::vector<Isotope> isotopes;   //!< natural composition where the generator holds it (empty otherwise)
  double atomicWeight;             //!< standard atomic weight [u] where held (0 otherwise)
};

// The 84 elements in ascending Z.
const std::vector<ElementEntry>& elementTable();
const ElementEntry& elementByZ(int Z);

// Mean mass number from a natural composition: sum of abundance x mass number.
double meanMassNumber(const std::vector<Isotope>& isotopes);

// Generated GPU engine sources: gpu/element_table.h and gpu/element_table.cpp.
std::string gpuElementTableHeader();
std::string gpuElementTableSource();

}  // namespace brix::nucdata
