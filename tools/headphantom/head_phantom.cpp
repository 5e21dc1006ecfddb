// Analytic head phantom: see head_phantom.h for the frame, the grid and the tissue values.
//
// The anatomy is built from ellipsoids, elliptic cylinders and planes evaluated with +, -, *, / and
// comparisons only (no library transcendentals), so that the result is bit-identical wherever IEEE
// double arithmetic without contraction is used (the build sets -ffp-contract=off).
#include "head_phantom.h"
#include "core/atomic_file.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace brix {
namespace {

using namespace head_hu;

/// Axis-aligned ellipsoid: centre and semi-axes [mm].
struct Ellipsoid {
  double cx, cy, cz;
  double ax, ay, az;
};

double sq(double v) { return v * v; }

/// True when (x, y, z) lies inside `e` with every semi-axis reduced by `shrink` [mm] (negative: grown).
bool inside(const Ellipsoid& e, double x, double y, double z, double shrink = 0.0) {
  const double ax = e.ax - shrink, ay = e.ay - shrink, az = e.az - shrink;
  if (ax <= 0.0 || ay <= 0.0 || az <= 0.0) return false;
  return sq((x - e.cx) / ax) + sq((y - e.cy) / ay) + sq((z - e.cz) / az) <= 1.0;
}

/// True when (x, y) lies inside the ellipse of centre (cx, cy) and semi-axes (ax, ay) [mm].
bool insideEllipse(double x, double y, double cx, double cy, double ax, double ay) {
  if (ax <= 0.0 || ay <= 0.0) return false;
  return sq((x - cx) / ax) + sq((y - cy) / ay) <= 1.0;
}

// Outer surface of the head: cranial vault, face and jaw, nose, ears (mirrored in x) and neck.
constexpr Ellipsoid kCranium{0, 5, -20, 76, 96, 84};
constexpr Ellipsoid kFace{0, -8, 28, 60, 78, 78};
constexpr Ellipsoid kNose{0, -84, 22, 11, 16, 22};
constexpr Ellipsoid kEar{72, 20, 5, 5, 14, 22};
constexpr double kNeckTop = 30;                       // neck cylinder starts here [mm]
constexpr double kNeckCy = 25, kNeckAx = 46, kNeckAy = 46;

// Air cavities and their walls (bilateral ones mirrored in x).
constexpr Ellipsoid kNostril{5, -93, 38, 3, 7, 6};
constexpr Ellipsoid kFrontalSinus{0, -79, -26, 13, 4, 8};
constexpr Ellipsoid kMaxillarySinus{28, -44, 26, 13, 15, 14};
constexpr Ellipsoid kNasalCavity{0, -58, 24, 8, 28, 16};
constexpr Ellipsoid kSphenoidSinus{0, -18, 5, 11, 9, 7};
constexpr Ellipsoid kNasopharynx{0, -12, 30, 9, 22, 7};
constexpr Ellipsoid kMastoid{52, 32, 18, 8, 10, 10};
constexpr double kSinusWall = 2;                      // bony wall thickness around the cavities [mm]
constexpr double kAirwayTop = 30, kAirwayCy = 8, kAirwayAx = 10, kAirwayAy = 7;
constexpr double kEarCanalX = 50, kEarCanalY = 20, kEarCanalZ = 14, kEarCanalR = 3.5;

// Eyes (mirrored in x).
constexpr Ellipsoid kEyeball{32, -68, 2, 12, 12, 12};
constexpr Ellipsoid kLens{32, -78, 2, 4.5, 2, 4.5};
constexpr Ellipsoid kOrbitFat{32, -66, 2, 17, 17, 17};

// Skull base: the plane z = kBaseSlope * y bounds the cranial cavity from below; the bone below it is
// kBaseThickness thick. Petrous ridges (mirrored) lie in it.
constexpr double kBaseSlope = 0.28;
constexpr double kBaseThickness = 9;
constexpr Ellipsoid kPetrous{34, 14, 8, 18, 7, 6};

// Depths below the cranial surface [mm] of the scalp and skull layers (semi-axes of kCranium reduced).
constexpr double kScalp = 5, kOuterTable = 7, kDiploe = 10, kInnerTable = 12, kCsfLayer = 14, kCortex = 17;
constexpr double kSkin = 2;                           // skin thickness everywhere [mm]

// Brain.
constexpr Ellipsoid kLateralVentricle{12, 0, -38, 7, 32, 11};
constexpr Ellipsoid kOccipitalHorn{18, 34, -30, 5, 14, 8};
constexpr Ellipsoid kThirdVentricle{0, 6, -18, 2.5, 14, 10};
constexpr Ellipsoid kFourthVentricle{0, 50, 2, 5, 4, 6};
constexpr Ellipsoid kBrainStem{0, 42, -4, 10, 10, 16};
constexpr Ellipsoid kCerebellum{0, 58, 3, 48, 28, 17};
constexpr Ellipsoid kThalamus{10, 10, -20, 8, 14, 9};
constexpr Ellipsoid kBasalGanglia{24, -6, -24, 6, 16, 10};

// Spine: canal with cord, vertebral bodies with discs, arches and spinous processes.
constexpr double kCanalCy = 44, kCanalR = 8, kCordR = 5.5;
constexpr double kBodyCy = 26, kBodyR = 10, kSpineTop = 34, kVertebraPitch = 20, kDiscHeight = 4;
constexpr double kArchR = 12;

// Jaw: layers measured inwards from the cross-section of kFace at the same height.
constexpr double kPalateTop = 40, kTeethTop = 44, kTeethBottom = 58, kMandibleBottom = 92;

/// Semi-axes of the face ellipsoid's cross-section at height z (0 when z is outside it).
void faceSection(double z, double& sx, double& sy) {
  const double t = 1.0 - sq((z - kFace.cz) / kFace.az);
  if (t <= 0.0) {
    sx = sy = 0.0;
    return;
  }
  const double f = std::sqrt(t);
  sx = kFace.ax * f;
  sy = kFace.ay * f;
}

/// Inside the outer surface of the head moved inwards by `depth` [mm].
bool insideBody(double x, double y, double z, double depth) {
  const double ax = std::fabs(x);
  if (inside(kCranium, x, y, z, depth) || inside(kFace, x, y, z, depth) || inside(kNose, x, y, z, depth) ||
      inside(kEar, ax, y, z, depth))
    return true;
  return z >= kNeckTop && insideEllipse(x, y, 0.0, kNeckCy, kNeckAx - depth, kNeckAy - depth);
}

/// Spinal canal below the brain: cord inside, CSF around it. Returns 0 when the point is not in it.
int spinalCanal(double x, double y) {
  const double r2 = sq(x) + sq(y - kCanalCy);
  if (r2 < sq(kCordR)) return spinalCord;
  if (r2 < sq(kCanalR)) return csf;
  return 0;
}

/// Brain tissue at a point inside the cerebral CSF layer, above the skull base.
int brainTissue(double x, double ax, double y, double z, double zBase) {
  if (inside(kLateralVentricle, ax, y, z) || inside(kOccipitalHorn, ax, y, z) ||
      inside(kThirdVentricle, x, y, z) || inside(kFourthVentricle, x, y, z))
    return csf;
  if (inside(kBrainStem, x, y, z)) return brainStem;
  if (z >= zBase - 2.0) return csf;                   // CSF over the skull base
  if (inside(kCerebellum, x, y, z)) return cerebellum;
  if (inside(kThalamus, ax, y, z) || inside(kBasalGanglia, ax, y, z)) return deepGrey;
  if (!inside(kCranium, x, y, z, kCortex) || z >= zBase - 5.0) return greyMatter;
  return whiteMatter;
}

}  // namespace

