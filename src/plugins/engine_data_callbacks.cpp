// The engine-data callbacks: named queries about the run, materials, regions and the phantom grid, the
// stopping-power and residual tables at a step's start point, the straggling functions, a plugin's grid
// output, named engine switches and maps, semaphores, input parameters, directory creation and the random
// generator reserved for plugins. Thin bridges to the owning subsystems; what they add is the argument
// conventions, the selectors and the refusals.
//
// Safety: every index, size, name and buffer a plugin passes is checked before anything is read or written;
// a bad one gets the callback's error value (-1 for counts and indices, NaN for properties, nothing written
// for an output buffer; brix_xfunc.h lists them) and one warning per callback (callback_refusals.h). A
// callback whose tables the run has not built (the materials before the set-up, the Vavilov table with
// straggling off) refuses the same way. Text copied into a plugin's buffer is cut to the buffer and always
// NUL-terminated; file names a plugin gives stay inside the output directory; a grid a plugin asks to write
// with no values, no name, or a size below one voxel or beyond the memory left stops the run (status 1).
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/hook_values.h"
#include "core/material_settings.h"
#include "core/memory_budget.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/phantom_grid.h"
#include "core/physics_settings.h"
#include "core/primary_counters.h"
#include "core/random_seeds.h"
#include "core/run_paths.h"
#include "core/thread_locks.h"
#include "formats/mhd_writer.h"
#include "geometry/region.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "materials/mat_part_properties.h"
#include "materials/material_manager.h"
#include "materials/stop_pow_manager.h"
#include "output/multichannel_writer.h"
#include "physics/energy_straggling.h"
#include "physics/landau.h"
#include "plugins/callback_refusals.h"
#include "plugins/callbacks.h"
#include "records/step.h"
#include "setup/residual_tables.h"

