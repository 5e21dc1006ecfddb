// Spot-grid skimming (pbskimming), one central beam per field (centroidPB) and the plan file
// (savePencilBeams).
//
// Spots lie on integer multiples of the spacing in the field frame (x along the field's left axis, y along
// its up axis, z along its front), inside the window of scanGridLx x scanGridLy centred on the field's
// origin and cut to the field's box less the spot margin (strictly inside it: a spot of no width on a face
// starts its primaries on the face). A negative spacing is a multiple of the master's FWHM.
#include "beam/pb_skimming.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "beam/delivery_manager.h"
#include "beam/pencil_beams.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/memory_budget.h"
#include "core/primary_counters.h"
#include "core/verbosity.h"
#include "core/version.h"
#include "geometry/region_manager.h"
#include "input/input_location.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "materials/particle_table.h"

namespace brix {

int pbID = 0;
float pbscan_xmin = 0;
float pbscan_xmax = 0;
float pbscan_ymin = 0;
float pbscan_ymax = 0;

namespace {

bool verbose5() { return Verbose[kVerbositySource] >= 5; }

const char* const kMasterHint = "A pbmaster must be defined for each field";

// Appends a copy of the master as beam number `number` of field ifield at (x, y, 0).
void appendBeam(const PencilBeam& master, int ifield, float x, float y, int number) {
  PencilBeam pb = spotBeam(master, ifield, x, y);
  pb.ID = std::to_string(number);
  // The tag the beam's line of the plan file gives when it is read back (field number x 1000000 + beam
  // number), so that reports tell the spots of one field apart.
  const long tag = static_cast<long>(master.pbtag) + number;
  if (tag >= std::numeric_limits<int32_t>::min() && tag <= std::numeric_limits<int32_t>::max())
    pb.pbtag = static_cast<int32_t>(tag);
  penbeams.push_back(pb);
  penbeams.back().pbline = static_cast<int>(penbeams.size());
}

// Standard deviations of the transverse shapes: a uniform width w has w / sqrt(12); a uniform disc of
// diameter w has w / 4 along each axis; FWHM / 2.35482 for a Gaussian.
constexpr double kUniformSigmaPerWidth = 0.28867513459481287;
constexpr double kDiscSigmaPerDiameter = 0.25;
constexpr double kGaussSigmaPerFWHM = 1 / 2.35482;

// Sigma of a sigma-squared axis where the primaries start: sigma^2(s) = a + b s + c s^2 at s = -D_ISO
// (the start plane z = 0 lies D_ISO before the isocentre), for the model's three forms alike.
double sigmaSquaredAtStart(double D, double a, double b, double c) {
  const double s = -D;
  return std::sqrt(std::max(0.0, a + b * s + c * s * s));
}

// Scale of a reference-plane offset at the start plane (z = 0) for a virtual source at a on the axis and
// the reference plane at D: the ray from the source through the sampled point.
double divergenceScale(double D, double a) { return D == a ? 1.0 : std::fabs(a / (D - a)); }

// Index range of the grid points k * d with lo <= k d <= hi (the window: both ends taken), or with
// lo < k d < hi (the field's box less the margin: a spot on the cut is not taken).
double firstIndex(double lo, double d, bool strict) { return strict ? std::floor(lo / d) + 1 : std::ceil(lo / d); }
double lastIndex(double hi, double d, bool strict) { return strict ? std::ceil(hi / d) - 1 : std::floor(hi / d); }

// The spots of one axis: window of full width L centred on the origin, box from boxLo to boxHi, margin m.
// Indices are held as doubles (whole numbers): a spacing far below the box's extent gives indices beyond
// any integer type, and the grid is refused on its count before any index is converted.
struct AxisCut {
  double first = 0, last = -1;            //!< grid indices taken
  double plainFirst = 0, plainLast = -1;  //!< the window cut to the bare box (both ends taken)
  double innerFirst = 0, innerLast = -1;  //!< those of the bare cut that lie off the box's faces
  static double span(double a, double b) { return std::max(0.0, b - a + 1); }
  double count() const { return span(first, last); }
  double plainCount() const { return span(plainFirst, plainLast); }
  double innerCount() const { return span(innerFirst, innerLast); }
};

// An index range [a, b]; empty when it is not a pair of finite numbers in order. The box bounds both
// ends, so a finite range stays within the box's extent over the spacing.
void setRange(double a, double b, double& first, double& last) {
  if (!(std::isfinite(a) && std::isfinite(b) && a <= b)) {
    first = 0;
    last = -1;
    return;
  }
  first = a;
  last = b;
}

// A point this close to a face of the box lies on it (the box's extents are single-precision numbers).
double onFaceTolerance(double lo, double hi) { return 1e-6 * (1 + std::max(std::fabs(lo), std::fabs(hi))); }

AxisCut cutAxis(double L, double boxLo, double boxHi, double m, double d) {
  AxisCut c;
  const double tol = onFaceTolerance(boxLo, boxHi);
  setRange(std::max(firstIndex(-L / 2, d, false), firstIndex(boxLo + m + tol, d, true)),
           std::min(lastIndex(L / 2, d, false), lastIndex(boxHi - m - tol, d, true)), c.first, c.last);
  setRange(std::max(firstIndex(-L / 2, d, false), firstIndex(boxLo, d, false)),
           std::min(lastIndex(L / 2, d, false), lastIndex(boxHi, d, false)), c.plainFirst, c.plainLast);
  setRange(std::max(firstIndex(-L / 2, d, false), firstIndex(boxLo + tol, d, true)),
           std::min(lastIndex(L / 2, d, false), lastIndex(boxHi - tol, d, true)), c.innerFirst, c.innerLast);
  return c;
}

// Spots of the bare cut that lie on a face of the box: all but those off the faces along both axes.
double spotsOnFaces(const AxisCut& x, const AxisCut& y) {
  return x.plainCount() * y.plainCount() - x.innerCount() * y.innerCount();
}

template <typename T>
std::string shortestNumber(T v, int maxDigits) {
  std::string text;
  for (int digits = 6; digits <= maxDigits; ++digits) {
    std::ostringstream s;
    s.precision(digits);
    s << v;
    text = s.str();
    const T back = static_cast<T>(std::strtod(text.c_str(), nullptr));
    if (back == v || std::isnan(v)) break;
  }
  return text;
}

// The window a field's grid uses and what the bare cut to the box would have done, one line per field
// (source verbosity 1 and above: a quiet run's section line stays one line).
void reportWindow(const Field& field, const AxisCut& x, const AxisCut& y, double margin, double onFaces, double plain) {
  if (Verbose[kVerbositySource] < 1) return;
  // Counts as whole numbers (the bare cut's may be beyond any the run could lay).
  auto whole = [](double n) {
    std::ostringstream t;
    if (n < 9e18)
      t << static_cast<long long>(n);
    else
      t << n;
    return t.str();
  };
  std::ostringstream line;
  line << "Spot grid of field " << field.ID << ": ";
  if (x.count() > 0 && y.count() > 0) {
    line << "x " << x.first * pbdx << " .. " << x.last * pbdx << " cm, y " << y.first * pbdy << " .. "
         << y.last * pbdy << " cm, " << whole(x.count()) << " x " << whole(y.count()) << " = "
         << whole(x.count() * y.count()) << " spots";
  } else {
    line << "no spot";
  }
  line << " (window " << scanGridLx << " x " << scanGridLy << " cm cut to the field's box of " << field.bbox.L.x
       << " x " << field.bbox.L.y << " cm less " << margin << " cm, " << kSpotMarginSigmas
       << " standard deviations of the spot where its primaries start); the bare cut to the box would have laid "
       << whole(plain) << " spots, " << whole(onFaces) << " of them on the box's faces\n";
  std::cout << line.str() << std::flush;
}

}  // namespace

std::string planNumber(double v) { return shortestNumber(v, 17); }
std::string planNumber(float v) { return shortestNumber(v, 9); }

void skimError(const std::string& text) {
  std::cout.flush();
  std::cerr << redcolor << text << normalcolor << "\n";
  std::cerr.flush();
  haltWithError();
}

const PencilBeam& masterOf(const Field& field, const std::string& hint) {
  const PencilBeam* found = nullptr;
  for (const PencilBeam& m : pbmasters)
    if (m.fieldID == field.ID) found = &m;
  if (found == nullptr) skimError("Error: pbmaster not found for field ID = " + field.ID + "\n" + hint);
  return *found;
}

double spotStartSigma(const PencilBeam& b) {
  double sx = 0, sy = 0;
  bool diverges = true;  // the kinds without a direction rule of their own follow the virtual sources
  switch (b.Xsec) {
    case XsecBox:
    case XsecUpArrow:  // both lie within the FWHMx x FWHMy rectangle: the box's spread bounds theirs
    case XsecBrix:
    case XsecKep:
      sx = kUniformSigmaPerWidth * b.FWHMx;
      sy = kUniformSigmaPerWidth * b.FWHMy;
      break;
    case XsecDisc:
      sx = kDiscSigmaPerDiameter * b.FWHMx;
      sy = kDiscSigmaPerDiameter * b.FWHMy;
      break;
    case XsecGauss:
      sx = kGaussSigmaPerFWHM * b.FWHMx;
      sy = kGaussSigmaPerFWHM * b.FWHMy;
      break;
    case XsecDoubleGauss: {
      // Every component that draws primaries; the weights are normalised (weight1 is the first's share).
      const bool first = b.weight1 > 0, second = b.weight1 < 1;
      if (first) sx = std::max<double>(b.sigma1X, 0), sy = std::max<double>(b.sigma1Y, 0);
      if (second) sx = std::max<double>(sx, b.sigma2X), sy = std::max<double>(sy, b.sigma2Y);
      break;
    }
    case XsecEmittance: {
      float ex, exp_, ey, eyp;
      b.emittanceBeamParameters(0, ex, exp_, ey, eyp);
      sx = ex;
      sy = ey;
      diverges = false;
      break;
    }
    case XsecSigmaSquared: {
      // The coefficients as read: the X set, and the Y set when given (else the X set).
      const std::vector<float>& m = b.sigmaSqrModel;
      if (m.size() >= 4) {
        sx = sigmaSquaredAtStart(m[0], m[1], m[2], m[3]);
        const bool ownY = m.size() >= 7 && (b.sigmaSqrGiven.size() < 7 || b.sigmaSqrGiven[4] ||
                                            b.sigmaSqrGiven[5] || b.sigmaSqrGiven[6]);
        sy = ownY ? sigmaSquaredAtStart(m[0], m[4], m[5], m[6]) : sx;
      }
      diverges = false;
      break;
    }
    default:  // pin, point source (all start on the axis) and codes without a shape
      return 0;
  }
  if (diverges) {
    sx *= divergenceScale(b.refPlaneDistance, b.VSDx);
    sy *= divergenceScale(b.refPlaneDistance, b.VSDy);
  }
  const double s = std::max(sx, sy);
  return std::isfinite(s) ? s : 0;
}

PencilBeam spotBeam(const PencilBeam& master, int ifield, float x, float y) {
  PencilBeam pb = master;
  pb.lMaster = false;  // a beam of the field, no longer its template
  pb.nprim = nprim;
  pb.ifield = ifield;
  pb.P = vec3dRT(x, y, 0);
  pb.v = vec3dRT(0, 0, 1);
  if (pb.Xsec == XsecSigmaSquared) {
    // A master keeps its sigma-squared coefficients as read; a beam samples from the working form the
    // reader derives from them (without it the spot would sample the default emittance).
    std::vector<float> model = master.sigmaSqrModel;
    const std::vector<bool>& given = master.sigmaSqrGiven;
    const bool ownY = model.size() >= 7 && (given.size() < 7 || given[4] || given[5] || given[6]);
    if (!ownY && model.size() > 4) model.resize(4);
    pb.initSigsqModel(model);
  }
  return pb;
}

namespace {

// One field's grid, as the first pass lays it out: its master and the spots of each axis.
struct FieldGrid {
  const PencilBeam* master = nullptr;
  double dx = 1, dy = 1;  //!< spacing [cm]
  double margin = 0;      //!< kept from the box's faces [cm]
  AxisCut x, y;
  bool grid = false;      //!< a scan grid (else one central beam)
  double spots() const { return grid ? x.count() * y.count() : 1; }
};

// The memory one spot takes at least [bytes]: its pencil-beam record in the run's list and in the list of
// every beam the run delivers, its delivery entry and its three per-beam counters. Strings and tables the
// record points to come on top.
constexpr double kBytesPerSpot =
    2.0 * sizeof(PencilBeam) + sizeof(DeliveryPhaseElement) + 3.0 * sizeof(uint64_t);

std::string memoryText(double bytes) { return humanReadableMemorySize(static_cast<unsigned long>(bytes)); }

std::string countText(double n) {
  std::ostringstream t;
  t.precision(n < 1e15 ? 15 : 3);
  t << n;
  return t.str();
}

// The keywords that set the spacing, as the input gave them (with their lines): scanGridDx, else pbSpacing
// (its default -0.5 is half the master's FWHM); scanGridDy when given, else it follows scanGridDx.
std::string spacingKeys() {
  auto stated = [](const char* key, std::string& text) {
    std::string value;
    if (gBRIX.getParamDefinition(key, 1, value) != 0 || keywordLine(key) <= 0) return false;
    text = keywordRequestName(key, trim(value));
    return true;
  };
  std::string x, y;
  if (!stated("scanGridDx", x) && !stated("pbSpacing", x))
    x = "pbSpacing = -0.5 (the default: half the master's FWHM)";
  return stated("scanGridDy", y) ? x + ", " + y : x;
}

// A grid of more spots than a run can index, or whose records alone exceed the memory the process can still
// take, ends the run before a single spot is made: laid out, it would grow for minutes and end in the
// allocator or the out-of-memory killer.
void refuseOversizedGrids(const std::vector<FieldGrid>& grids) {
  double total = 0;
  for (const FieldGrid& g : grids) total += g.spots();
  const double bytes = total * kBytesPerSpot;
  const double room = static_cast<double>(availableMemory());
  const bool tooMany = total > static_cast<double>(std::numeric_limits<int>::max());
  if (!tooMany && (room <= 0 || bytes <= room)) return;
  std::ostringstream text;
  text << "Error: the spot grids (lScanGrid = true) would lay " << countText(total) << " spots";
  for (std::size_t fi = 0; fi < grids.size() && fi < regManager.fields.size(); ++fi) {
    const FieldGrid& g = grids[fi];
    if (!g.grid) continue;
    text << "\n\tfield " << regManager.fields[fi].ID << ": " << countText(g.x.count()) << " x "
         << countText(g.y.count()) << " spots at a spacing of " << g.dx << " x " << g.dy << " cm";
  }
  text << "\nwith " << spacingKeys() << ". Their records alone would need ";
  if (bytes < 1e18)
    text << memoryText(bytes);
  else
    text << "more memory than any machine has";
  if (tooMany)
    text << ", and a run holds at most " << std::numeric_limits<int>::max() << " pencil beams";
  else
    text << ", more than the " << memoryText(room) << " of memory this process can still take";
  text << ".\nWiden the spacing (scanGridDx, scanGridDy or pbSpacing, in cm; a negative value is a multiple of "
          "the master's FWHM) or narrow the window (scanGridLx, scanGridLy).";
  skimError(text.str());
}

}  // namespace

void pbskimming() {
  auto& fields = regManager.fields;
  if (verbose5()) std::cout << "==> PB skimming\nNumber of fields: " << fields.size() << "\n\n";
  // First pass: every field's grid, counted before any spot is made.
  std::vector<FieldGrid> grids(fields.size());
  for (std::size_t fi = 0; fi < fields.size(); ++fi) {
    const Field& field = fields[fi];
    FieldGrid& g = grids[fi];
    g.master = &masterOf(field, kMasterHint);
    if (!lScanGrid) continue;
    g.grid = true;
    const PencilBeam& master = *g.master;
    // The field's box in its own frame: the origin lies at the pivot's fraction of each extent.
    const double Lx = field.bbox.L.x, Ly = field.bbox.L.y;
    const double xlo = -double(field.bbox.pivot.x) * Lx, xhi = xlo + Lx;
    const double ylo = -double(field.bbox.pivot.y) * Ly, yhi = ylo + Ly;
    g.dx = scanGridDx < 0 ? std::fabs(scanGridDx) * master.FWHMx : scanGridDx;
    g.dy = scanGridDy < 0 ? std::fabs(scanGridDy) * master.FWHMy : scanGridDy;
    if (!(g.dx > 0) || !(g.dy > 0)) {
      std::ostringstream why;
      why << "\n\tthe spacing is set by " << spacingKeys() << " and the master's FWHMx = " << master.FWHMx
          << ", FWHMy = " << master.FWHMy << " cm";
      skimError("Error:  scanning grid spacing is not a positive number for  " + field.ID +
                "\nCheck that FWHM for the pbmaster is >0" + why.str());
    }
    g.margin = kSpotMarginSigmas * spotStartSigma(master);
    g.x = cutAxis(scanGridLx, xlo, xhi, g.margin, g.dx);
    g.y = cutAxis(scanGridLy, ylo, yhi, g.margin, g.dy);
  }
  if (lScanGrid) refuseOversizedGrids(grids);

  // Second pass: the spots.
  double total = 0;
  for (const FieldGrid& g : grids) total += g.spots();
  penbeams.reserve(penbeams.size() + static_cast<std::size_t>(total));
  for (std::size_t fi = 0; fi < fields.size(); ++fi) {
    const Field& field = fields[fi];
    const FieldGrid& g = grids[fi];
    pbID = 0;
    if (verbose5()) std::printf("Field: %s\n", field.ID.c_str());
    std::fflush(stdout);
    // Grid indices of the first and last column and row: spots sit at index * spacing.
    long ix0 = 0, ix1 = 0, iy0 = 0, iy1 = 0;
    if (g.grid) {
      pbdx = g.dx;
      pbdy = g.dy;
      if (verbose5()) std::cout << "\tScanning grid spacing dx,dy (cm): " << pbdx << "," << pbdy << "\n";
      ix0 = static_cast<long>(g.x.first);
      ix1 = static_cast<long>(g.x.last);
      iy0 = static_cast<long>(g.y.first);
      iy1 = static_cast<long>(g.y.last);
      pbscan_xmin = static_cast<float>(ix0 * pbdx);
      pbscan_xmax = static_cast<float>(ix1 * pbdx);
      pbscan_ymin = static_cast<float>(iy0 * pbdy);
      pbscan_ymax = static_cast<float>(iy1 * pbdy);
      if (verbose5()) {
        std::cout << "\t\tscanning rectangle " << pbscan_xmin << "," << pbscan_xmax << "," << pbscan_ymin << ","
                  << pbscan_ymax << "\n";
        std::cout << "\tnumber of spots on scanning grid: " << static_cast<long long>(g.spots()) << "\n";
      }
      reportWindow(field, g.x, g.y, g.margin, spotsOnFaces(g.x, g.y), g.x.plainCount() * g.y.plainCount());
    } else {
      if (verbose5()) std::cout << "\tUsing one Pencil Beam for Field (centroid PB)\n";
      pbscan_xmin = pbscan_xmax = pbscan_ymin = pbscan_ymax = 0;
      pbdx = pbdy = 1;
    }
    // Each spot from its integer grid index: adding the spacing up in single precision would drift and
    // lose the last column or row in many windows.
    for (long ix = ix0; ix <= ix1; ++ix)
      for (long iy = iy0; iy <= iy1; ++iy)
        appendBeam(*g.master, static_cast<int>(fi), static_cast<float>(ix * pbdx), static_cast<float>(iy * pbdy), ++pbID);
  }
  if (verbose5()) std::cout << "Num of PB to trace: " << penbeams.size() << "\n<== PB skimming\n";
}

void centroidPB() {
  auto& fields = regManager.fields;
  pbID = 0;
  if (verbose5()) std::cout << "Number of fields: " << fields.size() << "\n\n";
  for (std::size_t fi = 0; fi < fields.size(); ++fi) {
    if (verbose5()) {
      std::printf("Field: %s\n", fields[fi].ID.c_str());
      std::fflush(stdout);
    }
    appendBeam(masterOf(fields[fi], kMasterHint), static_cast<int>(fi), 0, 0, ++pbID);
  }
}

namespace {

std::string planFieldID(const PencilBeam& pb) {
  const auto& fields = regManager.fields;
  return pb.ifield >= 0 && pb.ifield < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(pb.ifield)].ID
                                                                        : pb.fieldID;
}

// The word of the input that gives a beam-shape kind back (none for the sigma-squared kind, which its
// coefficients give).
const char* xsecWord(int xsec) {
  switch (xsec) {
    case XsecPin: return "pin";
    case XsecBox: return "box";
    case XsecDisc: return "disc";
    case XsecGauss: return "gauss";
    case XsecEmittance: return "emittance";
    case XsecPointSource: return "pointsource";
    case XsecUpArrow: return "uparrow";
    case XsecDoubleGauss: return "2G";
    case XsecBrix: return "brix";
    case XsecKep: return "kep";
    default: return nullptr;
  }
}

const char* edistribWord(int kind) {
  return kind == EdistribGauss ? "gaussian" : (kind == EdistribUniform ? "uniform" : "monoenergetic");
}

// What a beam of the field inherits: the field's pbmaster (the last one given), else the default beam.
const PencilBeam& inheritedFrom(const PencilBeam& pb) {
  const PencilBeam* found = nullptr;
  for (const PencilBeam& m : pbmasters)
    if (m.fieldID == pb.fieldID) found = &m;
  return found != nullptr ? *found : pbdefault;
}

std::string degrees(float radians) { return planNumber(static_cast<double>(radians) / kBeamDeg2Rad); }

}  // namespace

