// MetaImage element types: the ten type names the engine knows, their value types and sizes, and the
// one-pass conversion of a buffer of values from one type to another.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace brix {

//! One MetaImage element type: its name in headers ("ElementType = ...") and its size in bytes.
struct MetElementType {
  const char* name;  //!< e.g. "MET_FLOAT"
  int size;          //!< bytes per value
};

//! The ten element types in the engine's order. MET_LONG and MET_ULONG are 64-bit here.
inline constexpr MetElementType metElementTypes[10] = {
    {"MET_CHAR", 1},  {"MET_SHORT", 2},  {"MET_INT", 4},  {"MET_LONG", 8},   {"MET_UCHAR", 1},
    {"MET_USHORT", 2}, {"MET_UINT", 4}, {"MET_ULONG", 8}, {"MET_FLOAT", 4}, {"MET_DOUBLE", 8},
};

//! Index 0..9 of a type name in metElementTypes (exact, case-sensitive match), or -1.
int metElementTypeIndex(const std::string& name);

//! Bytes per value of a type name (exact match), or 0 for a name that is not one of the ten.
int metElementSize(const std::string& name);

//! The element-type name of the value type T ("UNKNOWN" for a type that has none).
template <typename T>
std::string dataTypeString() {
  if constexpr (std::is_same_v<T, int8_t> || (std::is_same_v<T, char> && std::is_signed_v<char>))
    return "MET_CHAR";
  else if constexpr (std::is_same_v<T, int16_t>) return "MET_SHORT";
  else if constexpr (std::is_same_v<T, int32_t>) return "MET_INT";
  else if constexpr (std::is_same_v<T, int64_t>) return "MET_LONG";
  else if constexpr (std::is_same_v<T, uint8_t>) return "MET_UCHAR";
  else if constexpr (std::is_same_v<T, uint16_t>) return "MET_USHORT";
  else if constexpr (std::is_same_v<T, uint32_t>) return "MET_UINT";
  else if constexpr (std::is_same_v<T, uint64_t>) return "MET_ULONG";
  else if constexpr (std::is_same_v<T, float>) return "MET_FLOAT";
  else if constexpr (std::is_same_v<T, double>) return "MET_DOUBLE";
  else return "UNKNOWN";
}

//! Converts n values from the buffer src of element type srcType into the buffer dst of element type dstType
//! (ordinary C++ value conversion: integers wrap modulo the destination width, floats truncate toward zero,
//! double to float rounds to nearest). Buffers need no alignment and must not overlap. If either name is not
//! one of the ten (exact match), nothing is written.
void bufferConvert(const void* src, const std::string& srcType, void* dst, const std::string& dstType,
                   uint64_t n);

}  // namespace brix
