// A chemical element, or one component of a material's composition, and the built-in element table.
//
// The first six fields are 4-byte words at fixed offsets: the flat material table copies them as six
// consecutive words per component (for the GPU engine and the plugins) and the material checksum reads
// the same 24 bytes. The symbol and the flag after them are ordinary members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brix {

//! MeV per atomic mass unit: m / kMeVPerAmu is the relative atomic mass [g/mol].
inline constexpr double kMeVPerAmu = 931.494028;

struct Element {
  int32_t UID = -1;               //!< element UID, 7700 + Z for the built-in elements
  float Z = 0.f;                  //!< atomic number
  float A = 0.f;                  //!< mean mass number of the natural isotope mixture (not a mass)
  float m = 0.f;                  //!< mean atomic mass of the natural isotope mixture [MeV]
  float x = 1.f;                  //!< number fraction in a composition (1 in the element table)
  float w = 1.f;                  //!< mass fraction in a composition (1 in the element table)
  std::string symbol = "noelement";  //!< chemical symbol, letter case as in the table
  bool isActive = false;          //!< some active material contains the element
};

static_assert(offsetof(Element, UID) == 0 && offsetof(Element, Z) == 4 && offsetof(Element, A) == 8 &&
                  offsetof(Element, m) == 12 && offsetof(Element, x) == 16 && offsetof(Element, w) == 20,
              "the six leading words of Element are copied byte for byte into the flat material table");

//! Number of 4-byte words of an element that the flat material table and the checksum read.
inline constexpr int kElementWords = 6;

//! The 84 built-in elements (Z = 1 to 92 without 43, 61 and 84 to 89), in ascending Z, UID 7700 + Z,
//! x = w = 1, inactive.
std::vector<Element> builtInElements();

}  // namespace brix
