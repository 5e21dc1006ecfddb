// The run's material set-up, and the readers of the built-in calibration in the data repository.
#include <algorithm>
#include <fstream>
#include <iostream>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/fatal_error.h"
#include "core/input_files.h"
#include "core/material_settings.h"
#include "core/path_utils.h"
#include "core/phantom_ct.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"
#include "materials/region_material_access.h"
#include "setup/mat_columns.h"
#include "setup/material_setup.h"

namespace brix {

namespace {

// Index into Verbose for material set-up messages: level 3 prints the HU ranges, and the report
// file is written at level 5.
constexpr int kVerboseMaterials = 4;

// The built-in calibration, read only when it may be used (the MrHead defaults may switch it on).
std::string builtInCalibrationText() {
  // Returns an empty string when neither flag is set, so no built-in calibration text reaches
  // loadMaterials.
  return (lUseInternalHU2Mat || isUsingMrHead) ? dataManager.getTextFile(kBuiltInHU2MaterialsEntry) : std::string();
}

// Every material the transport reads has a density and a radiation length it can use (the scattering step
// limit is proportional to the radiation length: 0 would end every track at the step cap). Definitions are
// checked where they are read, and a definition without a radiation length gets its composition's; this
// holds the rule for whatever else reaches the table. Vacuum and BlackHole carry none: nothing is tracked
// through them.
void checkTransportMaterials() {
  for (const Material& m : matManager.materials) {
    if (m.UID == 1 || m.UID == 2) continue;
    // Each checker returns an empty string for an acceptable value; when both fail, only the
    // radiation-length problem is printed.
    const std::string lrad = radiationLengthProblem(m.Lrad), rho = densityProblem(m.rho);
    if (lrad.empty() && rho.empty()) continue;
    std::cerr
        << redcolor << "Error: material " << m.ID
        << (m.definedAt.empty() ? std::string() : " (defined at " + m.definedAt + ")") << " cannot be used: "
        << (lrad.empty() ? "rho = " + std::to_string(m.rho) + " " + rho
                         : "its radiation length Lrad = " + std::to_string(m.Lrad) + " " + lrad)
        << "\nGive Lrad [g/cm2] and rho [g/cm3] in its definition, or a composition to compute Lrad from."
        << normalcolor << std::endl;
    haltWithError();
  }
}

}  // namespace

void importMatColumns() {
  // Unlike loadMaterials, this consults only lUseInternalHU2Mat.
  importMatColumns(gBRIX, lUseInternalHU2Mat ? dataManager.getTextFile(kBuiltInHU2MaterialsEntry) : std::string());
}

void loadMaterials() { loadMaterials(gBRIX, builtInCalibrationText()); }

// ---- the whole set-up ----

void initMaterials() {
  matManager.init();
  // findMat gives a negative index when no water material exists, and the ionization potential is
  // then left alone.
  const int iwater = matManager.findMat("water");
  if (iwater >= 0) matManager.materials[static_cast<std::size_t>(iwater)].Ipot = WaterIonizPotential;
  loadMaterials();

  int failures = 0;
  // Failures are summed over every material before halting, so all bad compositions are reported
  // in one run.
  for (Material& mat : matManager.materials) failures += mat.validateComposition(compositionTolerance);
  if (failures > 0) haltWithError();

  RegionMaterialAccess& regions = regionMaterialAccess();
  bool needHU = !regions.HUinBOM().empty();
  // Once needHU is true, the short-circuit skips the remaining holdsHU calls.
  for (int ireg = 0; ireg < regions.numRegions(); ++ireg) needHU = needHU || regions.holdsHU(ireg);
  parseOverrideDirectives(needHU);
  if (needHU) {
    // The HU reference material is activated before consolidateHU2Mat runs.
    matManager.setActive(HUReferenceMaterial, true);
    matManager.consolidateHU2Mat();
  }
  parseReassignHUDirectives();
  // These three stay active even when no region uses them.
  for (const char* name : {"vacuum", "blackhole", "water"}) matManager.setActive(name, true);

  int lo = 0, hi = 0;
  // determineActiveHU fills lo and hi; lo greater than hi means no HU is in use, which suppresses
  // the printout.
  determineActiveHU(lo, hi);
  if (Verbose[kVerboseMaterials] >= 3 && lo <= hi) std::cout << "Requested HU range: " << lo << " , " << hi << std::endl;
  // Any phantomHU other than kNoHU stops the run.
  if (phantomHU != kNoHU) {
    std::cerr << redcolor << "\n\nError: the parameter \"phantomHU\" has been discontinued since version 3.0.z13\n\n"
              << normalcolor
              << "Please, use the following syntax for requiring a homogeneous phantom filled with HU -235 :\n\n"
              << greencolor << "region: phantom ; material = HU-235\n\n"
              << normalcolor;
    haltWithError();
  }
  if (roomHU != kNoHU) {
    if (!isValidHU(roomHU)) {
      std::cerr << redcolor << "Error: roomHU " << roomHU << " is outside [-32768,+32767]" << normalcolor << std::endl;
      haltWithError();
    }
    // Marking roomHU as in use makes it subject to the undefined-HU check below.
    matManager.huLink(roomHU).flags |= MaterialManager::kHUInUse;
  }

  std::vector<int> undefinedHU;
  int definedLo = 0, definedHi = -1;
  bool anyDefined = false;
  // Scans all 65536 HU slots: in-use slots without a definition are collected, and
  // definedLo/definedHi end as the first and last defined HU.
  for (int hu = -32768; hu <= 32767; ++hu) {
    const uint8_t flags = matManager.huLink(hu).flags;
    if ((flags & MaterialManager::kHUInUse) && !(flags & MaterialManager::kHUDefined)) undefinedHU.push_back(hu);
    if (flags & MaterialManager::kHUDefined) {
      if (!anyDefined) definedLo = hu;
      definedHi = hu;
      anyDefined = true;
    }
  }
  if (!undefinedHU.empty()) {
    if (anyDefined && Verbose[kVerboseMaterials] >= 3)
      std::cout << "Defined HU range  : " << definedLo << " , " << definedHi << std::endl;
    // With no defined HU there is no range to clamp into, so this halts even when clamping is
    // allowed; for example, definitions over -1000..3000 and an in-use 3500 are clamped to 3000
    // only if lAllowHUClamping is set.
    if (!lAllowHUClamping || !anyDefined) {
      std::cerr << redcolor << "Error: HU values were found for which no HU-to-material definition has been given.\n"
                << "List of undefined HU materials = [" << join(undefinedHU, ",") << "]\n\n";
      if (anyDefined)
        std::cerr << "HU values definition range: " << definedLo << "," << definedHi << "\n"
                  << "Clamping of HU values was not allowed [ lAllowHUClamping = false ]\n\n";
      std::cerr << "... aborting simulation\n" << normalcolor;
      haltWithError();
    }
    if (Verbose[kVerboseMaterials] >= 3)
      std::cout << magentacolor << "HU values outside defined range were found.\n"
                << "Clamping HU values to range: " << definedLo << "," << definedHi << normalcolor << std::endl;
    // The casts keep the values, since the scan stays within the short range.
    const short clo = static_cast<short>(definedLo), chi = static_cast<short>(definedHi);
    regions.clampLegacyCT(clo, chi);
    clampCTScans(clo, chi);
    if (roomHU != kNoHU) roomHU = std::clamp(roomHU, definedLo, definedHi);
    // In-use flags outside the defined range are cleared only after the CT data has been clamped;
    // roomHU, already moved into range, is then marked again and the active range recomputed.
    for (int hu = -32768; hu <= 32767; ++hu)
      if (hu < definedLo || hu > definedHi) matManager.huLink(hu).flags &= static_cast<uint8_t>(~MaterialManager::kHUInUse);
    if (roomHU != kNoHU) matManager.huLink(roomHU).flags |= MaterialManager::kHUInUse;
    determineActiveHU(lo, hi);
  }

  // Active materials are settled before checking, checksumming and building the table, and Nmat is
  // read from the built table.
  matManager.determineActiveMaterials();
  checkTransportMaterials();
  matManager.computeCRC();
  matManager.buildMatTable();
  Nmat = matManager.nmat();

  const std::string logDir = joinPath(outputDir, "log");
  mkdir(logDir);
  const std::string report = joinPath(logDir, "materials.txt");
  {
    std::ofstream out(report, std::ios::trunc);
    const int saved = Verbose[kVerboseMaterials];
    // The report is always written at full detail, and the caller's verbosity level is restored
    // afterwards.
    Verbose[kVerboseMaterials] = 5;
    if (out) matManager.info(out);
    Verbose[kVerboseMaterials] = saved;
    out.close();
    // A file that failed to open also leaves the stream failed here, so both open and write
    // failures are reported.
    if (!out) {
      std::cerr << redcolor << "Error: cannot write the material report " << report << normalcolor << std::endl;
      haltWithError();
    }
  }

  for (int ireg = 0; ireg < regions.numRegions(); ++ireg)
    if (regions.holdsHU(ireg)) regions.copyImat2CTHU(ireg);
  regions.reindexMaterials();
  matManager.applyOverrideDirectives();
  matManager.applyReassignHUDirectives();
}

}  // namespace brix
