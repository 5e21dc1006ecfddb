/*
 * Builds pencil beams for each field from its ROIs rather than from the field's box. In scan-grid
 * mode, each target ROI's voxel centres are projected onto the field's turned grid axes to get a
 * scanning rectangle (pbscan_*). Test rays every 0.05 cm then find the target's depth range, which
 * picks machine rows whose average FWHM sets the spot spacing. Spots are placed on a lattice
 * inside that rectangle, each spot's ray is walked through the voxel grid, and one beam per chosen
 * machine row is appended to penbeams, numbered from pbID. Debug helpers and point-file writers
 * share the same grid helpers, and sortPB orders the finished list.
 */
#include "beam/pb_skimming_old.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <vector>

#include "beam/machine.h"
#include "beam/pb_skimming.h"
#include "beam/pencil_beams.h"
#include "core/beam_settings.h"
#include "core/fatal_error.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/primary_counters.h"
#include "core/roi_settings.h"
#include "core/run_paths.h"
#include "geometry/region_manager.h"
#include "geometry/roi.h"
#include "geometry/voxel_tools.h"

namespace brix {

namespace {

constexpr double kFaceSlack = 1e-4;      // [voxels] a coordinate this close to the grid's face is on it
constexpr double kDegToRad = 0.017453292519943;
constexpr double kProbeSpacing = 0.05;   // [cm] spacing of the range pass's test rays
constexpr float kMinChord = 1e-6f;       // [cm] a chord this short still moves the walk to the next voxel

// Node coordinates of one axis; an axis with nz[a] voxels has nodes 0..nz[a], so node(a)[idx + 1]
// is a voxel's upper face.
const float* node(int axis) { return axis == 0 ? x : (axis == 1 ? y : z); }

vec3dRT add(const vec3dRT& a, const vec3dRT& b, float s) { return vec3dRT(a.x + s * b.x, a.y + s * b.y, a.z + s * b.z); }

// Grid axes of a field: its left and up axes turned by scanGridAlpha about its front axis.
void gridAxes(const Field& f, vec3dRT& e1, vec3dRT& e2) {
  // Turns the field's left and up axes by scanGridAlpha degrees within their own plane; at 90
  // degrees e1 = u and e2 = -l.
  const float a = static_cast<float>(scanGridAlpha * kDegToRad), c = std::cos(a), s = std::sin(a);
  const vec3dRT& l = f.bbox.frame.l;
  const vec3dRT& u = f.bbox.frame.u;
  e1 = vec3dRT(c * l.x + s * u.x, c * l.y + s * u.y, c * l.z + s * u.z);
  e2 = vec3dRT(c * u.x - s * l.x, c * u.y - s * l.y, c * u.z - s * l.z);
}

// Starts at the field origin moved X along e1 and Y along e2, pointing along the field's front
// axis.
Ray testRay(const Field& f, double X, double Y) {
  vec3dRT e1, e2;
  gridAxes(f, e1, e2);
  Ray r = blankRay();
  r.x = add(add(f.bbox.frame.O, e1, float(X)), e2, float(Y));
  r.v = f.bbox.frame.f;
  return r;
}

bool inGrid(int i, int j, int k) { return i >= 0 && j >= 0 && k >= 0 && i < nz[0] && j < nz[1] && k < nz[2]; }

// Walks the line from the record's voxel to the grid's end; visit(i, j, k, chord*rho, depth before).
template <typename Visit>
void walkGrid(const Ray& ray, Visit visit) {
  int idx[3] = {ray.currvxl.x, ray.currvxl.y, ray.currvxl.z};
  vec3dRT p = ray.x;
  const vec3dRT& v = ray.v;
  double depth = 0;
  while (inGrid(idx[0], idx[1], idx[2])) {
    float t = std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a) {
      // t is the step along v to the nearest face ahead on each axis; the smallest one ends this
      // voxel's chord.
      if (v[a] > 0) t = std::min(t, (node(a)[idx[a] + 1] - p[a]) / v[a]);
      if (v[a] < 0) t = std::min(t, (node(a)[idx[a]] - p[a]) / v[a]);
    }
    if (!std::isfinite(t)) return;  // no direction: nothing to walk
    // A point that rounding put just past a face would give a negative step; it counts as a zero
    // chord instead.
    t = std::max(t, 0.0f);
    const double w = double(t) * rho(idx[0], idx[1], idx[2]);
    visit(idx[0], idx[1], idx[2], w, depth);
    depth += w;
    p = add(p, v, t);
    bool moved = false;
    for (int a = 0; a < 3; ++a) {
      const float h = hs[a] > 0 ? hs[a] : 1.0f;
      // Every axis whose face is reached within kMinChord voxel sizes steps on, so crossing an
      // edge or corner advances two or three indices at once. Without hs the tolerance is
      // kMinChord cm.
      if (v[a] > 0 && node(a)[idx[a] + 1] - p[a] <= kMinChord * h) ++idx[a], moved = true;
      if (v[a] < 0 && p[a] - node(a)[idx[a]] <= kMinChord * h) --idx[a], moved = true;
    }
    if (!moved) return;  // rounding left the point inside: stop rather than loop
  }
}

// ROIskim holds ROI bits per voxel; any bit shared with the mask makes the voxel part of the
// target.
bool inTarget(int i, int j, int k, int mask) { return (ROIskim(i, j, k) & mask) != 0; }

// Works on a copy, so the caller's beam is untouched. FWHMy keeps the input's y/x width ratio,
// e.g. FWHMiso 1.0 with pbFWHMx 0.8 and pbFWHMy 1.2 gives FWHMy 1.5. The first beam after pbID is
// reset gets ID "1".
void appendBeamAtRow(PencilBeam b, int row) {
  b.T = machine.E[static_cast<std::size_t>(row)];
  b.Eidx = row;
  const double fwhm = machine.FWHMiso[static_cast<std::size_t>(row)];
  b.FWHMx = static_cast<float>(fwhm);
  b.FWHMy = (fwhm > 0 && pbFWHMx > 0) ? static_cast<float>(fwhm * pbFWHMy / pbFWHMx) : 0.0f;
  b.ID = std::to_string(++pbID);
  penbeams.push_back(b);
}

template <typename Write>
void writePointFile(const std::string& name, Write write) {
  const std::string path = joinPath(outputDir, name);
  std::ofstream out(path, std::ios::trunc);
  // Points are written with outMode 0, and the caller's mode is put back before the stream is
  // checked.
  const int mode = vec3dRT::outMode;
  vec3dRT::outMode = 0;
  write(out);
  vec3dRT::outMode = mode;
  out.close();
  if (!out) fatalError("cannot write " + path);
}

vec3dRT voxelCentre(int i, int j, int k) {
  return vec3dRT(0.5f * (x[i] + x[i + 1]), 0.5f * (y[j] + y[j + 1]), 0.5f * (z[k] + z[k + 1]));
}

}  // namespace

