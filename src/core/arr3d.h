// Arr3d: an owning 3-D array on a voxel grid (dose, energy deposit, LETd, density, ROI labels...).
//
// Element (i, j, k) sits at data[i + nx*(j + ny*k)]: x runs fastest, z slowest; stride = (1, nx, nx*ny).
// A fresh array is empty (no data, all sizes 0). resize() allocates zeroed elements: a large array gets
// its zeroes from fresh pages of the system, which take no memory until they are written, so a grid that
// is sized but never (or sparsely) written costs (almost) nothing. Element types are plain numbers. The
// array owns its data and is not copyable (two owners of one buffer would free it twice); it can be moved.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace brix {

template <typename T>
struct Arr3d {
  static_assert(std::is_trivial_v<T>, "Arr3d holds plain numbers");
  T* data = nullptr;          //!< element array, owned, N elements
  int64_t N = 0;              //!< element count, nx*ny*nz
  int32_t nx = 0, ny = 0, nz = 0;  //!< sizes along x, y, z
  int32_t stride[3] = {0, 0, 0};   //!< element steps along x, y, z: 1, nx, nx*ny

  Arr3d() = default;
  Arr3d(const Arr3d&) = delete;
  Arr3d& operator=(const Arr3d&) = delete;
  Arr3d(Arr3d&& o) noexcept { *this = std::move(o); }
  Arr3d& operator=(Arr3d&& o) noexcept {
    if (this != &o) {
      std::free(data);
      data = o.data;
      N = o.N;
      nx = o.nx;
      ny = o.ny;
      nz = o.nz;
      for (int i = 0; i < 3; ++i) stride[i] = o.stride[i];
      o.data = nullptr;
      o.N = 0;
      o.nx = o.ny = o.nz = 0;
      o.stride[0] = o.stride[1] = o.stride[2] = 0;
    }
    return *this;
  }
  ~Arr3d() { std::free(data); }

  // New sizes and strides; the old data are released and N new, zeroed elements allocated.
  void resize(int32_t nx_, int32_t ny_, int32_t nz_) {
    nx = nx_;
    ny = ny_;
    nz = nz_;
    N = static_cast<int64_t>(nx) * ny * nz;
    stride[0] = 1;
    stride[1] = nx;
    stride[2] = nx * ny;
    std::free(data);
    data = nullptr;
    data = static_cast<T*>(std::calloc(static_cast<std::size_t>(N > 0 ? N : 1), sizeof(T)));
    if (data == nullptr) throw std::bad_alloc();
  }

  // Linear position of element (i, j, k).
  int64_t index(int32_t i, int32_t j, int32_t k) const {
    return i + static_cast<int64_t>(nx) * (j + static_cast<int64_t>(ny) * k);
  }
  T& operator()(int32_t i, int32_t j, int32_t k) { return data[index(i, j, k)]; }
  const T& operator()(int32_t i, int32_t j, int32_t k) const { return data[index(i, j, k)]; }
};

}  // namespace brix
