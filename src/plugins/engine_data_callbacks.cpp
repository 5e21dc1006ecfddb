// The engine-data callbacks: named queries about the run, materials, regions and the phantom grid, the
// stopping-power and residual tables at a step's start point, the straggling functions, a plugin's grid
// output, named engine switches and maps, semaphores, input parameters, directory creation and the random
// generator reserved for plugins. Thin bridges to the owning subsystems; what they add is the argument
// conventions, the selectors and the refusals.
//
// Safety: text copied into a plugin's buffer is cut to the buffer and always NUL-terminated; file names a
// plugin gives stay inside the output directory; error stops end with a non-zero status.
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

#include "beam/pencil_beams.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/path_utils.h"
#include "core/phantom_ct.h"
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
T readPluginParam(const char* name, T dflt) {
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
    const auto* bytes = static_cast<const char*>(buf);
    const double* grid = nullptr;
    std::memcpy(&grid, bytes, sizeof grid);
    const std::string name(bytes + 8);
    if (leavesOutputDir(name)) refuseFileName("phantom grid output", name);
    const std::string path = joinPath(outputDir, name);
    std::cout << "Saving in output directory: " << name << "\n";
    writePhantomGridScorer2map3d_32bit(grid, path.c_str());
    return;
  }
  if (what == 10) {
    if (len <= 0) return;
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
  const std::size_t i = static_cast<std::size_t>(ivxl);
  if (what == 1) return hs[0] * hs[1] * hs[2] * rho.data[i];
  if (what == 2) return rho.data[i];
  if (what == 3) return static_cast<float>(CTHU.data[i]);
  std::cout << "callback_Phantom_Property not implemented\n";
  haltWithError();
}

// ---- materials ----

int callback_getMat_numEl(int imat) { return matManager.getMat_numEl(imat); }
float callback_getMat_Z(int imat, int iel) { return matManager.getMat_El_Z(imat, iel); }
float callback_getMat_A(int imat, int iel) { return matManager.getMat_El_A(imat, iel); }
float callback_getMat_m(int imat, int iel) { return matManager.getMat_El_m(imat, iel); }
float callback_getMat_w(int imat, int iel) { return matManager.getMat_El_w(imat, iel); }
float callback_getMat_x(int imat, int iel) { return matManager.getMat_El_x(imat, iel); }
float callback_getMat_RelStopPow(int imat) { return matManager.getMat_RSP(imat); }
float callback_getMat_Zmean(int imat) { return matManager.getMat_Z(imat); }
float callback_getMat_Amean(int imat) { return matManager.getMat_A(imat); }
float callback_getMat_Lrad(int imat) { return matManager.getMat_Lrad(imat); }
int callback_getMat_HU(int imat) { return validMaterial(imat) ? matManager.getMat_HU(imat) : kNoHU; }
int callback_getNumMaterials() { return matManager.nmat(); }

void callback_getMatID(int imat, char* buf) {
  const std::string id = validMaterial(imat) ? matManager.getMat_ID(imat) : std::string();
  const std::size_t n = std::min<std::size_t>(id.size(), kRegionIdBufferSize - 1);
  std::memcpy(buf, id.data(), n);
  buf[n] = '\0';
  buf[kRegionIdBufferSize - 1] = '\0';
}

// ---- tables at the step's start point ----

float callback_get_dEds(Step* s, float T) {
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
  return r < 0.0f || r > 1.0f ? -1.0f : r;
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

float callback_landau(float u) { return landau(u); }
float callback_vavilov(float kappa, float beta2, float u) { return Vavilov_lut(kappa, beta2, u); }

// ---- regions ----

int callback_getNumRegions() { return static_cast<int>(regManager.regions.size()); }

int callback_getRegion_Index(const char* name) {
  const Region* R = getRegion(name);
  return R != nullptr ? R->ireg : -1;
}

void callback_getRegion_Dims(int ireg, int* out) {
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
  if (const Region* R = validRegion(ireg)) putVec(R->hs, out);
}
void callback_getRegion_Origin(int ireg, float* out) {
  if (const Region* R = validRegion(ireg)) putVec(R->bbox.frame.O, out);
}
void callback_getRegion_Offset(int ireg, float* out) {
  if (const Region* R = validRegion(ireg)) putVec(R->getOffset(), out);
}

float callback_getRegion_Mass(int ireg, int ivxl) {
  const Region* R = validRegion(ireg);
  if (R == nullptr) return -1.0f;
  return ((R->hs.x * R->hs.y) * R->hs.z) * R->getRho(static_cast<std::size_t>(ivxl));
}
float callback_getRegion_Density(int ireg, int ivxl) {
  const Region* R = validRegion(ireg);
  return R != nullptr ? R->getRho(static_cast<std::size_t>(ivxl)) : -1.0f;
}
int callback_getRegion_Imat(int ireg, int ivxl) {
  const Region* R = validRegion(ireg);
  return R != nullptr ? R->getImat(static_cast<std::size_t>(ivxl)) : -1;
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
  const std::string path = joinPath(outputDir, file);
  const uint64_t n = static_cast<uint64_t>(dims[0]) * static_cast<uint64_t>(dims[1]) * static_cast<uint64_t>(dims[2]);
  std::vector<float> f(n);
  for (uint64_t i = 0; i < n; ++i) f[i] = static_cast<float>(values[i]);
  std::cout << "Saving GridScorer to file " << path << "\n";
  Box3D box{};
  box.frame.O = vec3dRT(offset[0], offset[1], offset[2]);
  box.frame.l = vec3dRT(1, 0, 0);
  box.frame.u = vec3dRT(0, 1, 0);
  box.frame.f = vec3dRT(0, 0, 1);
  box.pivot = vec3dRT(0, 0, 0);
  box.L = vec3dRT(static_cast<float>(dims[0]) * spacing[0], static_cast<float>(dims[1]) * spacing[1],
                  static_cast<float>(dims[2]) * spacing[2]);
  write_mhd<float>(path.substr(0, path.size() - 4), f.data(), i3d{dims[0], dims[1], dims[2]}, box, nullptr);
}

// ---- named switches and maps ----

int get_NamedArr3d(const char* name, void** out) {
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
  *out = static_cast<char>(*namedSwitch(name));
  return 0;
}

int set_NamedBool(const char* name, const char* value) {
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

int callback_getIntParam(const char* name, int dflt) { return readPluginParam<int>(name, dflt); }
bool callback_getBoolParam(const char* name, bool dflt) { return readPluginParam<bool>(name, dflt); }
double callback_getFloatParam(const char* name, double dflt) { return readPluginParam<double>(name, dflt); }

char* callback_getStringParam(const char* name, const char* dflt) {
  const std::string v = readPluginParam<std::string>(name, dflt != nullptr ? dflt : "");
  char* copy = new char[v.size() + 1];
  std::memcpy(copy, v.c_str(), v.size() + 1);
  return copy;
}

void callback_getVec3dRT(const char* name, vec3dRT* out, const vec3dRT* dflt) {
  *out = readPluginParam<vec3dRT>(name, *dflt);
}

int callback_mkdir_c(const char* path) { return mkdir_c(path); }

// ---- the plugins' random generator ----

float callback_pluginRandUnif() { return pluginGenerator().uniform(); }
float callback_pluginRandGauss() { return pluginGenerator().gauss(); }
uint64_t callback_pluginGetOneSeed() { return pluginGenerator().newSeed(); }

}  // extern "C"

}  // namespace brix