// Axis-aligned box over the whole voxel grid, origin at the first node, with the axes of the grid
// itself.
Box3D gridBox() {
  Box3D b{};
  b.frame.O = vec3dRT(x[0], y[0], z[0]);
  b.frame.l = vec3dRT(1, 0, 0);
  b.frame.u = vec3dRT(0, 1, 0);
  b.frame.f = vec3dRT(0, 0, 1);
  b.pivot = vec3dRT(0, 0, 0);
  b.L = vec3dRT(x[nz[0]] - x[0], y[nz[1]] - y[0], z[nz[2]] - z[0]);
  return b;
}

// Index = floor of the offset in voxel sizes, e.g. node 0 at 0, h = 0.2, coordinate 1.0 gives 5.
// Anything below kFaceSlack goes to voxel 0 and anything above nz - kFaceSlack to the last voxel,
// so the result is always a valid index.
void findEntryVoxel(Ray& ray) {
  int idx[3];
  for (int a = 0; a < 3; ++a) {
    const float h = hs[a] > 0 ? hs[a] : (node(a)[1] - node(a)[0]);
    const double r = (ray.x[a] - node(a)[0]) / h;
    int i = static_cast<int>(std::floor(r));
    if (r < kFaceSlack) i = 0;
    if (r > nz[a] - kFaceSlack) i = nz[a] - 1;
    idx[a] = i;
  }
  ray.currvxl = ui3ds{static_cast<uint16_t>(idx[0]), static_cast<uint16_t>(idx[1]), static_cast<uint16_t>(idx[2])};
}