int headTissueHU(double x, double y, double z) {
  const double ax = std::fabs(x);
  if (!insideBody(x, y, z, 0.0)) return air;
  // Openings to the outside cut through the skin.
  if (ax >= kEarCanalX && sq(y - kEarCanalY) + sq(z - kEarCanalZ) <= sq(kEarCanalR)) return air;
  if (inside(kNostril, ax, y, z)) return air;
  if (!insideBody(x, y, z, kSkin)) return skin;

  // Air-filled cavities.
  if (inside(kFrontalSinus, x, y, z) || inside(kMaxillarySinus, ax, y, z) || inside(kSphenoidSinus, x, y, z) ||
      inside(kNasopharynx, x, y, z))
    return air;
  if (inside(kNasalCavity, x, y, z)) return ax < 1.2 ? septum : air;
  if (z >= kAirwayTop && insideEllipse(x, y, 0.0, kAirwayCy, kAirwayAx, kAirwayAy)) return air;
  if (inside(kMastoid, ax, y, z)) return mastoidCells;
  if (inside(kFrontalSinus, x, y, z, -kSinusWall) || inside(kMaxillarySinus, ax, y, z, -kSinusWall) ||
      inside(kSphenoidSinus, x, y, z, -kSinusWall) || (y > -70.0 && inside(kNasalCavity, x, y, z, -kSinusWall)))
    return sinusWall;

  // Jaw: hard palate, teeth and mandible follow the face's cross-section.
  double sx, sy;
  faceSection(z, sx, sy);
  const double fy = kFace.cy;
  if (z >= kPalateTop && z < kTeethTop && y < -5.0 && insideEllipse(x, y, 0.0, fy, sx - 14.0, sy - 14.0))
    return palate;
  if (z >= kTeethTop && z < kTeethBottom && y < -22.0 && insideEllipse(x, y, 0.0, fy, sx - 10.0, sy - 10.0) &&
      !insideEllipse(x, y, 0.0, fy, sx - 17.0, sy - 17.0))
    return teeth;
  if (z >= kTeethBottom && z < kMandibleBottom && y < -5.0 && insideEllipse(x, y, 0.0, fy, sx - 8.0, sy - 8.0) &&
      !insideEllipse(x, y, 0.0, fy, sx - 16.0, sy - 16.0))
    return mandible;
  if (z >= 20.0 && z < 70.0 && y >= -5.0 && y < 18.0 && ax >= sx - 16.0 && ax < sx - 8.0) return mandible;

  // Eyes.
  if (inside(kLens, ax, y, z)) return lens;
  if (inside(kEyeball, ax, y, z)) return vitreous;

  // Cranium: scalp, skull, CSF and brain above the skull base.
  const double zBase = kBaseSlope * y;
  if (z < zBase + kBaseThickness) {
    if (inside(kCranium, x, y, z, kScalp)) {
      if (z >= zBase - 2.0) {
        const int canal = spinalCanal(x, y);          // the foramen magnum
        if (canal) return canal;
      }
      if (z >= zBase) return inside(kPetrous, ax, y, z) ? petrous : skullBase;
      if (!inside(kCranium, x, y, z, kOuterTable)) return corticalTable;
      if (!inside(kCranium, x, y, z, kDiploe)) return diploe;
      if (!inside(kCranium, x, y, z, kInnerTable)) return corticalTable;
      if (!inside(kCranium, x, y, z, kCsfLayer)) return csf;
      return brainTissue(x, ax, y, z, zBase);
    }
    return insideBody(x, y, z, kScalp) ? muscle : fat;
  }

  // Face and neck below the skull base.
  const int canal = spinalCanal(x, y);
  if (canal) return canal;
  if (z >= kSpineTop) {
    const double r2 = sq(x) + sq(y - kCanalCy);
    if (r2 < sq(kArchR) && y >= kCanalCy) return palate;                       // vertebral arch
    if (ax < 3.0 && y >= kCanalCy + kArchR - 4.0 && y < kCanalCy + 24.0) return palate;  // spinous process
    if (sq(x) + sq(y - kBodyCy) <= sq(kBodyR))
      return std::fmod(z - kSpineTop, kVertebraPitch) < kDiscHeight ? disc : vertebra;
  }
  if (inside(kOrbitFat, ax, y, z)) return fat;
  if (!insideBody(x, y, z, kScalp)) return fat;
  return muscle;
}

