// Spot-grid skimming (pbskimming), one central beam per field (centroidPB) and the plan file
// (savePencilBeams).
//
// Spots lie on integer multiples of the spacing in the field frame (x along the field's left axis, y along
// its up axis, z along its front), inside the window of scanGridLx x scanGridLy centred on the field's
// origin and cut to the field's box. A negative spacing is a multiple of the master's FWHM.
#include "beam/pb_skimming.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "beam/pencil_beams.h"
#include "core/beam_settings.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/primary_counters.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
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
  penbeams.push_back(pb);
  penbeams.back().pbline = static_cast<int>(penbeams.size());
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

PencilBeam spotBeam(const PencilBeam& master, int ifield, float x, float y) {
  PencilBeam pb = master;
  pb.lMaster = false;  // a beam of the field, no longer its template
  pb.nprim = nprim;
  pb.ifield = ifield;
  pb.P = vec3dRT(x, y, 0);
  pb.v = vec3dRT(0, 0, 1);
  return pb;
}

void pbskimming() {
  auto& fields = regManager.fields;
  if (verbose5()) std::cout << "==> PB skimming\nNumber of fields: " << fields.size() << "\n\n";
  for (std::size_t fi = 0; fi < fields.size(); ++fi) {
    const Field& field = fields[fi];
    pbID = 0;
    if (verbose5()) std::printf("Field: %s\n", field.ID.c_str());
    std::fflush(stdout);
    const PencilBeam& master = masterOf(field, kMasterHint);
    // Grid indices of the first and last column and row: spots sit at index * spacing.
    long ix0 = 0, ix1 = 0, iy0 = 0, iy1 = 0;
    if (lScanGrid) {
      const double Lx = field.bbox.L.x, Ly = field.bbox.L.y;
      const double xmin = std::max(-Lx / 2, -scanGridLx / 2), xmax = std::min(Lx / 2, scanGridLx / 2);
      const double ymin = std::max(-Ly / 2, -scanGridLy / 2), ymax = std::min(Ly / 2, scanGridLy / 2);
      pbdx = scanGridDx < 0 ? std::fabs(scanGridDx) * master.FWHMx : scanGridDx;
      pbdy = scanGridDy < 0 ? std::fabs(scanGridDy) * master.FWHMy : scanGridDy;
      if (verbose5()) std::cout << "\tScanning grid spacing dx,dy (cm): " << pbdx << "," << pbdy << "\n";
      if (!(pbdx > 0) || !(pbdy > 0))
        skimError("Error:  scanning grid spacing is not a positive number for  " + field.ID +
                  "\nCheck that FWHM for the pbmaster is >0");
      ix0 = static_cast<long>(std::ceil(xmin / pbdx));
      ix1 = static_cast<long>(std::floor(xmax / pbdx));
      iy0 = static_cast<long>(std::ceil(ymin / pbdy));
      iy1 = static_cast<long>(std::floor(ymax / pbdy));
      pbscan_xmin = static_cast<float>(ix0 * pbdx);
      pbscan_xmax = static_cast<float>(ix1 * pbdx);
      pbscan_ymin = static_cast<float>(iy0 * pbdy);
      pbscan_ymax = static_cast<float>(iy1 * pbdy);
      if (verbose5()) {
        std::cout << "\t\tscanning rectangle " << pbscan_xmin << "," << pbscan_xmax << "," << pbscan_ymin << ","
                  << pbscan_ymax << "\n";
        std::cout << "\tnumber of spots on scanning grid: "
                  << std::max(0L, ix1 - ix0 + 1) * std::max(0L, iy1 - iy0 + 1) << "\n";
      }
    } else {
      if (verbose5()) std::cout << "\tUsing one Pencil Beam for Field (centroid PB)\n";
      pbscan_xmin = pbscan_xmax = pbscan_ymin = pbscan_ymax = 0;
      pbdx = pbdy = 1;
    }
    // Each spot from its integer grid index: adding the spacing up in single precision would drift and
    // lose the last column or row in many windows.
    for (long ix = ix0; ix <= ix1; ++ix)
      for (long iy = iy0; iy <= iy1; ++iy)
        appendBeam(master, static_cast<int>(fi), static_cast<float>(ix * pbdx), static_cast<float>(iy * pbdy), ++pbID);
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
    out << "pb: " << (form == PlanLineForm::definitions ? planDefinitionLine(pb) : planLine(pb)) << "\n";
  out.close();
  if (!out) skimError(std::string("Error: writing the plan file ") + path + " failed; the file is incomplete.");
}

}  // namespace brix
