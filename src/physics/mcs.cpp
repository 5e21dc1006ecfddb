#include "physics/mcs.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/fatal_error.h"
#include "core/hook_values.h"
#include "core/physics_settings.h"
#include "core/plugin_hooks.h"
#include "core/random.h"
#include "core/verbosity.h"
#include "core/version.h"
#include "geometry/navigation.h"
#include "geometry/region_manager.h"
#include "geometry/voxel_tools.h"
#include "input/number_scanner.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "physics/geometry_step.h"
#include "physics/mcs_formulas.h"
#include "records/step.h"

namespace brix {

std::vector<std::string> modeName;
float Tmin = 1.0f;
float deltaT = 5.0f;
float logsmin = -4.0f;
float deltalogs = 0.1f;

McsTable weight1_2GR, sigma_c_2GR, weight2_2GR, sigma_t_2GR, a_2GR, b_2GR, m_2GR;
McsTable sigma_c_2G, sigma_t_2G, weight_2G;
McsTable sigma_c_3G, sigma_t1_3G, weight1_3G, sigma_t2_3G, weight2_3G;
McsTable sigma_c_G2R, expo1, bpar1, expo2, bpar2, weight1_G2R, weight2_G2R;

char* MCSTAB = nullptr;
int MCSTABsize = 0;
std::atomic<std::uint64_t> mcsNaNDirectionCount{0};

const char* const kMcsTableEntries[7] = {"data/mcs/w1_2GR.txt", "data/mcs/sigma_c_2GR.txt",
                                         "data/mcs/w2_2GR.txt", "data/mcs/sigma_t_2GR.txt",
                                         "data/mcs/w3_2GR.txt", "data/mcs/b_2GR.txt",
                                         "data/mcs/m_2GR.txt"};

namespace {

constexpr int kPhysics = 0;  // verbosity section of the physics packages
constexpr float kTableTmax = 236.0f;            // [MeV] last energy column
constexpr float kLogStepMin = -4.0f;            // log10 of the thinnest tabulated layer [g/cm2]
constexpr float kLogStepMax = 1.0f;             // log10 of the thickest
constexpr float kMinLateralPath = 5e-5f;        // [cm] shorter steps are not shifted sideways
constexpr float kSqrt12 = 3.4641016f;
constexpr float kSmallestOmega = 1.1920929e-7f;  // 2^-23: replaces 1 - u = 0 in the 2GR sampling
constexpr double kTwoPi = 6.283185307179586;

// The plugins' polar angles that give no direction: the first one of the run is reported.
HookRefusal refuseTheta{"UserHook_mcs_theta"};
constexpr int kNonInteracting[] = {1, 3, 6};     // GEORAY, NEUTRON, PHOTON
constexpr int kProton = 2;


std::vector<char> mcsGpuStorage;  // the bytes behind MCSTAB

bool isNonInteracting(int iray) {
  return std::find(std::begin(kNonInteracting), std::end(kNonInteracting), iray) != std::end(kNonInteracting);
}

inline vec3dRT add3(const vec3dRT& a, float s, const vec3dRT& b) { return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}; }
inline float norm3(const vec3dRT& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline void normalizeIfNonZero(vec3dRT& v) {
  const float n = norm3(v);
  if (n > 0) v /= n;
}
// A number as messages write it (six significant digits, as a stream does).
std::string numberText(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

inline bool hasNaN(const vec3dRT& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

// Bilinear lookup of nt tables at (T, logStep); the upper neighbours are clamped onto the last column/row.
void lookup(float T, float logStep, McsTable* const* tables, int nt, float* out) {
  int iT = static_cast<int>((T - Tmin) / deltaT);
  const float fT = (T - (Tmin + static_cast<float>(iT) * deltaT)) / deltaT;
  int il = static_cast<int>((logStep - logsmin) / deltalogs);
  const float fl = (logStep - static_cast<float>(il) * deltalogs - logsmin) / deltalogs;
  iT = std::clamp(iT, 0, kMcsCols - 1);
  il = std::clamp(il, 0, kMcsRows - 1);
  const int iT1 = std::min(iT + 1, kMcsCols - 1), il1 = std::min(il + 1, kMcsRows - 1);
  for (int k = 0; k < nt; ++k) {
    const McsTable& t = *tables[k];
    const float lower = t[il][iT] + fT * (t[il][iT1] - t[il][iT]);
    const float upper = t[il1][iT] + fT * (t[il1][iT1] - t[il1][iT]);
    out[k] = lower + fl * (upper - lower);
  }
}

struct TwoGRDraw {
  float p = 0, u = 0, phi = 0;
};

// 2GR projected-angle magnitude from the seven parameters; p then u from the given uniform source.
template <class Uniform>
float sample2GR(const float* par, Uniform uniform, TwoGRDraw& d) {
  d.p = uniform();
  d.u = uniform();
  float omega = 1.0f - d.u;
  if (omega == 0.0f) omega = kSmallestOmega;
  float phi;
  if (d.p <= par[0]) {
    phi = std::sqrt(-2.0f * std::log(omega)) * par[1];
  } else if (d.p <= par[0] + par[2]) {
    phi = std::sqrt(-2.0f * std::log(omega)) * par[3];
  } else {
    phi = std::sqrt(par[5] * (std::pow(omega, -1.0f / (2.0f * par[6] - 1.0f)) - 1.0f));
  }
  d.phi = phi;
  return phi;
}

void report2GRBroken(const TwoGRDraw& d, const float* par, float T, float rhodz, float L) {
  if (!(d.phi < 0.0f || std::isnan(d.phi) || std::isinf(d.phi))) return;
  std::ostringstream s;
  float omega = 1.0f - d.u;
  if (omega == 0.0f) omega = kSmallestOmega;
  s << "2GR phi p u " << d.phi << " " << d.p << " " << d.u << "\n";
  s << "log(1-u) " << std::log(1.0f - d.u) << " " << std::log(omega) << "\n";
  s << "phi p u " << d.phi << " " << d.p << " " << d.u;
  for (int k = 0; k < 7; ++k) s << " " << par[k];
  s << "\n";
  s << "T step logstep " << T << "," << rhodz << "," << L << "\n";
  std::cout << s.str() << std::flush;
}

// The 2GR parameters of every cell within their ranges (mcs.h); false with the table, the number's place in
// the file, its cell and its value in error.
bool checkMcsCells(const McsTable* t, const char* const* names, std::string& error) {
  static const char* const labels[7] = {"w1", "sigma_c", "w2", "sigma_t", "w3", "b", "m"};
  auto fail = [&](int k, int j, int i, const std::string& why) {
    std::ostringstream s;
    s << "scattering table '" << names[k] << "', number " << j * kMcsCols + i + 1 << " (thickness row "
      << j + 1 << " of " << kMcsRows << ", 10^" << logsmin + deltalogs * static_cast<float>(j)
      << " g/cm2; energy column " << i + 1 << " of " << kMcsCols << ", "
      << Tmin + deltaT * static_cast<float>(i) << " MeV): " << labels[k] << " = " << t[k][j][i] << " " << why;
    error = s.str();
    return false;
  };
  for (int j = 0; j < kMcsRows; ++j)
    for (int i = 0; i < kMcsCols; ++i) {
      for (int k = 0; k < 7; ++k)
        if (!std::isfinite(t[k][j][i])) return fail(k, j, i, "is not a finite number");
      const float w1 = t[0][j][i], w2 = t[2][j][i];
      if (w1 == 0.0f) continue;  // an empty cell: no deflection, whatever else it holds
      for (int k : {0, 2, 4})
        if (!(t[k][j][i] >= 0.0f && t[k][j][i] <= 1.0f))
          return fail(k, j, i, "lies outside 0 to 1, a probability");
      if (w1 + w2 > 1.0f + kMcsProbabilitySlack) {
        std::ostringstream why;
        why << "makes w1 + w2 = " << w1 + w2 << " with w1 = " << w1 << " of '" << names[0]
            << "': the two Gaussians' probabilities add up to at most 1";
        return fail(2, j, i, why.str());
      }
      for (int k : {1, 3})
        if (!(t[k][j][i] >= 0.0f && t[k][j][i] <= kMaxMcsWidth))
          return fail(k, j, i,
                      "lies outside 0 to " + numberText(kMaxMcsWidth) +
                          " rad, the widths a Gaussian of "
                          "multiple scattering has");
      if (!(t[5][j][i] > 0.0f && t[5][j][i] <= kMaxMcsWidth * kMaxMcsWidth))
        return fail(5, j, i,
                    "is not above 0 and at most " + numberText(kMaxMcsWidth * kMaxMcsWidth) +
                        " rad^2, the tail's angle scale squared");
      if (!(t[6][j][i] > 0.5f && t[6][j][i] <= kMaxMcsTailExponent))
        return fail(6, j, i,
                    "is not above 0.5 and at most " + numberText(kMaxMcsTailExponent) +
                        ": the tail falls as (1 + theta^2/b)^(-2m) and is drawn with the power "
                        "-1/(2m - 1)");
    }
  return true;
}

[[noreturn]] void modeNotImplemented() {
  std::cout << "arrrrgh! MCS mode not implemented!!!!" << std::endl;
  halt();
}

}  // namespace

// ---- set-up ----

bool loadMCSTables2GR(const std::string* texts, const char* const* names, std::string& error) {
  std::string_view views[7];
  for (int k = 0; k < 7; ++k) views[k] = texts[k];
  return loadMCSTables2GR(views, names, error);
}

bool loadMCSTables2GR(const std::string_view* texts, const char* const* names, std::string& error) {
  McsTable* dst[7] = {&weight1_2GR, &sigma_c_2GR, &weight2_2GR, &sigma_t_2GR, &a_2GR, &b_2GR, &m_2GR};
  static McsTable scratch[7];
  FloatScanner in[7];
  for (int k = 0; k < 7; ++k) in[k] = FloatScanner(texts[k]);
  for (int j = 0; j < kMcsRows; ++j)
    for (int i = 0; i < kMcsCols; ++i)
      for (int k = 0; k < 7; ++k) {
        // A stream at end of file after the last number is fine; a failed extraction is not.
        if (!in[k].next(scratch[k][j][i])) {
          const int count = j * kMcsCols + i;
          error = std::string("scattering table '") + names[k] + "' " +
                  (texts[k].empty() ? std::string("is missing or empty")
                                    : "holds " + std::to_string(count) + " numbers where " +
                                          std::to_string(kMcsRows * kMcsCols) +
                                          " are declared (short, or not a number at number " +
                                          std::to_string(count + 1) + ")");
          return false;
        }
      }
  if (!checkMcsCells(scratch, names, error)) return false;
  for (int k = 0; k < 7; ++k) std::copy(&scratch[k][0][0], &scratch[k][0][0] + kMcsRows * kMcsCols, &(*dst[k])[0][0]);
  if (Verbose[kPhysics] >= 5) {
    std::cout << "amp1[0][0] = " << weight1_2GR[0][0] << "\n" << "amp2[0][0] = " << weight2_2GR[0][0] << std::endl;
  }
  for (int j = 0; j < kMcsRows; ++j)
    for (int i = 0; i < kMcsCols; ++i)
      if (weight1_2GR[j][i] == 0.0f) {  // empty cell: no deflection
        weight1_2GR[j][i] = 1, sigma_c_2GR[j][i] = 0, weight2_2GR[j][i] = 0, sigma_t_2GR[j][i] = 0;
        a_2GR[j][i] = 1, b_2GR[j][i] = 1, m_2GR[j][i] = 1;
      }
  const double factor = static_cast<double>(mcsSigmaCRescaleFactor) * kSigmaCCalibration;
  for (auto& row : sigma_c_2GR)
    for (float& v : row) v = static_cast<float>(v * factor);
  if (Verbose[kPhysics] >= 5) {
    std::cout << "w1[0][0] = " << weight1_2GR[0][0] << "\n" << "w2[0][0] = " << weight2_2GR[0][0] << std::endl;
  }
  if (MCSTAB != nullptr) {
    void* p = MCSTAB;
    for (McsTable* t : {&weight1_2GR, &sigma_c_2GR, &weight2_2GR, &sigma_t_2GR, &b_2GR, &m_2GR})
      p = memcpy_advdes(p, &(*t)[0][0], kMcsTableBytes);
  }
  return true;
}

int initMCS() {
  if (!lTracking_mcs) {
    if (Verbose[kPhysics] >= 1) std::cout << magentacolor << "\tMCS is disabled" << normalcolor << std::endl;
    return 0;
  }
  // Zero-filled, so that a GPU engine reading it in a mode that does not build it reads zeros.
  mcsGpuStorage.assign(kMcsGpuTableBytes, 0);
  MCSTAB = mcsGpuStorage.data();
  MCSTABsize = kMcsGpuTableBytes;
  if (Verbose[kPhysics] > 2) std::cout << "MCS mode for protons: " << mcsMode << std::endl;
  modeName.clear();  // the package may be set up again (an embedded engine initialised once more)
  for (const char* label :
       {"single gaussian: Highland's formula (1G-H)", "single gaussian model (1G)", "double gaussian model (2G)",
        "triple gaussian model (3G)", "gaussian + double rutherford model (G2R)",
        "double gaussian + rutherford model (2GR)",
        "single gaussian: Rossi-Greisen formula + correction a' la Fippel (1G-RGF)"})
    modeName.push_back(label);
  if (mcsMode == 0 || mcsMode == 6 || mcsMode == 5) {
    if (Verbose[kPhysics] >= 3) std::cout << "\t" << modeName[mcsMode] << std::endl;
  } else {
    std::cout << "mode " << mcsMode << " not implemented" << std::endl;
    std::cout << "valid modes are presently: 0,5 and 6 with default=5" << std::endl;
    return 1;
  }
  if (mcsMode == 5) {
    std::string texts[7], names[7];
    const char* named[7];
    for (int k = 0; k < 7; ++k) {
      texts[k] = dataManager.getTextFile(kMcsTableEntries[k]);
      names[k] =
          std::string(kMcsTableEntries[k]) + (dataManager.path.empty() ? "" : " in " + dataManager.path);
      named[k] = names[k].c_str();
    }
    std::string error;
    if (!loadMCSTables2GR(texts, named, error)) {
      std::cerr << redcolor << "Error: " << error << normalcolor << std::endl;
      return 1;
    }
  }
  if (Verbose[kPhysics] >= 3)
    std::cout << "MCS mode for other charged particles: " << 0 << " (Highland's formula)" << std::endl;
  return 0;
}

// ---- lookups ----

void getMCSParameters_2GR(float T, float logStep, float* out) {
  static McsTable* const t[7] = {&weight1_2GR, &sigma_c_2GR, &weight2_2GR, &sigma_t_2GR, &a_2GR, &b_2GR, &m_2GR};
  lookup(T, logStep, t, 7, out);
}

void getMCSParameters_2G(float T, float logStep, float* out) {
  static McsTable* const t[3] = {&sigma_c_2G, &sigma_t_2G, &weight_2G};
  lookup(T, logStep, t, 3, out);
}

void getMCSParameters_3G(float T, float logStep, float* out) {
  static McsTable* const t[5] = {&sigma_c_3G, &sigma_t1_3G, &sigma_t2_3G, &weight1_3G, &weight2_3G};
  lookup(T, logStep, t, 5, out);
}

void getMCSParameters_G2R(float T, float logStep, float* out) {
  static McsTable* const t[7] = {&sigma_c_G2R, &bpar1, &expo1, &bpar2, &expo2, &weight1_G2R, &weight2_G2R};
  const int iT = static_cast<int>((T - Tmin) / deltaT);
  const float fT = (T - (Tmin + static_cast<float>(iT) * deltaT)) / deltaT;
  const int il = static_cast<int>((logStep - logsmin) / deltalogs);
  const float fl = (logStep - static_cast<float>(il) * deltalogs - logsmin) / deltalogs;
  std::printf("%d %d %e %e \n", iT, il, fT, fl);
  lookup(T, logStep, t, 7, out);
  const int i0 = std::clamp(iT, 0, kMcsCols - 1), j0 = std::clamp(il, 0, kMcsRows - 1);
  const int i1 = std::min(i0 + 1, kMcsCols - 1), j1 = std::min(j0 + 1, kMcsRows - 1);
  std::printf("%e %e %e %e \n", sigma_c_G2R[j0][i0], sigma_c_G2R[j0][i1], sigma_c_G2R[j1][i0], sigma_c_G2R[j1][i1]);
}

// ---- widths and the step limit ----

float Highland(const Step& step, float x, float X0) {
  const pdata_s& p = PData[step.iray];
  return brix_highland(static_cast<float>(step.A.T), p.m, p.q, p.mcsFac0 * mcsSigmaCRescaleFactor, x, X0);
}

float RossiGreisenFippel(const Step& step, float x, float X0) {
  const pdata_s& p = PData[step.iray];
  return brix_rossi_greisen_fippel(static_cast<float>(step.A.T), p.m, p.mcsFac0 * mcsSigmaCRescaleFactor, x, X0);
}

float mcsStepLimiter(Step& step) {
  const pdata_s& p = PData[step.iray];
  if (p.q == 0 || step.rho == 0.0f) return std::numeric_limits<float>::infinity();
  const float X0 = matManager.getMat_Lrad(step.imatA);
  const double pbeta = brix_pbeta(static_cast<float>(step.A.T), p.m);
  const double r = 0.6 * pbeta / (13.6 * std::abs(p.q) * static_cast<double>(p.mcsFac0) * mcsSigmaCRescaleFactor);
  return static_cast<float>(r * r * X0 / step.rho);
}

// ---- rotations ----

void Rotate_With_Phi(vec3dRT& v, float phix, float phiy) {
  vec3dRT e1, e2;
  triad(v, e1, e2);
  vec3dRT w = add3(add3(v, phix, e1), phiy, e2);
  normalizeIfNonZero(w);
  v = w;
}

void Rotate_With_Theta(vec3dRT& v, float a, float b) {
  vec3dRT e1, e2;
  triad(v, e1, e2);
  const float c = std::sqrt(1.0f - a * a - b * b);
  vec3dRT w{c * v.x + a * e1.x + b * e2.x, c * v.y + a * e1.y + b * e2.y, c * v.z + a * e1.z + b * e2.z};
  normalizeIfNonZero(w);
  v = w;
}

void deflectDirection(vec3dRT& v, float theta, float phi) {
  vec3dRT e1, e2;
  triad(v, e1, e2);
  const float c = std::cos(theta), s = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  vec3dRT w{c * v.x + s * (cp * e1.x + sp * e2.x), c * v.y + s * (cp * e1.y + sp * e2.y),
            c * v.z + s * (cp * e1.z + sp * e2.z)};
  normalizeIfNonZero(w);
  v = w;
}

void Rotate_And_Displace(Step& step, float phix, float phiy, float dx, float dy, float) {
  const vec3dRT d = step.A.v;
  vec3dRT e1, e2;
  triad(d, e1, e2);
  const Region* reg = getRegion(static_cast<int>(step.A.ireg));
  if (reg != nullptr && reg->mcsLateralStep && step.pathLength > kMinLateralPath && !lPenelopeLDA) {
    const vec3dRT h = *reg->get_hs(step.igeom);
    // B is in A's region frame but may sit in another voxel than A: the snap onto a child's face locates
    // it afresh, and a face shared by a voxel and the child puts it in the next voxel. The displacement
    // and the chord are taken in A's voxel, where the re-trace starts.
    for (int k = 0; k < 3; ++k)
      step.B.x[k] += float(int(step.B.currvxl[k]) - int(step.A.currvxl[k])) * h[k];
    step.B.x = add3(add3(step.B.x, dx, e1), dy, e2);
    clampToVoxel(step.B.x, h);
    vec3dRT chord{step.B.x.x - step.A.x.x, step.B.x.y - step.A.x.y, step.B.x.z - step.A.x.z};
    const float len = norm3(chord);
    if (len > 0) step.A.v = {chord.x / len, chord.y / len, chord.z / len};
    // Re-trace from A along the chord: B gets its region and voxel through the geometry.
    step.B.v = step.A.v;
    step.B.currvxl = step.A.currvxl;
    step.B.ireg = step.A.ireg;
    step.B.idx = step.A.idx;
    step.pathLength = geometryStep(step, len);
  }
  vec3dRT w = add3(add3(d, phix, e1), phiy, e2);
  normalizeIfNonZero(w);
  step.B.v = w;
  if (lPenelopeLDA) penelopeLDA(step);
}

void penelopeLDA(Step& step) {
  // The whole trace of one step is composed first and written at once, so that the lines of one step stay
  // together when several threads trace.
  thread_local std::ostringstream trace;
  trace.str(std::string());
  trace << greencolor << "Penelope LDA -->\n";
  const float s = step.pathLength;
  const float u = myfrand(&step.randState);
  const float s1 = u * s;
  auto points = [&]() {
    trace << "A.x A.v " << step.A.x << " " << step.A.v << "\n";
    trace << "B.x B.v " << step.B.x << " " << step.B.v << "\n";
  };
  points();
  const tag_phaseSpace savedA = step.A;
  // The hinge: s1 along the old direction, inside A's voxel. A step may end on the voxel's face, and the
  // hinge then lies on that face or, by the rounding of the move, a hair beyond it: it is kept in the voxel.
  step.A.x = add3(step.A.x, s1, step.A.v);
  if (const Region* r = getRegion(static_cast<int>(step.A.ireg))) clampToVoxel(step.A.x, *r->get_hs(step.igeom));
  const float c = step.A.v.x * step.B.v.x + step.A.v.y * step.B.v.y + step.A.v.z * step.B.v.z;
  const float maxLen = c > 0 ? (s - s1) / c : (c < 0 ? -s / c : 1e32f);
  step.A.v = step.B.v;
  const vec3dRT newDir = step.B.v;
  step.B = step.A;
  step.B.v = newDir;
  float s2 = 0;
  // A hinge on a face of the voxel with the new direction pointing out through it has no second leg in
  // this voxel: the particle leaves the voxel at the hinge, and the next step goes on from there. (From
  // such a point the straight path has no exit, and the geometric step would stop the run.)
  if (!isTangentCrossing(step.igeom, step.A)) s2 = geometryStep(step, maxLen);
  points();
  step.pathLength = s1 + s2;
  trace << "truePathlength: " << s << " -> " << s1 << " + " << s2 << " = " << s1 + s2 << "\n";
  step.A = savedA;
  trace << "Penelope LDA <--" << normalcolor << "\n";
  const std::string text = trace.str();
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::cout.flush();
}

// ---- scattering of a step ----

void sampleGaussianScatter(uint64_t* state, float sigma, float dz, float& phix, float& phiy, float& dx, float& dy) {
  float a1, a2, b1, b2;
  polarGaussPairF(state, a1, a2);
  polarGaussPairF(state, b1, b2);
  phix = a1 * sigma;
  phiy = b1 * sigma;
  // Fermi-Eyges over the step: shift = theta dz/2 + an independent part of width sigma dz/sqrt(12).
  dx = a1 * sigma * dz / 2 + a2 * sigma * dz / kSqrt12;
  dy = b1 * sigma * dz / 2 + b2 * sigma * dz / kSqrt12;
}

namespace {

// The plugins' polar angle of a step, in load order, until one gives an angle: true when one did (the
// direction at B is then turned by it and a uniform azimuth). A negative angle leaves the step to the next
// plugin or the engine; so does one that is not a number or infinite, which gives no direction (cos and sin
// are not numbers) and is refused.
[[gnu::noinline]] bool pluginDeflection(Step& step) {
  for (auto hook : pluginHooks.UserHook_mcs_theta) {
    const float theta = hook(&step);
    if (theta < 0.0f) continue;
    if (!(theta <= FLT_MAX)) {
      refuseTheta(hook, [&] {
        return "returned the polar angle " + hookValueText(theta) +
               " rad; an angle is a finite number of radians (a negative one leaves the step to the engine), "
               "and the engine's scattering takes such a step";
      });
      continue;
    }
    const float phi = static_cast<float>(kTwoPi * myfrand(&step.randState));
    vec3dRT e1, e2;
    triad(step.B.v, e1, e2);
    const float c = std::cos(theta), s = std::sin(theta);
    vec3dRT w{c * step.B.v.x + s * (std::cos(phi) * e1.x + std::sin(phi) * e2.x),
              c * step.B.v.y + s * (std::cos(phi) * e1.y + std::sin(phi) * e2.y),
              c * step.B.v.z + s * (std::cos(phi) * e1.z + std::sin(phi) * e2.z)};
    normalizeIfNonZero(w);
    step.B.v = w;
    if (lPenelopeLDA) penelopeLDA(step);
    // An angle beyond a right angle sends the particle back the way it came: most steps turned so keep a
    // track where it is (the step-cap report names the hook then).
    if (theta > 1.5707964f) noteStepShapedBy(kShapedByScattering, reinterpret_cast<const void*>(hook));
    return true;
  }
  return false;
}

}  // namespace

void mcscattering(Step& step) {
  // 1. A plugin may give the polar angle.
  if (!pluginHooks.UserHook_mcs_theta.empty() && pluginDeflection(step)) return;
  const int iray = step.iray;
  if (isNonInteracting(iray)) return;
  const float rhodz = step.rho * step.pathLength;
  const float X0 = matManager.getMat_Lrad(step.imatA);
  const float T = static_cast<float>(step.A.T);
  // A particle at rest or a step of no length has nothing to scatter (its width would be 0 x infinity: a
  // secondary emitted with zero energy took such a step and was stopped as a fault).
  if (!(T > 0.0f) || !(rhodz > 0.0f)) return;
  float phix = 0, phiy = 0, dx = 0, dy = 0, sigma = 0;
  float L = 0;  // log10 of the step [g/cm2]: only the tabulated model needs it
  TwoGRDraw d;
  int mode;
  if (iray == kProton && mcsMode == 6) {
    sigma = RossiGreisenFippel(step, rhodz, X0);
    mode = 6;
  } else {
    mode = iray == kProton ? mcsMode : 0;
    if (mode == 5) L = std::log10(rhodz);
    if (mode == 5 && (!(L >= kLogStepMin && L <= kLogStepMax) || T < Tmin || T > kTableTmax)) mode = 0;
    if (mode == 0) {
      sigma = Highland(step, rhodz, X0);
    } else if (mode != 5) {
      modeNotImplemented();
    }
  }
  if (mode == 5) {
    float par[7];
    getMCSParameters_2GR(T, L, par);
    const float phi = sample2GR(par, [&]() { return myfrand(&step.randState); }, d);
    report2GRBroken(d, par, T, rhodz, L);
    // The tables are for water: other media scale the angle with their radiation length (the width
    // grows like sqrt(rho dz / X0)).
    const float scaled = phi * std::sqrt(kWaterRadiationLength / X0);
    const float alpha = static_cast<float>(kTwoPi * myfrand(&step.randState));
    phix = scaled * std::cos(alpha);
    phiy = scaled * std::sin(alpha);
  } else {
    sampleGaussianScatter(&step.randState, sigma, step.pathLength, phix, phiy, dx, dy);
  }
  const vec3dRT dB = step.B.v;
  Rotate_And_Displace(step, phix, phiy, dx, dy);
  if (hasNaN(step.B.v)) {
    if (mcsNaNDirectionCount.fetch_add(1) == 0) {
      std::ostringstream s;
      s << orangecolor << "Warning: a scattering step produced a direction that is not a number; the particle "
        << "is stopped and its energy deposited locally (counted, warned once per run)" << normalcolor << "\n";
      s << "mcs error ==>\n" << "v0 " << dB << "\n" << "phix phiy " << phix << " " << phiy << "\n"
        << "p u phi " << d.p << " " << d.u << " " << d.phi << "\n" << "v1 " << step.B.v << "\n"
        << "rhodz " << rhodz << "\n" << "Lrad " << X0 << "\n" << "mcs error <==\n";
      std::cout << s.str() << std::flush;
    }
    step.B.v = hasNaN(dB) ? vec3dRT{0.0f, 0.0f, 1.0f} : dB;  // any finite direction: the track ends here
    step.E_loc += static_cast<float>(step.A.T);
    step.B.T = 0;
    step.flags |= fFinalStep | fErrorOccurred;
  }
}

}  // namespace brix