std::string planLine(const PencilBeam& pb) {
  return pb.ID + " " + planFieldID(pb) + " " + planNumber(pb.P.x) + " " + planNumber(pb.P.y) + " " + planNumber(pb.P.z) + " " +
         planNumber(pb.T) + " " + planNumber(pb.v.x) + " " + planNumber(pb.v.y) + " " + planNumber(pb.v.z) + " " +
         planNumber(pb.N) + " " + std::to_string(pb.nprim) + " " + planNumber(pb.FWHMx);
}

std::string planDefinitionLine(const PencilBeam& pb) {
  std::string line = pb.ID + " " + planFieldID(pb) + " ; ";
  auto put = [&](const char* key, const std::string& value) { line += std::string(key) + " = " + value + " ; "; };
  auto putIfDiffers = [&](const char* key, bool differs, const std::string& value) {
    if (differs) put(key, value);
  };
  const PencilBeam& m = inheritedFrom(pb);
  // The columns of the plan.
  put("particle", particleManager.idx2name(pb.particle));
  put("P.x", planNumber(pb.P.x));
  put("P.y", planNumber(pb.P.y));
  put("P.z", planNumber(pb.P.z));
  put("T", planNumber(pb.T));
  put("v.x", planNumber(pb.v.x));
  put("v.y", planNumber(pb.v.y));
  put("v.z", planNumber(pb.v.z));
  put("N", planNumber(pb.N));
  put("nprim", std::to_string(pb.nprim));
  // The transverse model and its widths, always.
  if (pb.Xsec == XsecSigmaSquared) {
    std::string model = "[";
    for (std::size_t i = 0; i < pb.sigmaSqrModel.size(); ++i) {
      if (i > 0) model += ",";
      model += planNumber(pb.sigmaSqrModel[i]);
    }
    put("sigmaSqrModel", model + "]");
  } else if (const char* word = xsecWord(pb.Xsec)) {
    put("Xsec", word);
  }
  if (pb.Xsec == XsecDoubleGauss) {
    put("sigma1X", planNumber(pb.sigma1X));
    put("sigma1Y", planNumber(pb.sigma1Y));
    put("sigma2X", planNumber(pb.sigma2X));
    put("sigma2Y", planNumber(pb.sigma2Y));
    put("weight1", planNumber(pb.weight1));
    put("weight2", planNumber(pb.weight2));
  } else {
    put("FWHMx", planNumber(pb.FWHMx));
    put("FWHMy", planNumber(pb.FWHMy));
  }
  if (pb.Xsec == XsecEmittance) {
    put("twissAlphaX", planNumber(pb.twissAlphaX));
    put("twissAlphaY", planNumber(pb.twissAlphaY));
    put("twissBetaX", planNumber(pb.twissBetaX));
    put("twissBetaY", planNumber(pb.twissBetaY));
    put("emittanceX", planNumber(pb.emittanceX));
    put("emittanceY", planNumber(pb.emittanceY));
    put("emittanceRefPlaneDistance", planNumber(pb.emittanceRefPlaneDistance));
  }
  if (pb.Xsec == XsecPointSource) {
    put("theta_min", degrees(pb.theta_min));
    put("theta_max", degrees(pb.theta_max));
  }
  put("alpha", degrees(pb.alpha));
  put("VSDx", planNumber(pb.VSDx));
  put("VSDy", planNumber(pb.VSDy));
  put("refPlaneDistance", planNumber(pb.refPlaneDistance));
  putIfDiffers("rmin", pb.rmin != m.rmin, planNumber(pb.rmin));
  putIfDiffers("rmax", pb.rmax != m.rmax, std::isinf(pb.rmax) ? std::string("inf") : planNumber(pb.rmax));
  // The energy spectrum where it is the beam's own: a momentum spread, or an energy spread (fraction and
  // width), never both, as the input takes them.
  if (pb.Edistrib != m.Edistrib || pb.Pspread != m.Pspread || pb.Espread != m.Espread || pb.EFWHM != m.EFWHM) {
    put("Edistrib", edistribWord(pb.Edistrib));
    if (pb.Pspread != 0) {
      put("Pspread", planNumber(pb.Pspread));
    } else {
      put("Espread", planNumber(pb.Espread));
      put("EFWHM", planNumber(pb.EFWHM));
    }
  }
  putIfDiffers("Emin", pb.Emin != m.Emin, planNumber(pb.Emin));
  putIfDiffers("Emax", pb.Emax != m.Emax, std::isinf(pb.Emax) ? std::string("inf") : planNumber(pb.Emax));
  line.erase(line.size() - 3);  // the last " ; "
  return line;
}