namespace brix {

namespace {

// A name a plugin gives for a file in the output directory: a path separator or ".." would leave it.
bool leavesOutputDir(const std::string& name) {
  return name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
         name.find("..") != std::string::npos;
}

[[noreturn]] void refuseFileName(const char* what, const std::string& name) {
  std::cerr << redcolor << "Error: " << what << ": the plugin's file name \"" << name
            << "\" is empty or holds a path separator or \"..\"; plugin files stay inside the output directory "
            << outputDir << normalcolor << "\n";
  endProcess(kExitError, true);
}

const Region* validRegion(int ireg) {
  if (ireg < 0 || ireg >= static_cast<int>(regManager.regions.size())) return nullptr;
  return &regManager.regions[static_cast<std::size_t>(ireg)];
}

bool validMaterial(int imat) { return imat >= 0 && imat < matManager.nmat(); }

// The warnings of the callbacks that refuse, by the names plugins call them.
CallbackRefusal refuseMatNumEl{"getMatNumElements"};
CallbackRefusal refuseGridGeometry{"saveGridScorer_f32"};
CallbackRefusal refuseMatZ{"getMat_Z"};
CallbackRefusal refuseMatA{"getMat_A"};
CallbackRefusal refuseMatM{"getMat_m"};
CallbackRefusal refuseMatW{"getMat_w"};
CallbackRefusal refuseMatX{"getMat_x"};
CallbackRefusal refuseMatRelStopPow{"getMat_RelStopPow"};
CallbackRefusal refuseMatZmean{"getMat_Zmean"};
CallbackRefusal refuseMatAmean{"getMat_Amean"};
CallbackRefusal refuseMatLrad{"getMat_Lrad"};
CallbackRefusal refuseMatHU{"getHU"};
CallbackRefusal refuseMatID{"getMatID"};
CallbackRefusal refusePhantomMass{"getPhantom_Mass"};
CallbackRefusal refusePhantomDensity{"getPhantom_Density"};
CallbackRefusal refusePhantomHU{"getPhantom_HU"};
CallbackRefusal refuseAskBuff{"askBrix_buff"};
CallbackRefusal refuseRegionIndex{"getRegion_Index"};
CallbackRefusal refuseRegionDims{"getRegion_Dims"};
CallbackRefusal refuseRegionSpacing{"getRegion_Spacing"};
CallbackRefusal refuseRegionOrigin{"getRegion_Origin"};
CallbackRefusal refuseRegionOffset{"getRegion_Offset"};
CallbackRefusal refuseRegionMass{"getRegion_Mass"};
CallbackRefusal refuseRegionDensity{"getRegion_Density"};
CallbackRefusal refuseRegionImat{"getRegion_Imat"};
CallbackRefusal refuseNamedArr3d{"get_NamedArr3d"};
CallbackRefusal refuseGetNamedBool{"get_NamedBool"};
CallbackRefusal refuseSetNamedBool{"set_NamedBool"};
CallbackRefusal refuseIntParam{"getIntParam"};
CallbackRefusal refuseBoolParam{"getBoolParam"};
CallbackRefusal refuseFloatParam{"getFloatParam"};
CallbackRefusal refuseStringParam{"getStringParam"};
CallbackRefusal refuseVec3dRT{"getVec3dRT"};
CallbackRefusal refuseDEds{"get_dEds"};
CallbackRefusal refuseLandau{"landau"};
CallbackRefusal refuseVavilov{"Vavilov"};

// The material's row of the flat material table exists: the index names a material and the set-up has
// built the table. Otherwise the refusal says which of the two failed; the result is the error value.
bool materialRow(CallbackRefusal& refuse, int imat, const char* result) {
  const MaterialManager& m = matManager;
  const std::size_t words = m.matTableStride > 0 ? static_cast<std::size_t>(m.matTableStride) / 4 : 0;
  const int rows = words > 0 ? static_cast<int>(std::min<std::size_t>(m.matTable.size() / words, m.materials.size())) : 0;
  if (imat >= 0 && imat < rows) return true;
  refuse([&] {
    if (rows == 0)
      return "material " + std::to_string(imat) + ": the material tables are built by the run's set-up, after "
                                                   "UserHook_init; " + result;
    return "the material index " + std::to_string(imat) + " is outside the " + std::to_string(rows) +
           " materials of this run (0 to " + std::to_string(rows - 1) + "); " + result;
  });
  return false;
}

// The material's row holds element iel (0 to its element count - 1).
bool elementOfMaterial(CallbackRefusal& refuse, int imat, int iel) {
  if (!materialRow(refuse, imat, "the result is NaN")) return false;
  const MaterialManager& m = matManager;
  const int n = m.tableInt(imat, 9);
  // The element's last word lies in the row (tested once iel is known to be small).
  if (iel >= 0 && iel < n &&
      int64_t{m.matTableHeaderWords} + int64_t{m.matTableElementWords} * (iel + 1) <= m.matTableStride / 4)
    return true;
  refuse([&] {
    return "the element index " + std::to_string(iel) + " is outside the " + std::to_string(n) +
           " elements of material " + std::to_string(imat) + " (0 to " + std::to_string(n - 1) +
           "); the result is NaN";
  });
  return false;
}

// Voxel ivxl of the region's grid, when the region's voxel arrays exist.
bool voxelOfRegion(CallbackRefusal& refuse, const Region& R, int64_t ivxl, const char* result) {
  const int64_t n = static_cast<int64_t>(voxelCount(R.nn));
  if (R.rho != nullptr && R.Imat != nullptr && ivxl >= 0 && ivxl < n) return true;
  refuse([&] {
    if (R.rho == nullptr || R.Imat == nullptr)
      return "voxel " + std::to_string(ivxl) + " of region " + R.ID +
             ": the region's voxels are laid out by the run's set-up; " + result;
    return voxelOutside(ivxl, n, R.ID) + "; " + result;
  });
  return false;
}

// The region "Phantom": the first region of that name, any case, as getRegion_Index finds it, so that the
// phantom callbacks answer for the grid getPhantomDims reports. Null before the set-up has made it.
const Region* phantomRegion() {
  for (const Region& r : regManager.regions)
    if (icompare(r.ID, "Phantom")) return &r;
  return nullptr;
}

// A pointer a callback was given is not null; the refusal names what it should have pointed to.
bool given(CallbackRefusal& refuse, const void* p, const char* what, const char* result) {
  if (p != nullptr) return true;
  refuse([&] { return std::string("no ") + what + " (a null pointer); " + result; });
  return false;
}

// A grid a plugin asks to write: values, a name, and voxel counts of at least 1 whose float copy fits the
// memory left; anything else stops the run, naming the callback, before anything is allocated.
void checkGridRequest(const char* callback, const int* dims, const float* spacing, const float* offset,
                      const double* values) {
  std::string why;
  if (dims == nullptr) {
    why = "no voxel counts (a null dims array)";
  } else if (dims[0] < 1 || dims[1] < 1 || dims[2] < 1) {
    why = "the grid of " + std::to_string(dims[0]) + " x " + std::to_string(dims[1]) + " x " +
          std::to_string(dims[2]) + " voxels has a count below 1";
  } else {
    const uint64_t n = static_cast<uint64_t>(dims[0]) * static_cast<uint64_t>(dims[1]);
    uint64_t total = 0;
    if (__builtin_mul_overflow(n, static_cast<uint64_t>(dims[2]), &total) || !fitsInMemory(total, sizeof(float)))
      why = "the grid of " + std::to_string(dims[0]) + " x " + std::to_string(dims[1]) + " x " +
            std::to_string(dims[2]) + " voxels needs more than the " + std::to_string(availableMemory() >> 20) +
            " MiB of memory left";
    else if (values == nullptr)
      why = "no values (a null array)";
    else if (spacing == nullptr || offset == nullptr)
      why = std::string("no voxel ") + (spacing == nullptr ? "spacing" : "offset") + " (a null array)";
  }
  if (!why.empty()) fatalError(std::string(callback) + ": " + why + "; nothing is written");
}

void checkSemaphoreIndex(unsigned i) {
  if (i < static_cast<unsigned>(kNumPluginMutexes)) return;
  std::cerr << redcolor << "plugin semaphores must have index from 0 to 31" << normalcolor << "\n";
  endProcess(kExitError, true);
}

MadHatterPRNG& pluginGenerator() {
  if (pluginRNG == nullptr) {
    std::cerr << redcolor
              << "Error: the plugins' random generator exists from the run set-up on; it cannot be used in "
                 "UserHook_init"
              << normalcolor << "\n";
    endProcess(kExitError, true);
  }
  return *pluginRNG;
}

// The (material at A, particle) couple of a step; null when it is outside the matrix.
const MatPartProperties_struct* couple(const Step* s) {
  if (s->imatA < 0 || Npart <= 0) return nullptr;
  const std::size_t row = static_cast<std::size_t>(s->imatA) * static_cast<std::size_t>(Npart) + s->iray;
  return row < matPartMatrix.size() ? &matPartMatrix[row] : nullptr;
}

// Input parameters: the first "plugin" block when it defines the name, else the global level.
template <typename T>
T readPluginParam(CallbackRefusal& refuse, const char* name, T dflt) {
  if (!given(refuse, name, "parameter name", "the default is returned")) return dflt;
  ParsedBlock* block = gBRIX.getNamedBlock("plugin", nullptr);
  ParsedBlock& from = block != nullptr && block->paramIsPresent(name) ? *block : gBRIX;
  T out = dflt;
  const int status = from.getParam(name, out, dflt, 1);
  if (status != 0) fatalError(status);
  return out;
}

}  // namespace

extern "C" {

// ---- named queries ----

int callback_askBrix_32bit(int what, int arg) {
  if (what == 1) {
    if (arg < 0) return static_cast<int>(static_cast<uint32_t>(numprimtot));
    if (arg < static_cast<int>(penbeams.size())) return penbeams[static_cast<std::size_t>(arg)].nprim;
    return -1;
  }
  if (what == 2) return static_cast<int>(penbeams.size());
  std::cerr << "Error in callback routine: requested not implemented\n";
  haltWithError();
}

uint64_t callback_askBrix_64bit(int what) { return what == 1 ? randSeedPlugin : 0; }

void callback_askBrix_buff(void* buf, int what, int len) {
  if (what == 4) {
    if (buf == nullptr) fatalError("phantomGridScorer2map3d_32bit: no grid request (a null pointer); nothing is written");
    const auto* bytes = static_cast<const char*>(buf);
    const double* grid = nullptr;
    std::memcpy(&grid, bytes, sizeof grid);
    const std::string name(bytes + 8);
    if (leavesOutputDir(name)) refuseFileName("phantom grid output", name);
    if (grid == nullptr) fatalError("phantomGridScorer2map3d_32bit: no values (a null array); nothing is written");
    const std::string path = joinPath(outputDir, name);
    std::cout << "Saving in output directory: " << name << "\n";
    writePhantomGridScorer2map3d_32bit(grid, path.c_str());
    return;
  }
  if (what == 10) {
    if (len <= 0 || !given(refuseAskBuff, buf, "buffer for the main input file's path", "nothing is written"))
      return;
    const std::size_t n = std::min(mainInputFile.size(), static_cast<std::size_t>(len - 1));
    std::memcpy(buf, mainInputFile.data(), n);
    static_cast<char*>(buf)[n] = '\0';
    return;
  }
  if (what >= 1 && what <= 3) {
    std::cerr << "Error: discontinued plugin function has been called\n";
    endProcess(kExitErrorMinusOne, true);
  }
  std::cerr << "Wrong callback request to callback_askBrix_buff\n";
  haltWithError();
}

void callback_getBrixEnvVariable() {
  std::cerr << "Wrong callback request to callback_getBrixEnvVariable\n";
  haltWithError();
}

float callback_Phantom_Property(int ivxl, int what) {
  if (what < 1 || what > 3) {
    std::cout << "callback_Phantom_Property not implemented\n";
    haltWithError();
  }
  CallbackRefusal& refuse = what == 1 ? refusePhantomMass : what == 2 ? refusePhantomDensity : refusePhantomHU;
  const char* result = what == 3 ? "the result is -1000000" : "the result is NaN";
  const Region* P = phantomRegion();
  if (P == nullptr) {
    refuse([&] {
      return "voxel " + std::to_string(ivxl) + ": there is no region \"Phantom\" (none yet in UserHook_init: "
                                               "the regions are set up after it); " + result;
    });
    return kRefusedProperty;
  }
  if (!voxelOfRegion(refuse, *P, ivxl, result)) return kRefusedProperty;
  const std::size_t i = static_cast<std::size_t>(ivxl);
  if (what == 1) return P->hs.x * P->hs.y * P->hs.z * P->getRho(i);
  if (what == 2) return P->getRho(i);
  // A CT's own numbers; a phantom made of a material holds none.
  return static_cast<float>(i < P->CTHU.size() ? P->CTHU[i] : kNoHU);
}

// ---- materials ----

int callback_getMat_numEl(int imat) {
  return materialRow(refuseMatNumEl, imat, "the result is -1") ? matManager.getMat_numEl(imat) : kRefusedIndex;
}
float callback_getMat_Z(int imat, int iel) {
  return elementOfMaterial(refuseMatZ, imat, iel) ? matManager.getMat_El_Z(imat, iel) : kRefusedProperty;
}
float callback_getMat_A(int imat, int iel) {
  return elementOfMaterial(refuseMatA, imat, iel) ? matManager.getMat_El_A(imat, iel) : kRefusedProperty;
}
float callback_getMat_m(int imat, int iel) {
  return elementOfMaterial(refuseMatM, imat, iel) ? matManager.getMat_El_m(imat, iel) : kRefusedProperty;
}
float callback_getMat_w(int imat, int iel) {
  return elementOfMaterial(refuseMatW, imat, iel) ? matManager.getMat_El_w(imat, iel) : kRefusedProperty;
}
float callback_getMat_x(int imat, int iel) {
  return elementOfMaterial(refuseMatX, imat, iel) ? matManager.getMat_El_x(imat, iel) : kRefusedProperty;
}
float callback_getMat_RelStopPow(int imat) {
  return materialRow(refuseMatRelStopPow, imat, "the result is NaN") ? spManager.relativeStoppingPower(imat)
                                                                   : kRefusedProperty;
}
float callback_getMat_Zmean(int imat) {
  return materialRow(refuseMatZmean, imat, "the result is NaN") ? matManager.getMat_Z(imat) : kRefusedProperty;
}
float callback_getMat_Amean(int imat) {
  return materialRow(refuseMatAmean, imat, "the result is NaN") ? matManager.getMat_A(imat) : kRefusedProperty;
}
float callback_getMat_Lrad(int imat) {
  return materialRow(refuseMatLrad, imat, "the result is NaN") ? matManager.getMat_Lrad(imat) : kRefusedProperty;
}

int callback_getMat_HU(int imat) {
  if (validMaterial(imat)) return matManager.getMat_HU(imat);
  refuseMatHU([&] {
    return "the material index " + std::to_string(imat) + " is outside the " + std::to_string(matManager.nmat()) +
           " materials (0 to " + std::to_string(matManager.nmat() - 1) + "); the result is -1000000 (no CT number)";
  });
  return kNoHU;
}

int callback_getNumMaterials() { return matManager.nmat(); }

void callback_getMatID(int imat, char* buf) {
  if (!given(refuseMatID, buf, "buffer for the material ID", "nothing is written")) return;
  if (!validMaterial(imat))
    refuseMatID([&] {
      return "the material index " + std::to_string(imat) + " is outside the " + std::to_string(matManager.nmat()) +
             " materials (0 to " + std::to_string(matManager.nmat() - 1) + "); the ID written is empty";
    });
  const std::string id = validMaterial(imat) ? matManager.getMat_ID(imat) : std::string();
  const std::size_t n = std::min<std::size_t>(id.size(), kRegionIdBufferSize - 1);
  std::memcpy(buf, id.data(), n);
  buf[n] = '\0';
  buf[kRegionIdBufferSize - 1] = '\0';
}

// ---- tables at the step's start point ----

float callback_get_dEds(Step* s, float T) {
  if (std::isnan(T)) {
    refuseDEds([] { return std::string("the energy is NaN; the result is NaN"); });
    return kRefusedProperty;
  }
  const SPTable* t = spManager.getTable(s->imatA, s->iray);
  return t != nullptr ? t->get_dEds(T) : 0.0f;
}

float callback_get_TrackingCutoffEnergy(Step* s) {
  const MatPartProperties_struct* c = couple(s);
  return c != nullptr ? c->Tcutoff : -1.0f;
}

void callback_initResidualPathLETd() { pluginRequestedResidualPathLETd = true; }

// The ratio of the energy at A to the couple's cut-off; -1 when it is outside [0, 1] or has no table.
static float residualRatio(const Step* s, const MatPartProperties_struct* c) {
  if (c == nullptr || c->Tcutoff == 0.0f) return -1.0f;
  const float r = static_cast<float>(s->A.T / static_cast<double>(c->Tcutoff));
  return r >= 0.0f && r <= 1.0f ? r : -1.0f;  // NaN too
}

float callback_get_ResidualPathLETd(Step* s) {
  if (!pluginRequestedResidualPathLETd) return -1.0f;
  const float r = residualRatio(s, couple(s));
  if (r < 0.0f || s->imatA < 0 || static_cast<std::size_t>(s->imatA) >= residualLETtables.size()) return -1.0f;
  return residualLETtables[static_cast<std::size_t>(s->imatA)].lookup(r);
}

float callback_get_ResidualPathLength(Step* s) {
  const MatPartProperties_struct* c = couple(s);
  const float r = residualRatio(s, c);
  if (r < 0.0f || s->imatA < 0 || static_cast<std::size_t>(s->imatA) >= residualRangetables.size()) return -1.0f;
  return residualRangetables[static_cast<std::size_t>(s->imatA)].lookup(r) * c->residualPathLength;
}

float callback_landau(float u) {
  if (u >= 0.0f && u <= 1.0f) return landau(u);
  refuseLandau([&] { return "u = " + std::to_string(u) + " is not a probability (0 to 1); the result is NaN"; });
  return kRefusedProperty;
}

float callback_vavilov(float kappa, float beta2, float u) {
  // Out-of-range coordinates are clamped to the table's axes; a NaN one has no place on them.
  const bool loaded = !VAVLUT.empty() && nk >= 2 && nb >= 2 && ncdf >= 2 &&
                      VAVLUT.size() >= static_cast<std::size_t>(nk) * static_cast<std::size_t>(nb) * static_cast<std::size_t>(ncdf);
  if (loaded && !std::isnan(kappa) && !std::isnan(beta2) && !std::isnan(u)) return Vavilov_lut(kappa, beta2, u);
  refuseVavilov([&] {
    if (!loaded)
      return std::string("the Vavilov table is loaded by the run's set-up when energy straggling is on (it is "
                         "off, or the set-up has not run yet); the result is NaN");
    return "(kappa, beta2, u) = (" + std::to_string(kappa) + ", " + std::to_string(beta2) + ", " +
           std::to_string(u) + ") holds a NaN; the result is NaN";
  });
  return kRefusedProperty;
}

// ---- regions ----

int callback_getNumRegions() { return static_cast<int>(regManager.regions.size()); }

int callback_getRegion_Index(const char* name) {
  if (!given(refuseRegionIndex, name, "region name", "the result is -1")) return kRefusedIndex;
  const Region* R = getRegion(name);
  return R != nullptr ? R->ireg : -1;
}

// An invalid region index leaves out untouched, silently: getPhantomDims asks so whether there is a phantom.
void callback_getRegion_Dims(int ireg, int* out) {
  if (!given(refuseRegionDims, out, "output array", "nothing is written")) return;
  if (const Region* R = validRegion(ireg)) {
    out[0] = R->nn.x;
    out[1] = R->nn.y;
    out[2] = R->nn.z;
  }
}

static void putVec(const vec3dRT& v, float* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

void callback_getRegion_Spacing(int ireg, float* out) {
  if (!given(refuseRegionSpacing, out, "output array", "nothing is written")) return;
  if (const Region* R = validRegion(ireg)) putVec(R->hs, out);
}
void callback_getRegion_Origin(int ireg, float* out) {
  if (!given(refuseRegionOrigin, out, "output array", "nothing is written")) return;
  if (const Region* R = validRegion(ireg)) putVec(R->bbox.frame.O, out);
}
void callback_getRegion_Offset(int ireg, float* out) {
  if (!given(refuseRegionOffset, out, "output array", "nothing is written")) return;
  if (const Region* R = validRegion(ireg)) putVec(R->getOffset(), out);
}

// An invalid region index gives -1, silently, as ever; a voxel outside the region's grid gets the error
// value of the callback's kind (NaN for the mass and density, -1 for the material index) with a warning.
float callback_getRegion_Mass(int ireg, int ivxl) {
  const Region* R = validRegion(ireg);
  if (R == nullptr) return -1.0f;
  if (!voxelOfRegion(refuseRegionMass, *R, ivxl, "the result is NaN")) return kRefusedProperty;
  return ((R->hs.x * R->hs.y) * R->hs.z) * R->getRho(static_cast<std::size_t>(ivxl));
}
float callback_getRegion_Density(int ireg, int ivxl) {
  const Region* R = validRegion(ireg);
  if (R == nullptr) return -1.0f;
  if (!voxelOfRegion(refuseRegionDensity, *R, ivxl, "the result is NaN")) return kRefusedProperty;
  return R->getRho(static_cast<std::size_t>(ivxl));
}
int callback_getRegion_Imat(int ireg, int ivxl) {
  const Region* R = validRegion(ireg);
  if (R == nullptr) return -1;
  if (!voxelOfRegion(refuseRegionImat, *R, ivxl, "the result is -1")) return kRefusedIndex;
  return R->getImat(static_cast<std::size_t>(ivxl));
}

void callback_saveGridScorer_f32(const int* dims, const float* spacing, const float* offset, const double* values,
                                 const char* name) {
  const std::string file = name != nullptr ? name : "";
  if (!isEndingWith(file, ".mhd")) {
    std::cerr << redcolor << "Error: cannot identify output file format from pathname extension: " << file
              << normalcolor << "\n"
              << greencolor << "Currently available formats: .mhd" << normalcolor << "\n";
    endProcess(kExitError, true);
  }
  if (leavesOutputDir(file)) refuseFileName("grid output", file);
  checkGridRequest("saveGridScorer_f32", dims, spacing, offset, values);
  const i3d n3{dims[0], dims[1], dims[2]};
  Box3D box{};
  box.frame.O = vec3dRT(offset[0], offset[1], offset[2]);
  box.frame.l = vec3dRT(1, 0, 0);
  box.frame.u = vec3dRT(0, 1, 0);
  box.frame.f = vec3dRT(0, 0, 1);
  box.pivot = vec3dRT(0, 0, 0);
  box.L = vec3dRT(static_cast<float>(dims[0]) * spacing[0], static_cast<float>(dims[1]) * spacing[1],
                  static_cast<float>(dims[2]) * spacing[2]);
  // The grid's geometry goes into the header as it stands: a voxel size that is not a finite length above
  // 0, or a corner that is not finite, places the grid nowhere. So does one finite in centimetres whose
  // header value, in millimetres and in the header's single precision, is not (a voxel size or corner of
  // 1e38 cm is inf mm; 100 voxels of 1e37 cm overflow the extent): checked on the very numbers the header
  // would hold. Nothing is written.
  const MhdGeometry header = mhdHeaderGeometry(n3, box);
  for (int k = 0; k < 3; ++k) {
    const bool spacingOk = spacing[k] > 0 && spacing[k] <= std::numeric_limits<float>::max();
    const bool offsetOk = std::isfinite(offset[k]);
    if (spacingOk && offsetOk && std::isfinite(header.spacing[k]) && std::isfinite(header.offset[k])) continue;
    refuseGridGeometry([&] {
      const std::string size = "the voxel size " + hookValueText(vec3dRT(spacing[0], spacing[1], spacing[2])) + " cm";
      const std::string corner = "the corner " + hookValueText(vec3dRT(offset[0], offset[1], offset[2])) + " cm";
      std::string why;
      if (!spacingOk)
        why = size + ", not a finite length above 0 along each axis";
      else if (!offsetOk)
        why = corner + ", which is not finite";
      else
        why = size + " and " + corner + ", whose header values in millimetres (ElementSpacing " +
              hookValueText(vec3dRT(header.spacing[0], header.spacing[1], header.spacing[2])) + ", Offset " +
              hookValueText(vec3dRT(header.offset[0], header.offset[1], header.offset[2])) +
              ") are not finite in single precision";
      return "the grid " + file + " has " + why + "; nothing is written";
    });
    return;
  }
  const std::string path = joinPath(outputDir, file);
  const uint64_t n = static_cast<uint64_t>(dims[0]) * static_cast<uint64_t>(dims[1]) * static_cast<uint64_t>(dims[2]);
  std::vector<float> f(n);
  for (uint64_t i = 0; i < n; ++i) f[i] = static_cast<float>(values[i]);
  std::cout << "Saving GridScorer to file " << path << "\n";
  write_mhd<float>(path.substr(0, path.size() - 4), f.data(), n3, box, nullptr);
}

// ---- named switches and maps ----

int get_NamedArr3d(const char* name, void** out) {
  if (!given(refuseNamedArr3d, name, "map name", "the result is -1") ||
      !given(refuseNamedArr3d, out, "place for the map's address", "the result is -1"))
    return -1;
  const std::string n = name;
  if (n == "Dose") *out = &Dose;
  else if (n == "LETd") *out = &LETd;
  else if (n == "alphaD") *out = &alphaD;
  else if (n == "weightD") *out = &weightD;
  else if (n == "sqrtBetaD") *out = &sqrtBetaD;
  else {
    std::cerr << redcolor << n << " : var not found!!!" << normalcolor << "\n";
    endProcess(kExitError, true);
  }
  return 0;
}

static bool* namedSwitch(const char* name) {
  const std::string n = name;
  if (n == "lScore_LETd") return &lScore_LETd;
  if (n == "lScore_alphaD") return &lScore_alphaD;
  if (n == "lScore_sqrtBetaD") return &lScore_sqrtBetaD;
  std::cerr << redcolor << n << " : var not found!!!" << normalcolor << "\n";
  endProcess(kExitError, true);
}

int get_NamedBool(const char* name, char* out) {
  if (!given(refuseGetNamedBool, name, "switch name", "the result is -1") ||
      !given(refuseGetNamedBool, out, "place for the switch's value", "the result is -1"))
    return -1;
  *out = static_cast<char>(*namedSwitch(name));
  return 0;
}

int set_NamedBool(const char* name, const char* value) {
  if (!given(refuseSetNamedBool, name, "switch name", "the result is -1") ||
      !given(refuseSetNamedBool, value, "value", "the result is -1"))
    return -1;
  *namedSwitch(name) = *value != 0;
  return 0;
}

int callback_get_set_NamedVar(int code, const char* name, void* p) {
  const int r = code % 100;
  if (r == 56 || r == 57) return get_NamedArr3d(name, static_cast<void**>(p));
  if (r == 5) return code <= 99 ? get_NamedBool(name, static_cast<char*>(p)) : set_NamedBool(name, static_cast<char*>(p));
  return -1;
}

// ---- semaphores ----

int callback_lock_semaphore(unsigned i) {
  checkSemaphoreIndex(i);
  return pthread_mutex_lock(&plugin_mutex[i]);
}
int callback_unlock_semaphore(unsigned i) {
  checkSemaphoreIndex(i);
  return pthread_mutex_unlock(&plugin_mutex[i]);
}
int callback_lock_ivxl_semaphore(unsigned long ivxl) {
  return pthread_mutex_lock(&ivoxel_scoring_mutex[ivxl % kNumVoxelScoringMutexes]);
}
int callback_unlock_ivxl_semaphore(unsigned long ivxl) {
  return pthread_mutex_unlock(&ivoxel_scoring_mutex[ivxl % kNumVoxelScoringMutexes]);
}

// ---- input parameters and directories ----

int callback_getIntParam(const char* name, int dflt) { return readPluginParam<int>(refuseIntParam, name, dflt); }
bool callback_getBoolParam(const char* name, bool dflt) { return readPluginParam<bool>(refuseBoolParam, name, dflt); }
double callback_getFloatParam(const char* name, double dflt) {
  return readPluginParam<double>(refuseFloatParam, name, dflt);
}

char* callback_getStringParam(const char* name, const char* dflt) {
  const std::string v = readPluginParam<std::string>(refuseStringParam, name, dflt != nullptr ? dflt : "");
  char* copy = new char[v.size() + 1];
  std::memcpy(copy, v.c_str(), v.size() + 1);
  return copy;
}

void callback_getVec3dRT(const char* name, vec3dRT* out, const vec3dRT* dflt) {
  if (!given(refuseVec3dRT, out, "output vector", "nothing is written") ||
      !given(refuseVec3dRT, dflt, "default vector", "nothing is written"))
    return;
  *out = readPluginParam<vec3dRT>(refuseVec3dRT, name, *dflt);
}

int callback_mkdir_c(const char* path) { return mkdir_c(path); }

// ---- the plugins' random generator ----

float callback_pluginRandUnif() { return pluginGenerator().uniform(); }
float callback_pluginRandGauss() { return pluginGenerator().gauss(); }
uint64_t callback_pluginGetOneSeed() { return pluginGenerator().newSeed(); }

}  // extern "C"

}  // namespace brix