void findEntryVoxel_debug(Ray& ray) {
  findEntryVoxel(ray);
  std::cout << "currvxl=" << ray.currvxl << "  x in [" << x[ray.currvxl.x] << "," << x[ray.currvxl.x + 1] << "]\n";
}

// True only when the line meets the grid box twice with its entry at or ahead of the start. A ray
// starting inside the grid has l1 < 0 and is rejected. On success the ray moves to the entry point
// with its voxel set.
bool enterDomain_new(Ray& ray) {
  float l1 = 0, l2 = 0;
  const int n = lineIntersectsBox3D(ray.x, ray.v, gridBox(), l1, l2);
  if (n < 2 || l1 < 0) return false;
  ray.x = add(ray.x, ray.v, l1);
  findEntryVoxel(ray);
  return true;
}

int lineIntersects3DCartVoxel_debug(const vec3dRT& P, const vec3dRT& v, const Box3D& box, float& l1, float& l2) {
  const int n = lineIntersectsBox3D(P, v, box, l1, l2);
  std::cout << "nfound l1 l2 : " << n << " " << l1 << " " << l2 << "\n";
  return n;
}

// Besides the tracing, writes bbox.txt (both z faces as closed five-point loops, then the four
// vertical edges) and line.txt (start, entry and exit points). It accepts a single intersection
// and leaves outMode at 3.
bool enterDomain_new_debug(Ray& ray) {
  const Box3D box = gridBox();
  const vec3dRT lo = box.frame.O, size = box.L;
  std::cout << "ray " << ray.x << " " << ray.v << "\nAmin " << lo << "  " << vec3dRT(lo.x + size.x, lo.y + size.y, lo.z + size.z)
            << "\n";
  float l1 = 0, l2 = 0;
  const int n = lineIntersects3DCartVoxel_debug(ray.x, ray.v, box, l1, l2);
  writePointFile("bbox.txt", [&](std::ostream& out) {
    out << "# sp 'bbox.txt' w lp\n";
    const vec3dRT c[8] = {lo,
                          vec3dRT(lo.x + size.x, lo.y, lo.z),
                          vec3dRT(lo.x + size.x, lo.y + size.y, lo.z),
                          vec3dRT(lo.x, lo.y + size.y, lo.z),
                          vec3dRT(lo.x, lo.y, lo.z + size.z),
                          vec3dRT(lo.x + size.x, lo.y, lo.z + size.z),
                          vec3dRT(lo.x + size.x, lo.y + size.y, lo.z + size.z),
                          vec3dRT(lo.x, lo.y + size.y, lo.z + size.z)};
    for (int face = 0; face < 2; ++face) {
      for (int k = 0; k < 5; ++k) out << c[face * 4 + k % 4] << "\n";
      out << "\n";
    }
    for (int k = 0; k < 4; ++k) out << c[k] << "\n" << c[k + 4] << "\n\n";
  });
  writePointFile("line.txt", [&](std::ostream& out) {
    out << ray.x << "\n" << add(ray.x, ray.v, l1) << "\n" << add(ray.x, ray.v, l2) << "\n";
  });
  vec3dRT::outMode = 3;
  if (n == 0 || l1 < 0) return false;
  ray.x = add(ray.x, ray.v, l1);
  findEntryVoxel_debug(ray);
  return true;
}

// Bounds are inclusive, and a NaN coordinate fails them. Unlike enterDomain_new, it does not move
// the ray.
bool isInsideDomain(Ray& ray) {
  for (int a = 0; a < 3; ++a)
    if (!(ray.x[a] >= node(a)[0] && ray.x[a] <= node(a)[nz[a]])) return false;
  findEntryVoxel(ray);
  return true;
}

