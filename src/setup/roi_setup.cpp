/*
 * Builds the run's regions of interest, a planning target (PTV) and an organ at risk (OAR), as
 * simple shapes laid on the voxel grid of the region Phantom. setupROIs reads the target from the
 * roi* globals and the organ through readRoiKey, checks both, and ORs each ROI's bit into the
 * shared ROI label array through labelRoiShape and inside. It then numbers the labelled voxels in
 * CT2PTVIdx and CT2OARIdx. Each call starts from resetRois, so running the set-up again leaves no
 * ROI, mask or row map from before.
 */
#include "setup/roi_setup.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <sstream>
#include <string>
#include <tuple>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/phantom_grid.h"
#include "core/roi_settings.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "geometry/roi.h"
#include "input/input_location.h"
#include "input/parsed_block.h"

namespace brix {

namespace {

// A voxel centre this close outside a shape's surface still counts as on it: the centres and the shape
// are computed in single precision from values such as 0.25 x i, so a centre meant to lie on the
// surface can miss it by a few float roundings of a 10 cm number (~1e-6 cm).
constexpr double kSurfaceTolerance = 1e-5;  // [cm]

// addRoi turns these IDs into bits 1 << ID: the PTV gets bit 2 and the OAR gets bit 4, so one
// label word can hold both.
constexpr int kPtvID = 1;
constexpr int kOarID = 2;

// The ROIs of the run; brix::Rois points into this store.
std::deque<Roi>& roiStore() {
  // A deque keeps references to its existing elements valid on emplace_back, so the pointers that
  // addRoi pushes into Rois stay usable as more ROIs are added.
  static std::deque<Roi> store;
  return store;
}

//! The largest planned dose or dose limit of a region of interest [Gy]: a hundred times a full course.
constexpr double kMaxPlannedDose = 10000;

[[noreturn]] void roiError(const std::string& text) {
  std::cout.flush();
  std::cerr << redcolor << text << normalcolor << "\n" << std::flush;
  haltWithError();
}

// Any nonzero status from getParam ends the run naming the key's input line; otherwise the value
// read is returned, starting from def.
template <typename T>
T readRoiKey(const char* key, const T& def) {
  T v = def;
  if (gBRIX.getParam(key, v, def, 1) != 0)
    roiError(std::string("Error: definition of parameter ") + key + " is not correct (" +
             inputLineName(keywordLine(key)) + ")");
  return v;
}

// dx, dy and dz are a voxel centre's offsets from the shape's centre. A box's p holds full side
// lengths, hence the halves; a cylinder lies along z with radius p[0] and length p[1]. For
// example, a 2 cm box side still takes dx = 1.000005.
bool inside(const RoiShape& s, double dx, double dy, double dz) {
  const double t = kSurfaceTolerance;
  switch (s.type) {
    case kRoiBox:
      return std::fabs(dx) <= 0.5 * s.p[0] + t && std::fabs(dy) <= 0.5 * s.p[1] + t && std::fabs(dz) <= 0.5 * s.p[2] + t;
    case kRoiSphere:
      return std::sqrt(dx * dx + dy * dy + dz * dz) <= double(s.p[0]) + t;
    case kRoiCylinder:
      return std::sqrt(dx * dx + dy * dy) <= double(s.p[0]) + t && std::fabs(dz) <= 0.5 * s.p[1] + t;
    default:
      return false;
  }
}

// The bit wraps at 32: ID 33 would share bit 2 with ID 1.
Roi& addRoi(const std::string& name, int id, float planned, float maxDose) {
  Roi& r = roiStore().emplace_back();
  r.name = name;
  r.ID = id;
  r.bit = 1 << (id % 32);
  r.plannedDose = planned;
  r.maxDose = maxDose;
  Rois.push_back(&r);
  return r;
}

// Row numbers of the target and organ voxels in voxel order, -1 elsewhere.
void fillRowMaps() {
  // Rows are counted in voxel order. If the PTV holds voxels 1 and 3 of five, CT2PTVIdx becomes
  // -1,0,-1,1,-1 and nptv becomes 2. A voxel in both ROIs gets a row in each map.
  CT2PTVIdx.assign(std::size_t(ROI.N), -1);
  CT2OARIdx.assign(std::size_t(ROI.N), -1);
  nptv = noar = 0;
  for (int64_t v = 0; v < ROI.N; ++v) {
    if (ROI.data[v] & ptvMask) CT2PTVIdx[std::size_t(v)] = nptv++;
    if (ROI.data[v] & oarMask) CT2OARIdx[std::size_t(v)] = noar++;
  }
}

void resetRois() {
  // Rois is cleared before the store it points into, so no dangling pointer remains in it.
  Rois.clear();
  roiStore().clear();
  ptvMask = oarMask = 0;
  nptv = noar = 0;
  CT2PTVIdx.clear();
  CT2OARIdx.clear();
}

}  // namespace

const char* roiShapeName(int type) {
  switch (type) {
    case kRoiNone: return "none";
    case kRoiBox: return "box";
    case kRoiSphere: return "sphere";
    case kRoiCylinder: return "cylinder";
    default: return "unknown";
  }
}

void checkRoiShape(const RoiShape& s, const char* prefix) {
  const std::string P(prefix);
  if (s.type < kRoiNone || s.type > kRoiCylinder) {
    roiError("Error: " + P + "Type = " + std::to_string(s.type) +
             " is not a shape: use 0 (none), 1 (box), 2 (sphere) or 3 (cylinder along z)");
  }
  // This is how many of p[0..2] the shape uses, each of which must be positive and finite. A NaN
  // fails p > 0, and type 0 checks nothing.
  const int needed = s.type == kRoiBox ? 3 : s.type == kRoiSphere ? 1 : s.type == kRoiCylinder ? 2 : 0;
  for (int i = 0; i < needed; ++i) {
    if (s.p[i] > 0 && std::isfinite(s.p[i])) continue;
    std::ostringstream m;
    m << "Error: " << P << "Type = " << s.type << " (" << roiShapeName(s.type) << ") needs " << P << "P" << i + 1
      << " > 0 [cm], got " << s.p[i] << "; "
      << (s.type == kRoiBox      ? "a box takes its side lengths along x, y and z from P1, P2 and P3"
          : s.type == kRoiSphere ? "a sphere takes its radius from P1"
                                 : "a cylinder along z takes its radius from P1 and its length from P2");
    roiError(m.str());
  }
}

// The voxel centre along an axis is (i + 0.5 - 0.5 n) * spacing from the grid centre, minus the
// shape offset. With nx = 4 and hs.x = 0.5, i = 0 gives -0.75 cm. The count includes voxels whose
// bit was already set.
long long labelRoiShape(Arr3d<int>& labels, const RoiShape& s, int bit, const vec3dRT& hs) {
  long long count = 0;
  for (int k = 0; k < labels.nz; ++k) {
    const double dz = (k + 0.5 - 0.5 * labels.nz) * double(hs.z) - s.offset[2];
    for (int j = 0; j < labels.ny; ++j) {
      const double dy = (j + 0.5 - 0.5 * labels.ny) * double(hs.y) - s.offset[1];
      for (int i = 0; i < labels.nx; ++i) {
        const double dx = (i + 0.5 - 0.5 * labels.nx) * double(hs.x) - s.offset[0];
        if (!inside(s, dx, dy, dz)) continue;
        labels.data[labels.index(i, j, k)] |= bit;
        ++count;
      }
    }
  }
  return count;
}

void setupROIs() {
  resetRois();
  // Only the optimise-only mode uses regions of interest; every other run says that it leaves the file
  // unread and goes on.
  if (lloadROI && !lOptimizeOnly) {
    std::cout.flush();
    std::cerr << orangecolor << "Warning: the region-of-interest file '" << ROIfname
              << "' (key ROIfname) is not read: this run uses no region of interest (only the optimise-only mode "
                 "does, and this program has no reader for ROI files)."
              << normalcolor << "\n"
              << std::flush;
  } else if (lloadROI) {
    roiError("Error: cannot load the region-of-interest file '" + ROIfname +
             "' (keyword ROIfname): this program has no reader for ROI files, and a plan must not be optimised "
             "against regions it did not load.\nDefine the target with roiType, roiP1..roiP3 and roiOffx..roiOffz "
             "(and an organ at risk with oarType, oarP1..oarP3, oarOffx..oarOffz and oarMaxDose) instead, and "
             "remove ROIfname.");
  }

  RoiShape target;
  target.type = roiType;
  target.p[0] = roiP1;
  target.p[1] = roiP2;
  target.p[2] = roiP3;
  target.offset[0] = roiOffx;
  target.offset[1] = roiOffy;
  target.offset[2] = roiOffz;
  RoiShape organ;
  organ.type = readRoiKey("oarType", 0);
  organ.p[0] = readRoiKey("oarP1", 0.0f);
  organ.p[1] = readRoiKey("oarP2", 0.0f);
  organ.p[2] = readRoiKey("oarP3", 0.0f);
  organ.offset[0] = readRoiKey("oarOffx", 0.0f);
  organ.offset[1] = readRoiKey("oarOffy", 0.0f);
  organ.offset[2] = readRoiKey("oarOffz", 0.0f);
  const float organLimit = readRoiKey("oarMaxDose", -1.0f);

  // With no shape asked for, the ROI array is left as it is and Rois stays empty.
  if (target.type == kRoiNone && organ.type == kRoiNone) return;
  // Only an organ shape or an old-style ROI definition counts as a request. A target type left by
  // run-mode defaults alone does not.
  const bool requested = lOldROIDefinitionFound || organ.type != kRoiNone;
  const Region* phantom = getRegion(std::string("Phantom"));
  if (phantom == nullptr) {
    // Defaults of a run mode alone (no ROI keyword in the input) ask for nothing without a phantom.
    if (!requested) return;
    roiError("Error: the regions of interest (roiType / oarType) are laid on the voxel grid of the region "
             "Phantom, and the input defines no region Phantom");
  }
  checkRoiShape(target, "roi");
  checkRoiShape(organ, "oar");
  // The default of -1, or a NaN, fails > 0, so an organ without oarMaxDose ends the run.
  if (organ.type != kRoiNone && !(organLimit > 0)) {
    roiError("Error: the organ at risk (oarType = " + std::to_string(organ.type) +
             ") needs its dose limit: oarMaxDose > 0 [Gy]");
  }
  if (target.type != kRoiNone && !(doseLevel > 0)) {
    std::ostringstream m;
    m << "Error: the planning target (roiType = " << target.type << ") needs its planned dose: doseLevel > 0 [Gy], got "
      << doseLevel;
    roiError(m.str());
  }
  // The optimiser scales the beams' single-precision doses to these levels: one beyond any treatment's
  // (1e30 Gy) overflows the fitted weights into inf and NaN.
  for (const auto& [key, value, used] : {std::tuple<const char*, double, bool>{"doseLevel", doseLevel, target.type != kRoiNone},
                                         {"oarMaxDose", organLimit, organ.type != kRoiNone}}) {
    // Only the dose of a shape in use is checked against the limit.
    if (!used || value <= kMaxPlannedDose) continue;
    std::ostringstream m;
    m << "Error: " << key << " = " << value << " Gy (" << inputLineName(keywordLine(key))
      << ") lies beyond the doses the optimiser plans for, at most " << kMaxPlannedDose
      << " Gy (treatments give tens of Gy): give the dose in Gy";
    roiError(m.str());
  }

  // The label array takes the phantom's voxel counts and is zeroed before any bit is ORed in.
  ROI.resize(phantom->nn.x, phantom->nn.y, phantom->nn.z);
  std::fill(ROI.data, ROI.data + ROI.N, 0);
  const int Vg = Verbose[kVerbosityGeometry];
  auto place = [&](const RoiShape& s, Roi& r) {
    const long long n = labelRoiShape(ROI, s, r.bit, phantom->hs);
    if (Vg >= 0) {
      std::cout << "ROI " << r.name << " (ID " << r.ID << "): " << roiShapeName(s.type) << " of sizes " << s.p[0] << ", "
                << s.p[1] << ", " << s.p[2] << " cm at " << s.offset[0] << ", " << s.offset[1] << ", " << s.offset[2]
                << " cm from the centre of the Phantom grid, " << n << " voxels\n";
    }
    if (n == 0) {
      std::cout << orangecolor << "Warning: ROI " << r.name << " holds no voxel centre of the Phantom grid"
                << normalcolor << "\n";
    }
    r.getRoiIndexRange(ROI);
  };
  if (target.type != kRoiNone) {
    // The PTV's planned dose and maximum are both doseLevel; the OAR has planned dose 0 and its
    // limit as maximum.
    Roi& r = addRoi("PTV", kPtvID, float(doseLevel), float(doseLevel));
    ptvMask |= r.bit;
    place(target, r);
  }
  if (organ.type != kRoiNone) {
    Roi& r = addRoi("OAR", kOarID, 0.0f, organLimit);
    oarMask |= r.bit;
    place(organ, r);
  }
  // This runs after both ROIs are placed, when ptvMask, oarMask and the labels are complete.
  fillRowMaps();
}

}  // namespace brix