std::vector<int16_t> makeHeadPhantomVolume(const HeadPhantomGrid& grid) {
  const size_t n = size_t(grid.nx) * size_t(grid.ny) * size_t(grid.nz);
  std::vector<int16_t> hu(n);
  const double h = grid.spacing;
  // Sample points at -h/3, 0, +h/3 around each voxel centre: the centres of a 3 x 3 x 3 subdivision.
  const std::array<double, 3> sub = {-h / 3.0, 0.0, h / 3.0};
  size_t idx = 0;
  for (int k = 0; k < grid.nz; ++k) {
    const double z = grid.offset[2] + k * h;
    for (int j = 0; j < grid.ny; ++j) {
      const double y = grid.offset[1] + j * h;
      for (int i = 0; i < grid.nx; ++i, ++idx) {
        const double x = grid.offset[0] + i * h;
        long sum = 0;
        for (double dz : sub)
          for (double dy : sub)
            for (double dx : sub) sum += headTissueHU(x + dx, y + dy, z + dz);
        // Round to the nearest integer; with 27 samples a sum is never exactly halfway.
        const long q = sum >= 0 ? (sum + 13) / 27 : -((-sum + 13) / 27);
        hu[idx] = int16_t(q);
      }
    }
  }
  return hu;
}

namespace {
std::string formatNumber(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}
}  // namespace

