/*
 * Builds the built-in element list from a constant table of natural isotope mixtures. Each row
 * holds a symbol, an atomic number, a mean mass number and a mean mass in MeV. builtInElements
 * turns every row, in table order, into an Element whose UID is derived from Z, whose number and
 * mass fractions are both 1, and which starts inactive. The static assertion ties the table to the
 * count of 84 that the list reserves room for.
 */
#include "materials/element.h"

namespace brix {

namespace {

// One row of the constant table; Z is an int here and becomes the float Element::Z when the list
// is built.
struct ElementRow {
  const char* symbol;
  int Z;
  float A;  // mean mass number of the natural isotope mixture
  float m;  // mean atomic mass of the natural isotope mixture [MeV]
};

// Mean mass numbers and masses of the natural isotope mixtures. Each literal is the shortest decimal of
// the single-precision value the engine uses; m / 931.494028 MeV gives the standard atomic weight
// (H: 1.00794, O: 15.9994, C: 12.0107).
// clang-format off
constexpr ElementRow kElementRows[] = {
    {"H", 1, 1.000115f, 938.8908f},          {"He", 2, 3.9999986f, 3728.4f},
    {"Li", 3, 6.9241f, 6464.6025f},          {"Be", 4, 9.f, 8394.795f},
    {"B", 5, 10.801f, 10070.408f},           {"C", 6, 12.0107f, 11187.929f},
    {"N", 7, 14.00364f, 13047.16f},          {"O", 8, 16.00448f, 14903.351f},
    {"F", 9, 19.f, 17696.898f},              {"Ne", 10, 20.1877f, 18797.592f},
    {"Na", 11, 23.f, 21414.832f},            {"Mg", 12, 24.3202f, 22640.01f},
    {"Al", 13, 27.f, 25133.143f},            {"Si", 14, 28.10869f, 26161.475f},
    {"P", 15, 31.f, 28851.875f},             {"S", 16, 32.0929f, 29868.158f},
    {"Cl", 17, 35.4848f, 33024.2f},          {"Ar", 18, 39.985397f, 37211.137f},
    {"K", 19, 39.13472f, 36419.832f},        {"Ca", 20, 40.11563f, 37332.438f},
    {"Sc", 21, 45.f, 41876.16f},             {"Ti", 22, 47.9183f, 44587.586f},
    {"V", 23, 50.9975f, 47451.67f},          {"Cr", 24, 52.05541f, 48434.086f},
    {"Mn", 25, 55.f, 51174.46f},             {"Fe", 26, 55.90993f, 52019.418f},
    {"Co", 27, 59.f, 54895.918f},            {"Ni", 28, 58.75957f, 54672.504f},
    {"Cu", 29, 63.617f, 59192.758f},         {"Zn", 30, 65.4504f, 60899.016f},
    {"Ga", 31, 69.79784f, 64946.62f},        {"Ge", 32, 72.7053f, 67652.13f},
    {"As", 33, 75.f, 69789.016f},            {"Se", 34, 79.0421f, 73550.195f},
    {"Br", 35, 79.9862f, 74429.66f},         {"Kr", 36, 83.88598f, 78057.336f},
    {"Rb", 37, 85.5566f, 79612.62f},         {"Sr", 38, 87.7104f, 81614.38f},
    {"Y", 39, 89.f, 82815.26f},              {"Zr", 40, 91.3184f, 84974.28f},
    {"Nb", 41, 93.f, 86541.734f},            {"Mo", 42, 96.054f, 89385.97f},
    {"Ru", 44, 101.1598f, 94141.39f},        {"Rh", 45, 103.f, 95855.86f},
    {"Pd", 46, 106.5111f, 99125.24f},        {"Ag", 47, 107.96322f, 100478.54f},
    {"Cd", 48, 112.508f, 104710.695f},       {"In", 49, 114.9142f, 106952.36f},
    {"Sn", 50, 118.8077f, 110577.76f},       {"Sb", 51, 121.8558f, 113418.51f},
    {"Te", 52, 127.6984f, 118861.55f},       {"I", 53, 127.f, 118210.76f},
    {"Xe", 54, 131.38788f, 122298.42f},      {"Cs", 55, 133.f, 123800.63f},
    {"Ba", 56, 137.42162f, 127919.18f},      {"La", 57, 138.99911f, 129389.62f},
    {"Ce", 58, 140.20985f, 130516.97f},      {"Pr", 59, 141.f, 131254.64f},
    {"Nd", 60, 144.33044f, 134360.19f},      {"Sm", 62, 150.4481f, 140065.36f},
    {"Eu", 63, 152.0438f, 141553.9f},        {"Gd", 64, 157.3281f, 146479.42f},
    {"Tb", 65, 159.f, 148038.02f},           {"Dy", 66, 162.57153f, 151367.28f},
    {"Ho", 67, 165.f, 153631.61f},           {"Er", 68, 167.32707f, 155800.84f},
    {"Tm", 69, 169.f, 157361.22f},           {"Yb", 70, 173.11594f, 161198.9f},
    {"Lu", 71, 175.02599f, 162980.55f},      {"Hf", 72, 178.5402f, 166257.69f},
    {"Ta", 73, 180.99988f, 168551.86f},      {"W", 74, 183.8907f, 171247.52f},
    {"Re", 75, 186.252f, 173450.44f},        {"Os", 76, 190.2657f, 177193.33f},
    {"Ir", 77, 192.254f, 179048.11f},        {"Pt", 78, 195.12012f, 181720.f},
    {"Au", 79, 197.f, 183473.19f},           {"Hg", 80, 200.6297f, 186856.92f},
    {"Tl", 81, 204.4096f, 190381.92f},       {"Pb", 82, 207.241f, 193021.31f},
    {"Bi", 83, 209.f, 194664.f},             {"Th", 90, 232.f, 216142.06f},
    {"Pa", 91, 231.f, 215208.55f},           {"U", 92, 237.97816f, 221722.52f},
};
// clang-format on

static_assert(sizeof(kElementRows) / sizeof(kElementRows[0]) == 84, "84 built-in elements");

}  // namespace

// Returns a fresh list on every call, so the caller may change its copies freely. The order is the
// table's, which ascends in Z, so the list is sorted by UID as well.
std::vector<Element> builtInElements() {
  std::vector<Element> list;
  // Matches the row count that the static assertion fixes, so the push_back calls below never
  // reallocate.
  list.reserve(84);
  for (const ElementRow& row : kElementRows) {
    Element e;
    // For example, H gets 7701 and Fe gets 7726; no Z appears twice in the table, so every UID is
    // distinct.
    e.UID = 7700 + row.Z;
    e.Z = static_cast<float>(row.Z);
    e.A = row.A;
    e.m = row.m;
    // A lone element is its own whole composition, so both fractions are 1 until a material's
    // composition overwrites one of them.
    e.x = 1.f;
    e.w = 1.f;
    e.symbol = row.symbol;
    // Stays false until determineActiveMaterials finds the element in a kept material; elements
    // still inactive at that point are removed.
    e.isActive = false;
    list.push_back(e);
  }
  return list;
}

}  // namespace brix