namespace {

// The columns of the "pb:" lines of a spot grid's plan file (planLine), as a pbmaster names them.
const std::vector<std::string>& planColumns() {
  static const std::vector<std::string> c = {"P.x", "P.y", "P.z", "T", "v.x", "v.y", "v.z", "N", "nprim", "FWHM"};
  return c;
}

}  // namespace

std::vector<std::string> planLineDifferences(const PencilBeam& pb, const std::string& line) {
  PencilBeam back = pbdefault;
  back.init(line);
  std::vector<std::string> differ;
  auto same = [&](const char* name, bool equal) {
    if (!equal) differ.emplace_back(name);
  };
  same("particle", back.particle == pb.particle);
  same("Xsec", back.Xsec == pb.Xsec);
  same("FWHM", back.FWHMx == pb.FWHMx && back.FWHMy == pb.FWHMy);
  same("T", back.T == pb.T && back.Tmean == pb.Tmean);
  same("N", back.N == pb.N);
  same("nprim", back.nprim == pb.nprim);
  same("P", back.P.x == pb.P.x && back.P.y == pb.P.y && back.P.z == pb.P.z);
  same("v", back.v.x == pb.v.x && back.v.y == pb.v.y && back.v.z == pb.v.z);
  same("alpha", back.alpha == pb.alpha);
  same("energy spread", back.Edistrib == pb.Edistrib && back.EFWHM == pb.EFWHM && back.Espread == pb.Espread &&
                            back.Pspread == pb.Pspread && back.Emin == pb.Emin && back.Emax == pb.Emax);
  same("virtual source", back.VSDx == pb.VSDx && back.VSDy == pb.VSDy && back.refPlaneDistance == pb.refPlaneDistance);
  same("beam model", back.sigsqKindX == pb.sigsqKindX && back.sigsqKindY == pb.sigsqKindY &&
                         back.sigma1X == pb.sigma1X && back.sigma2X == pb.sigma2X && back.sigma1Y == pb.sigma1Y &&
                         back.sigma2Y == pb.sigma2Y && back.weight1 == pb.weight1 && back.weight2 == pb.weight2 &&
                         back.emittanceX == pb.emittanceX && back.emittanceY == pb.emittanceY &&
                         back.twissAlphaX == pb.twissAlphaX && back.twissAlphaY == pb.twissAlphaY &&
                         back.twissBetaX == pb.twissBetaX && back.twissBetaY == pb.twissBetaY &&
                         back.theta_min == pb.theta_min && back.theta_max == pb.theta_max);
  same("rmin/rmax", back.rmin == pb.rmin && back.rmax == pb.rmax);
  return differ;
}