std::string headPhantomHeader(const HeadPhantomGrid& grid) {
  std::string s;
  s += "ObjectType = Image\n";
  s += "NDims = 3\n";
  s += "BinaryData = True\n";
  s += "BinaryDataByteOrderMSB = False\n";
  s += "CompressedData = False\n";
  s += "TransformMatrix = 1 0 0 0 1 0 0 0 1\n";
  s += "Offset = " + formatNumber(grid.offset[0]) + " " + formatNumber(grid.offset[1]) + " " +
       formatNumber(grid.offset[2]) + "\n";
  s += "ElementSpacing = " + formatNumber(grid.spacing) + " " + formatNumber(grid.spacing) + " " +
       formatNumber(grid.spacing) + "\n";
  s += "DimSize = " + std::to_string(grid.nx) + " " + std::to_string(grid.ny) + " " + std::to_string(grid.nz) +
       "\n";
  s += "ElementType = MET_SHORT\n";
  s += "ElementDataFile = LOCAL\n";
  return s;
}

std::string makeHeadPhantomFile(const HeadPhantomGrid& grid) {
  return encodeHeadPhantomFile(grid, makeHeadPhantomVolume(grid));
}

std::string encodeHeadPhantomFile(const HeadPhantomGrid& grid, const std::vector<int16_t>& hu) {
  std::string file = headPhantomHeader(grid);
  const size_t head = file.size();
  file.resize(head + 2 * hu.size());
  for (size_t i = 0; i < hu.size(); ++i) {          // little-endian, whatever the host's byte order
    const uint16_t v = uint16_t(hu[i]);
    file[head + 2 * i] = char(v & 0xFFu);
    file[head + 2 * i + 1] = char(v >> 8);
  }
  return file;
}

std::string writeHeadPhantom(const std::string& path, const HeadPhantomGrid& grid) {
  if (const std::string error = writeFileWhole(path, makeHeadPhantomFile(grid)); !error.empty())
    return "cannot write the head phantom to '" + path + "': " + error;
  return {};
}

uint32_t headPhantomCrc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace brix
