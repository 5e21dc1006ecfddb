#include "formats/met_element_type.h"

#include <cstring>
#include <limits>
#include <tuple>

namespace brix {

namespace {

// The value types in the order of metElementTypes.
using MetValueTypes =
    std::tuple<int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t, uint64_t, float, double>;

// One value: the ordinary conversion, except that a float or double whose truncation does not fit the
// integer destination (and NaN) gives 0 instead of undefined behaviour; such values have no defined result.
template <typename S, typename D>
inline D convertValue(S s) {
  if constexpr (std::is_floating_point_v<S> && std::is_integral_v<D>) {
    constexpr S lo = static_cast<S>(std::numeric_limits<D>::min());
    constexpr S hiPlus1 = std::is_signed_v<D> ? -lo : static_cast<S>(std::numeric_limits<D>::max()) + S(1);
    bool fits = (s > lo - S(1) || s == lo) && s < hiPlus1;
    return fits ? static_cast<D>(s) : D(0);
  } else {
    return static_cast<D>(s);
  }
}

template <typename S, typename D>
void convertLoop(const unsigned char* src, unsigned char* dst, uint64_t n) {
  // memcpy keeps the loads and stores free of alignment and aliasing assumptions; it compiles to plain moves.
  for (uint64_t i = 0; i < n; ++i) {
    S s;
    std::memcpy(&s, src + i * sizeof(S), sizeof(S));
    D d = convertValue<S, D>(s);
    std::memcpy(dst + i * sizeof(D), &d, sizeof(D));
  }
}

template <typename S, size_t... J>
void dispatchDestination(int dstIndex, const unsigned char* src, unsigned char* dst, uint64_t n,
                         std::index_sequence<J...>) {
  ((dstIndex == static_cast<int>(J)
        ? convertLoop<S, std::tuple_element_t<J, MetValueTypes>>(src, dst, n)
        : void()),
   ...);
}

template <size_t... I>
void dispatchSource(int srcIndex, int dstIndex, const unsigned char* src, unsigned char* dst, uint64_t n,
                    std::index_sequence<I...> seq) {
  ((srcIndex == static_cast<int>(I)
        ? dispatchDestination<std::tuple_element_t<I, MetValueTypes>>(dstIndex, src, dst, n, seq)
        : void()),
   ...);
}

}  // namespace

int metElementTypeIndex(const std::string& name) {
  for (int i = 0; i < 10; ++i)
    if (name == metElementTypes[i].name) return i;
  return -1;
}

int metElementSize(const std::string& name) {
  int i = metElementTypeIndex(name);
  return i < 0 ? 0 : metElementTypes[i].size;
}

void bufferConvert(const void* src, const std::string& srcType, void* dst, const std::string& dstType,
                   uint64_t n) {
  int is = metElementTypeIndex(srcType);
  int id = metElementTypeIndex(dstType);
  if (is < 0 || id < 0 || n == 0) return;
  const auto* s = static_cast<const unsigned char*>(src);
  auto* d = static_cast<unsigned char*>(dst);
  if (is == id) {  // same type: the bytes unchanged (a NaN keeps its pattern)
    std::memmove(d, s, n * static_cast<uint64_t>(metElementTypes[is].size));
    return;
  }
  dispatchSource(is, id, s, d, n, std::make_index_sequence<10>{});
}

}  // namespace brix