// Widens minDepth and maxDepth over the mid-voxel depths of the target voxels, so the caller seeds
// them and can pool many rays.
void tracePB_minmaxRange(Ray& ray, double& minDepth, double& maxDepth, int mask) {
  walkGrid(ray, [&](int i, int j, int k, double w, double before) {
    if (!inTarget(i, j, k, mask)) return;
    const double d = before + 0.5 * w;
    minDepth = std::min(minDepth, d);
    maxDepth = std::max(maxDepth, d);
  });
}

// Rows are collected in the order their depths are first met, each only once, and beams are
// appended after the walk. With one machine row, a voxel picks it only when its Bragg peak lies
// within that voxel's chord of the mid-depth. npblinepb counts the target voxels visited.
void tracePB(const PencilBeam& pb, Ray& ray, int mask) {
  std::vector<int> rows;
  walkGrid(ray, [&](int i, int j, int k, double w, double before) {
    if (!inTarget(i, j, k, mask)) return;
    ++npblinepb;
    const double d = before + 0.5 * w;
    int row = -1;
    if (machine.size() >= 2) row = machine.getNearestBPidx(d);
    if (machine.size() == 1 && std::fabs(machine.BP[0] - d) < w) row = 0;
    if (row >= 0 && std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  });
  for (int row : rows) appendBeamAtRow(pb, row);
}

// Pads the projected extent by one voxel and clips it to the scan grid's size, e.g. X in [-2, 3]
// with hs[0] = 0.2 and scanGridLx = 5 gives [-2.2, 2.5].
void getScanningRectangle(int ifield, int mask) {
  const Field& f = regManager.fields[static_cast<std::size_t>(ifield)];
  vec3dRT e1, e2;
  gridAxes(f, e1, e2);
  float xmin = std::numeric_limits<float>::infinity(), xmax = -xmin, ymin = xmin, ymax = -xmin;
  for (int k = 0; k < nz[2]; ++k)
    for (int j = 0; j < nz[1]; ++j)
      for (int i = 0; i < nz[0]; ++i) {
        if (!inTarget(i, j, k, mask)) continue;
        const vec3dRT c = voxelCentre(i, j, k);
        const vec3dRT d(c.x - f.bbox.frame.O.x, c.y - f.bbox.frame.O.y, c.z - f.bbox.frame.O.z);
        const float X = dot(d, e1), Y = dot(d, e2);
        xmin = std::min(xmin, X), xmax = std::max(xmax, X), ymin = std::min(ymin, Y), ymax = std::max(ymax, Y);
      }
  // The extents stay ±infinity when no voxel matched, and the comparison fails only then.
  if (!(xmin <= xmax)) xmin = xmax = ymin = ymax = 0;  // no target voxel: a window of one point
  pbscan_xmin = std::max(xmin - hs[0], static_cast<float>(-scanGridLx / 2));
  pbscan_xmax = std::min(xmax + hs[0], static_cast<float>(scanGridLx / 2));
  pbscan_ymin = std::max(ymin - hs[1], static_cast<float>(-scanGridLy / 2));
  pbscan_ymax = std::min(ymax + hs[1], static_cast<float>(scanGridLy / 2));
  std::cout << "\tscanning rectangle " << pbscan_xmin << "," << pbscan_xmax << "," << pbscan_ymin << "," << pbscan_ymax
            << "\n";
}

// pbID restarts at 0, so IDs run from 1 over all fields. The machine must have rows, because
// energies are always taken from it.
void pbskimming_old() {
  auto& fields = regManager.fields;
  std::cout << "==> PB skimming\nNumber of fields: " << fields.size() << "\n\n";
  pbID = 0;
  if (machine.size() == 0) skimError("Error: the ROI-driven skimmer needs a machine energy table; it has no rows");
  for (std::size_t fi = 0; fi < fields.size(); ++fi) {
    const Field& field = fields[fi];
    std::printf("Field: %s\n", field.ID.c_str());
    std::fflush(stdout);
    const PencilBeam& master = masterOf(field, "In pbskimming-mode a pbmaster must be defined for each field");
    for (std::size_t ir = 0; ir < Rois.size(); ++ir) {
      const int bit = Rois[ir]->bit;
      double dx = 1, dy = 1;
      if (lScanGrid) {
        // In scan-grid mode only ROIs with a bit in ptvMask get spots.
        if ((bit & ptvMask) == 0) continue;
        std::printf("\tRoi %2d:\n", static_cast<int>(ir) + 1);
        std::fflush(stdout);
        getScanningRectangle(static_cast<int>(fi), bit);
        // The probe lattice starts half a probe spacing below the window and runs to just past its
        // upper edge.
        pbscan_xmin -= 0.5f * kProbeSpacing;
        pbscan_ymin -= 0.5f * kProbeSpacing;
        double dmin = 1e10, dmax = 0;
        for (long ix = 0; pbscan_xmin + ix * kProbeSpacing <= pbscan_xmax + pbdx / 100; ++ix)
          for (long iy = 0; pbscan_ymin + iy * kProbeSpacing <= pbscan_ymax + pbdy / 100; ++iy) {
            Ray r = testRay(field, pbscan_xmin + ix * kProbeSpacing, pbscan_ymin + iy * kProbeSpacing);
            if (enterDomain_new(r)) tracePB_minmaxRange(r, dmin, dmax, bit);
          }
        std::cout << "\tROI range min,max = " << dmin << "," << dmax << " cm\n"
                  << "Machine range (BP position) min,max = " << machine.BP.front() << "," << machine.BP.back() << " cm\n";
        // A negative index is replaced by the first row for the near end and by the last row for
        // the far end. If no probe met the target, dmin is still 1e10 and dmax 0.
        int imin = machine.getNearestBPidx(dmin), imax = machine.getNearestBPidx(dmax);
        if (imin < 0) imin = 0;
        if (imax < 0) imax = machine.size() - 1;
        const auto ui = [](int i) { return static_cast<std::size_t>(i); };
        std::cout << "Machine Energy numbers = " << imin << "," << imax << "\nEnergy range = " << machine.E[ui(imin)] << ","
                  << machine.E[ui(imax)] << " MeV/u\nFWHM min,max = " << machine.FWHMiso[ui(imin)] << ","
                  << machine.FWHMiso[ui(imax)] << "\n";
        const double avg = 0.5 * (machine.FWHMiso[ui(imin)] + machine.FWHMiso[ui(imax)]);
        std::cout << "average FWHMiso = " << avg << " cm\n";
        // A positive setting is a multiple of the average FWHM, e.g. 0.5 × 0.8 cm = 0.4 cm, and a
        // negative one is an absolute spacing in cm. A setting of zero halts at the next check.
        dx = scanGridDx > 0 ? scanGridDx * avg : -scanGridDx;
        dy = scanGridDy > 0 ? scanGridDy * avg : -scanGridDy;
        std::cout << "Scanning grid spacing dx=dy (cm) :" << dx << "\n";
        if (!(dx > 0) || !(dy > 0)) skimError("Error: scanning grid spacing is not a positive number for " + field.ID);
        // Snaps the window outward to multiples of the spacing, so every ROI's spots share one
        // lattice anchored at the field origin, e.g. -1.13 with dx = 0.4 becomes -1.2.
        pbscan_xmin = static_cast<float>(std::floor(pbscan_xmin / dx) * dx);
        pbscan_xmax = static_cast<float>(std::ceil(pbscan_xmax / dx) * dx);
        pbscan_ymin = static_cast<float>(std::floor(pbscan_ymin / dy) * dy);
        pbscan_ymax = static_cast<float>(std::ceil(pbscan_ymax / dy) * dy);
        std::cout << "\tscanning rectangle " << pbscan_xmin << "," << pbscan_xmax << "," << pbscan_ymin << ","
                  << pbscan_ymax << "\n";
      } else {
        // dx = dy = 1 with a zero window gives nx = ny = 0, one beam at the field origin using the
        // first ROI's bit.
        if (ir > 0) break;  // one centroid beam per field, from the first ROI
        std::cout << "Using one Pencil Beam for Field (centroid PB)\n";
        pbscan_xmin = pbscan_xmax = pbscan_ymin = pbscan_ymax = 0;
      }
      // Placement: spots from integer grid indices (no drift of a summed spacing).
      npblinepb = 0;
      // Interval counts, with a small allowance so that an exact multiple is not lost to rounding:
      // (1.2 - (-1.2)) / 0.4 = 6 gives spots 0 to 6.
      const long nx = static_cast<long>(std::floor((pbscan_xmax - pbscan_xmin) / dx + 1e-6));
      const long ny = static_cast<long>(std::floor((pbscan_ymax - pbscan_ymin) / dy + 1e-6));
      for (long ix = 0; ix <= nx; ++ix)
        for (long iy = 0; iy <= ny; ++iy) {
          const float X = static_cast<float>(pbscan_xmin + ix * dx), Y = static_cast<float>(pbscan_ymin + iy * dy);
          Ray r = testRay(field, X, Y);
          // Spots whose ray does not enter the grid ahead of the field origin get no beams.
          if (!enterDomain_new(r)) continue;
          const PencilBeam b = spotBeam(master, static_cast<int>(fi), X, Y);
          if (lPBRoiSelect) {
            tracePB(b, r, bit);  // only the energies whose Bragg peak lies in the target on this line
          } else {
            // Without ROI selection, each spot gets one beam for every machine row.
            for (int k = 0; k < machine.size(); ++k) appendBeamAtRow(b, k);
          }
        }
    }
  }
  std::cout << "Num of PB to trace: " << penbeams.size() << "\n<== PB skimming\n";
}

// Projects each voxel with a positive ROIskim onto the field's unturned l and u axes, one
// PTVShadowNN.txt per field.
void castPTVShadow() {
  const auto& fields = regManager.fields;
  for (std::size_t j = 0; j < fields.size(); ++j) {
    char name[32];
    std::snprintf(name, sizeof name, "PTVShadow%02d.txt", static_cast<int>(j));
    const FoR_s& F = fields[j].bbox.frame;
    writePointFile(name, [&](std::ostream& out) {
      for (int k = 0; k < nz[2]; ++k)
        for (int jj = 0; jj < nz[1]; ++jj)
          for (int i = 0; i < nz[0]; ++i) {
            if (ROIskim(i, jj, k) <= 0) continue;
            const vec3dRT c = voxelCentre(i, jj, k);
            const vec3dRT d(c.x - F.O.x, c.y - F.O.y, c.z - F.O.z);
            out << dot(d, F.l) << " " << dot(d, F.u) << "\n";
          }
    });
  }
}

// For each beam of field j, writes P and the dot products of P itself with the field's l and u
// axes.
void writeControlPoints() {
  const auto& fields = regManager.fields;
  for (std::size_t j = 0; j < fields.size(); ++j) {
    char name[32];
    std::snprintf(name, sizeof name, "ControlPoints%02d.txt", static_cast<int>(j));
    const FoR_s& F = fields[j].bbox.frame;
    writePointFile(name, [&](std::ostream& out) {
      for (const PencilBeam& b : penbeams) {
        if (b.ifield != static_cast<int>(j)) continue;
        out << b.P.x << " " << b.P.y << " " << b.P.z << " " << dot(b.P, F.l) << " " << dot(b.P, F.u) << "\n";
      }
    });
  }
}

bool comparePBreverseEnIdx(const PencilBeam& a, const PencilBeam& b) { return a.Eidx > b.Eidx; }

// Highest energy index first; the stable sort keeps each energy's beams in the order they were
// appended.
void sortPB() { std::stable_sort(penbeams.begin(), penbeams.end(), comparePBreverseEnIdx); }

}  // namespace brix
