// Voxels<T>: a voxel grid with its node (voxel edge) coordinates along each axis; the type of the
// program-wide CT grids. It begins with the fields of Arr3d in the same order: element (i, j, k) at
// data[i + nx*(j + ny*k)], strides 1, nx, nx*ny. The grid owns its data and node vectors.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brix {

template <typename T>
struct Voxels {
  T* data = nullptr;                //!< voxel values (array new), N elements
  int64_t N = 0;                    //!< nx*ny*nz
  int32_t nx = 0, ny = 0, nz = 0;   //!< voxel counts
  int32_t stride[3] = {0, 0, 0};    //!< element steps along x, y, z: 1, nx, nx*ny
  std::vector<float> xnodes;        //!< nx+1 node coordinates along x
  std::vector<float> ynodes;        //!< ny+1 node coordinates along y
  std::vector<float> znodes;        //!< nz+1 node coordinates along z
  double dx = 0, dy = 0, dz = 0;    //!< node spacing per axis

  //! A grid of nx*ny*nz uninitialised values on the unit cube (nodes from 0 to 1 along each axis).
  Voxels(int32_t nx_, int32_t ny_, int32_t nz_) : xnodes{0.f, 1.f}, ynodes{0.f, 1.f}, znodes{0.f, 1.f} {
    resize(nx_, ny_, nz_);
  }
  Voxels(const Voxels& o) { *this = o; }
  Voxels& operator=(const Voxels& o) {
    if (this == &o) return *this;
    T* copy = new T[o.N];
    std::copy(o.data, o.data + o.N, copy);
    delete[] data;
    data = copy;
    N = o.N;
    nx = o.nx, ny = o.ny, nz = o.nz;
    std::copy(o.stride, o.stride + 3, stride);
    xnodes = o.xnodes, ynodes = o.ynodes, znodes = o.znodes;
    dx = o.dx, dy = o.dy, dz = o.dz;
    return *this;
  }
  ~Voxels() { delete[] data; }

  //! New counts: new uninitialised values; the grid keeps its extent and only its subdivision changes.
  void resize(int32_t nx_, int32_t ny_, int32_t nz_) {
    setCounts(nx_, ny_, nz_);
    delete[] data;
    data = nullptr;
    data = new T[N];
    const float x0 = xnodes.front(), x1 = xnodes.back();
    const float y0 = ynodes.front(), y1 = ynodes.back();
    const float z0 = znodes.front(), z1 = znodes.back();
    xnodes.resize(nx + 1);
    ynodes.resize(ny + 1);
    znodes.resize(nz + 1);
    layoutGrid(x0, x1, y0, y1, z0, z1);
  }

  //! Takes over the array values (array new, nx_*ny_*nz_ elements) and lays the nodes out from the minimum
  //! corner (x0, y0, z0) with voxel size (hx, hy, hz).
  void adopt(T* values, int32_t nx_, int32_t ny_, int32_t nz_, float x0, float y0, float z0, float hx, float hy,
             float hz) {
    delete[] data;
    data = values;
    setCounts(nx_, ny_, nz_);
    xnodes.resize(nx + 1);
    ynodes.resize(ny + 1);
    znodes.resize(nz + 1);
    layoutGrid(x0, x0 + hx * float(nx), y0, y0 + hy * float(ny), z0, z0 + hz * float(nz));
  }

  //! Equidistant nodes from the first to the last value along each axis (spacing in single precision).
  void layoutGrid(float x0, float x1, float y0, float y1, float z0, float z1) {
    dx = layoutAxis(xnodes, x0, x1);
    dy = layoutAxis(ynodes, y0, y1);
    dz = layoutAxis(znodes, z0, z1);
  }

 private:
  void setCounts(int32_t nx_, int32_t ny_, int32_t nz_) {
    nx = nx_, ny = ny_, nz = nz_;
    N = static_cast<int64_t>(nx) * ny * nz;
    stride[0] = 1;
    stride[1] = nx;
    stride[2] = nx * ny;
  }
  static double layoutAxis(std::vector<float>& nodes, float first, float last) {
    const size_t n = nodes.size();
    const float spacing = n > 1 ? (last - first) / static_cast<float>(n - 1) : 0.f;
    for (size_t i = 0; i < n; ++i) nodes[i] = static_cast<float>(double(first) + double(i) * double(spacing));
    return spacing;
  }
};

}  // namespace brix