std::string spotPlanLine(const PencilBeam& pb) {
  // The plan's columns are read through the beam's pbmaster: a master with other columns (the five of a
  // hand-written plan, or none) would refuse them, and they carry one width, FWHMx, for both axes.
  const PencilBeam& m = inheritedFrom(pb);
  if (&m != &pbdefault && strtokens(m.columns, " \t") == planColumns()) {
    std::string line = planLine(pb);
    if (planLineDifferences(pb, line).empty()) return line;
  }
  return planDefinitionLine(pb);
}

void savePencilBeams(char const* path, PlanLineForm form) {
  if (verbose5()) std::cout << "save PB\n";
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  // The plan file is the record of what was delivered: a run that cannot write it stops.
  if (!out) {
    skimError(std::string("Error: cannot create the plan file ") + path + ": " + std::strerror(errno) +
              "\nCheck that the output directory exists and can be written.");
  }
  for (std::size_t j = 0; j < penbeams.size(); ++j) penbeams[j].PBID = static_cast<int>(j + 1);
  for (const std::string& l : filterLines) out << l << "\n";
  for (const std::string& l : fieldLines) out << l << "\n";
  for (const std::string& l : pbmasterLines) out << l << "\n";
  double total = 0;
  for (const PencilBeam& pb : penbeams) total += pb.N;
  out << "numPB " << penbeams.size() << " totNumParticles " << total << "\n";
  vec3dRT::outMode = 0;
  for (const PencilBeam& pb : penbeams)
    out << "pb: " << (form == PlanLineForm::definitions ? planDefinitionLine(pb) : spotPlanLine(pb)) << "\n";
  out.close();
  if (!out) skimError(std::string("Error: writing the plan file ") + path + " failed; the file is incomplete.");
}

}  // namespace brix
