/*
 * Changes the voxel spacing of the loaded phantom grid to a requested one and rebuilds the voxel
 * edge coordinates. resampledGrid rounds each axis to a whole number of voxels and recomputes the
 * spacing so that the phantom's extent is kept. resampleArrays then resamples CTHU and rho, sets
 * the ROI bits on the new grid by counting sub-point hits, resizes each global voxel array to the
 * new size and fills it. layoutGrid writes the new edges and centre from xmin/ymin/zmin and hs.
 * The globals nz and hs and the edge arrays change together, and layoutGrid runs only after the
 * edge arrays are reallocated to the new size.
 */
#include "setup/array_resampling.h"

#include <cmath>
#include <iostream>
#include <vector>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/phantom_ct.h"
#include "core/phantom_grid.h"
#include "core/resample_array.h"
#include "core/voxel_size_range.h"
#include "geometry/roi.h"
#include "input/input_location.h"

namespace brix {

namespace {

constexpr int kSubdivision = 4;  // sub-points per axis of the grid resampling

template <typename T>
void reallocZeroed(Arr3d<T>& a, const int n[3]) {
  a.resize(n[0], n[1], n[2]);
  for (int64_t i = 0; i < a.N; ++i) a.data[i] = T(0);
}

void printEdges(const char* label, const float* e, int n) {
  std::cout << label;
  auto item = [&](int i) { std::cout << e[i]; };
  // Up to 10 voxels prints all n+1 edges; beyond that it prints the first five and the last six,
  // so n = 20 prints edges 0–4, "...", then 15–20.
  if (n <= 10) {
    for (int i = 0; i <= n; ++i) {
      item(i);
      if (i < n) std::cout << ", ";
    }
  } else {
    for (int i = 0; i <= 3; ++i) {
      item(i);
      std::cout << ", ";
    }
    item(4);
    std::cout << "..., ";
    for (int i = n - 5; i <= n - 1; ++i) {
      item(i);
      std::cout << ", ";
    }
    item(n);
  }
  std::cout << "]\n";
}

}  // namespace

void resampledGrid(const int n[3], const float h[3], const float r[3], int N[3], float rNew[3]) {
  for (int a = 0; a < 3; ++a) {
    // N is the rounded count of new voxels over the same extent; for example, 100 voxels of 0.2 cm
    // at a requested 0.3 cm give 66.67, so N = 67 and the spacing becomes 20/67 ≈ 0.2985 cm.
    const float f = float(n[a]) * h[a] / r[a];
    N[a] = static_cast<int>(std::lround(f));
    // A spacing that is zero, negative or NaN, or one so large that no voxel remains, halts the
    // run.
    if (!(r[a] > 0) || N[a] < 1) {
      std::cerr << redcolor << "Error: the requested voxel spacing " << r[a]
                << " cm leaves no voxel along an axis of the phantom grid" << normalcolor << "\n"
                << std::flush;
      haltWithError();
    }
    rNew[a] = h[a] * float(n[a]) / float(N[a]);
    // The recomputed spacing, not the requested one, must lie in the allowed range; the message
    // names the keyword's input line when it has one.
    if (!voxelSizeInRange(rNew[a])) {
      static const char* const key[3] = {"voxelDx", "voxelDy", "voxelDz"};
      std::cerr << redcolor << "Error: the requested voxel spacing " << key[a] << " = " << r[a] << " cm"
                << (keywordLine(key[a]) > 0 ? " (" + inputLineName(keywordLine(key[a])) + ")" : std::string())
                << " gives resampled voxels of " << rNew[a] << " cm: " << voxelSizeRule() << normalcolor
                << "\n"
                << std::flush;
      haltWithError();
    }
  }
}

void layoutGrid() {
  std::cout << "Voxel dimensions hx,hy,hz (cm) = " << hs[0] << "," << hs[1] << "," << hs[2] << "\n\n";
  const float lo[3] = {xmin, ymin, zmin};
  float* edges[3] = {x, y, z};
  for (int a = 0; a < 3; ++a)
    for (int i = 0; i <= nz[a]; ++i) edges[a][i] = lo[a] + float(i) * hs[a];
  for (int a = 0; a < 3; ++a) xc[a] = (edges[a][0] + edges[a][nz[a]]) / 2;
  printEdges("x=[", x, nz[0]);
  printEdges("y=[", y, nz[1]);
  printEdges("z=[", z, nz[2]);
  std::cout << "\n";
}

void resampleArrays() {
  const int mode = vec3dRT::outMode;
  std::cout << "Resampling:\n\toriginal spacing\t\t  " << vec3dRT(hs[0], hs[1], hs[2])
            << "\n\trequested new spacing\t  " << vec3dRT(hs_resample[0], hs_resample[1], hs_resample[2]) << "\n";
  const int nOld[3] = {nz[0], nz[1], nz[2]};
  int N[3];
  float rNew[3];
  resampledGrid(nOld, hs, hs_resample, N, rNew);
  // The requested spacing is replaced by the spacing actually reached.
  for (int a = 0; a < 3; ++a) hs_resample[a] = rNew[a];
  std::cout << "\trecalculated new spacing " << vec3dRT(rNew[0], rNew[1], rNew[2]) << "\n";
  (void)mode;

  const i3d oldDims{nOld[0], nOld[1], nOld[2]}, newDims{N[0], N[1], N[2]};
  const int64_t Nold = int64_t(nOld[0]) * nOld[1] * nOld[2];
  const int64_t Nnew = int64_t(N[0]) * N[1] * N[2];

  std::vector<float> ctOld(static_cast<std::size_t>(Nold)), ctNew(static_cast<std::size_t>(Nnew));
  // Copies at most the smaller of the old grid size and CTHU's element count; any remaining
  // entries stay 0.
  for (int64_t i = 0; i < Nold && i < CTHU.N; ++i) ctOld[static_cast<std::size_t>(i)] = CTHU.data[i];
  std::cout << "\tresampling CTHU\n";
  resampleArray_f32(ctOld.data(), oldDims, ctNew.data(), newDims, kSubdivision);

  std::vector<float> rhoNew(static_cast<std::size_t>(Nnew), 0.f);
  std::cout << "\tresampling rho\n";
  // rho is resampled only when its size matches the old grid; otherwise every new density stays
  // zero.
  if (rho.data && rho.N == Nold) resampleArray_f32(rho.data, oldDims, rhoNew.data(), newDims, kSubdivision);

  std::cout << "\tresampling ROI mask\n";
  std::vector<int> roiNew(static_cast<std::size_t>(Nnew), 0);
  // ratio converts a new voxel index into old-index units along each axis.
  const float ratio[3] = {float(nOld[0]) / float(N[0]), float(nOld[1]) / float(N[1]), float(nOld[2]) / float(N[2])};
  const float offs[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  const bool haveROI = ROI.data && ROI.N == Nold;
  for (Roi* roi : Rois) {
    std::cout << "Roi: " << roi->name << " " << roi->ID << " " << roi->bit << "\n";
    // Without an ROI array of the old grid's size, the ROIs are still listed but every new mask
    // stays empty.
    if (!haveROI) continue;
    for (int k = 0; k < N[2]; ++k)
      for (int j = 0; j < N[1]; ++j)
        for (int i = 0; i < N[0]; ++i) {
          int count = 0;
          for (float dz : offs)
            for (float dy : offs)
              for (float dx : offs) {
                // Each new voxel is probed at 4×4×4 = 64 quarter-voxel points, each mapped down to
                // the old voxel that holds it; with ratio 1.5, i = 2 and dx = 0.125 give
                // (2.125·1.5) = 3.19, which is old index 3.
                const int io = static_cast<int>((float(i) + dx) * ratio[0]);
                const int jo = static_cast<int>((float(j) + dy) * ratio[1]);
                const int ko = static_cast<int>((float(k) + dz) * ratio[2]);
                if (ROI.data[io + int64_t(nOld[0]) * (jo + int64_t(nOld[1]) * ko)] & roi->bit) ++count;
              }
          // A ROI bit is set when at least 32 of the 64 probes carry it; the bits of different
          // ROIs are OR-ed into the same voxel.
          if (count >= 32) roiNew[static_cast<std::size_t>(i + int64_t(N[0]) * (j + int64_t(N[1]) * k))] |= roi->bit;
        }
  }

  // The grid size and spacing globals take the new values before the arrays are resized.
  for (int a = 0; a < 3; ++a) {
    hs[a] = rNew[a];
    nz[a] = N[a];
  }
  std::cout << "==> realloc\ndims (NX,NY,NZ) = (" << N[0] << "," << N[1] << "," << N[2] << ")\n";
  // rho, CTHU and ROI are only resized because every element is overwritten below; the deposit and
  // dose arrays start at zero.
  rho.resize(N[0], N[1], N[2]);
  reallocZeroed(Edep, N);
  CTHU.resize(N[0], N[1], N[2]);
  ROI.resize(N[0], N[1], N[2]);
  reallocZeroed(Dose, N);
  reallocZeroed(dosePB, N);
  reallocZeroed(OptiDose, N);
  // The edge arrays are reallocated to N+1 entries each, which layoutGrid then fills.
  delete[] x;
  delete[] y;
  delete[] z;
  x = new float[static_cast<std::size_t>(N[0]) + 1];
  y = new float[static_cast<std::size_t>(N[1]) + 1];
  z = new float[static_cast<std::size_t>(N[2]) + 1];
  std::cout << "<== realloc\n\n";
  for (int64_t i = 0; i < Nnew; ++i) {
    // CT values are truncated toward zero into short, so -999.7 becomes -999.
    CTHU.data[i] = static_cast<short>(std::trunc(ctNew[static_cast<std::size_t>(i)]));
    rho.data[i] = rhoNew[static_cast<std::size_t>(i)];
    ROI.data[i] = roiNew[static_cast<std::size_t>(i)];
  }
  // Each ROI recomputes its index range from the new mask.
  for (Roi* roi : Rois) roi->getRoiIndexRange(ROI);
  layoutGrid();
}

}  // namespace brix
