#include "stopping_power/stopping_power_elements.h"

#include "materials/element_excitation_energy.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace brix {

namespace {

// Atomic mass unit [MeV]: the factor between element masses in MeV and atomic weights in g/mol.
constexpr double kMeVPerU = 931.494028;

// Z, atomic weight [g/mol] (mean isotope-mixture mass [MeV] / u), I [eV] (0 here: filled from
// materials/element_excitation_energy.h, which the engine reads too), Andersen-Ziegler coefficients A1..A5
// where known.
const StoppingElement kElements[] = {
    {1, 938.8908 / kMeVPerU, 0.0, true, {1.254, 1.44, 242.6, 12000, 0.1159}},  // H
    {2, 3728.4 / kMeVPerU, 0.0, true, {1.229, 1.397, 484.5, 5873, 0.05225}},  // He
    {3, 6464.6025 / kMeVPerU, 0.0, true, {1.411, 1.6, 725.6, 3013, 0.04578}},  // Li
    {4, 8394.795 / kMeVPerU, 0.0, true, {2.248, 2.59, 966.0, 153.8, 0.03475}},  // Be
    {5, 10070.408 / kMeVPerU, 0.0, true, {2.474, 2.815, 1206, 1060, 0.02855}},  // B
    {6, 11187.929 / kMeVPerU, 0.0, true, {2.631, 2.601, 1701, 1279, 0.01638}},  // C
    {7, 13047.16 / kMeVPerU, 0.0, true, {2.954, 3.35, 1683, 1900, 0.02513}},  // N
    {8, 14903.351 / kMeVPerU, 0.0, true, {2.652, 3.0, 1920, 2000, 0.0223}},  // O
    {9, 17696.898 / kMeVPerU, 0.0, true, {2.085, 2.352, 2157, 2634, 0.01816}},  // F
    {10, 18797.592 / kMeVPerU, 0.0, true, {1.951, 2.199, 2393, 2699, 0.01568}},  // Ne
    {11, 21414.832 / kMeVPerU, 0.0, true, {2.542, 2.869, 2628, 1854, 0.01472}},  // Na
    {12, 22640.01 / kMeVPerU, 0.0, true, {3.791, 4.293, 2862, 1009, 0.01397}},  // Mg
    {13, 25133.143 / kMeVPerU, 0.0, true, {4.154, 4.739, 2766, 164.5, 0.02023}},  // Al
    {14, 26161.475 / kMeVPerU, 0.0, true, {4.914, 5.598, 3193, 232.7, 0.01419}},  // Si
    {15, 28851.875 / kMeVPerU, 0.0, true, {3.232, 3.647, 3561, 1560, 0.01267}},  // P
    {16, 29868.158 / kMeVPerU, 0.0, true, {3.447, 3.891, 3792, 1219, 0.01211}},  // S
    {17, 33024.2 / kMeVPerU, 0.0, true, {5.301, 6.008, 3969, 645.1, 0.01183}},  // Cl
    {18, 37211.137 / kMeVPerU, 0.0, true, {5.731, 6.5, 4253, 530.0, 0.01123}},  // Ar
    {19, 36419.832 / kMeVPerU, 0.0, true, {5.152, 5.833, 4482, 545.7, 0.01129}},  // K
    {20, 37332.438 / kMeVPerU, 0.0, true, {5.521, 6.252, 4710, 553.3, 0.01112}},  // Ca
    {21, 41876.16 / kMeVPerU, 0.0, true, {5.201, 5.884, 4938, 560.9, 0.009995}},  // Sc
    {22, 44587.586 / kMeVPerU, 0.0, true, {4.858, 5.489, 5260, 651.1, 0.00893}},  // Ti
    {23, 47451.67 / kMeVPerU, 0.0, true, {4.479, 5.055, 5391, 952.3, 0.009117}},  // V
    {24, 48434.086 / kMeVPerU, 0.0, true, {3.983, 4.489, 5616, 1336, 0.008413}},  // Cr
    {25, 51174.46 / kMeVPerU, 0.0, true, {3.469, 3.907, 5725, 1461, 0.008829}},  // Mn
    {26, 52019.418 / kMeVPerU, 0.0, true, {3.519, 3.963, 6065, 1243, 0.007782}},  // Fe
    {27, 54895.918 / kMeVPerU, 0.0, true, {3.14, 3.535, 6288, 1372, 0.007361}},  // Co
    {28, 54672.504 / kMeVPerU, 0.0, true, {3.553, 4.004, 6205, 555.1, 0.008763}},  // Ni
    {29, 59192.758 / kMeVPerU, 0.0, true, {3.696, 4.194, 4649, 81.13, 0.02242}},  // Cu
    {30, 60899.016 / kMeVPerU, 0.0, true, {4.21, 4.75, 6953, 295.2, 0.006809}},  // Zn
    {31, 64946.62 / kMeVPerU, 0.0, false, {}},  // Ga
    {32, 67652.13 / kMeVPerU, 0.0, false, {}},  // Ge
    {33, 69789.016 / kMeVPerU, 0.0, false, {}},  // As
    {34, 73550.195 / kMeVPerU, 0.0, false, {}},  // Se
    {35, 74429.66 / kMeVPerU, 0.0, false, {}},  // Br
    {36, 78057.336 / kMeVPerU, 0.0, false, {}},  // Kr
    {37, 79612.62 / kMeVPerU, 0.0, false, {}},  // Rb
    {38, 81614.38 / kMeVPerU, 0.0, false, {}},  // Sr
    {39, 82815.26 / kMeVPerU, 0.0, false, {}},  // Y
    {40, 84974.28 / kMeVPerU, 0.0, false, {}},  // Zr
    {41, 86541.734 / kMeVPerU, 0.0, false, {}},  // Nb
    {42, 89385.97 / kMeVPerU, 0.0, false, {}},  // Mo
    {44, 94141.39 / kMeVPerU, 0.0, false, {}},  // Ru
    {45, 95855.86 / kMeVPerU, 0.0, false, {}},  // Rh
    {46, 99125.24 / kMeVPerU, 0.0, false, {}},  // Pd
    {47, 100478.54 / kMeVPerU, 0.0, false, {}},  // Ag
    {48, 104710.695 / kMeVPerU, 0.0, false, {}},  // Cd
    {49, 106952.36 / kMeVPerU, 0.0, false, {}},  // In
    {50, 110577.76 / kMeVPerU, 0.0, false, {}},  // Sn
    {51, 113418.51 / kMeVPerU, 0.0, false, {}},  // Sb
    {52, 118861.55 / kMeVPerU, 0.0, false, {}},  // Te
    {53, 118210.76 / kMeVPerU, 0.0, false, {}},  // I
    {54, 122298.42 / kMeVPerU, 0.0, false, {}},  // Xe
    {55, 123800.63 / kMeVPerU, 0.0, false, {}},  // Cs
    {56, 127919.18 / kMeVPerU, 0.0, false, {}},  // Ba
    {57, 129389.62 / kMeVPerU, 0.0, false, {}},  // La
    {58, 130516.97 / kMeVPerU, 0.0, false, {}},  // Ce
    {59, 131254.64 / kMeVPerU, 0.0, false, {}},  // Pr
    {60, 134360.19 / kMeVPerU, 0.0, false, {}},  // Nd
    {62, 140065.36 / kMeVPerU, 0.0, false, {}},  // Sm
    {63, 141553.9 / kMeVPerU, 0.0, false, {}},  // Eu
    {64, 146479.42 / kMeVPerU, 0.0, false, {}},  // Gd
    {65, 148038.02 / kMeVPerU, 0.0, false, {}},  // Tb
    {66, 151367.28 / kMeVPerU, 0.0, false, {}},  // Dy
    {67, 153631.61 / kMeVPerU, 0.0, false, {}},  // Ho
    {68, 155800.84 / kMeVPerU, 0.0, false, {}},  // Er
    {69, 157361.22 / kMeVPerU, 0.0, false, {}},  // Tm
    {70, 161198.9 / kMeVPerU, 0.0, false, {}},  // Yb
    {71, 162980.55 / kMeVPerU, 0.0, false, {}},  // Lu
    {72, 166257.69 / kMeVPerU, 0.0, false, {}},  // Hf
    {73, 168551.86 / kMeVPerU, 0.0, false, {}},  // Ta
    {74, 171247.52 / kMeVPerU, 0.0, false, {}},  // W
    {75, 173450.44 / kMeVPerU, 0.0, false, {}},  // Re
    {76, 177193.33 / kMeVPerU, 0.0, false, {}},  // Os
    {77, 179048.11 / kMeVPerU, 0.0, false, {}},  // Ir
    {78, 181720 / kMeVPerU, 0.0, false, {}},  // Pt
    {79, 183473.19 / kMeVPerU, 0.0, false, {}},  // Au
    {80, 186856.92 / kMeVPerU, 0.0, false, {}},  // Hg
    {81, 190381.92 / kMeVPerU, 0.0, false, {}},  // Tl
    {82, 193021.31 / kMeVPerU, 0.0, false, {}},  // Pb
    {83, 194664 / kMeVPerU, 0.0, false, {}},  // Bi
    {90, 216142.06 / kMeVPerU, 0.0, false, {}},  // Th
    {91, 215208.55 / kMeVPerU, 0.0, false, {}},  // Pa
    {92, 221722.52 / kMeVPerU, 0.0, false, {}},  // U
};

std::array<StoppingElement, kMaxStoppingZ + 1> completeTable() {
  std::array<StoppingElement, kMaxStoppingZ + 1> table{};
  for (StoppingElement e : kElements) {
    e.Ipot = elementMeanExcitationEnergy(e.Z);
    table[static_cast<size_t>(e.Z)] = e;
  }
  return table;
}

}  // namespace

const StoppingElement& stoppingElement(int Z) {
  static const std::array<StoppingElement, kMaxStoppingZ + 1> table = completeTable();
  if (Z < 1 || Z > kMaxStoppingZ || table[static_cast<size_t>(Z)].Z != Z)
    throw std::invalid_argument("stopping power: no element data for Z = " + std::to_string(Z) +
                                " (known: Z = 1 to 92 except 43, 61 and 84 to 89)");
  return table[static_cast<size_t>(Z)];
}

}  // namespace brix
