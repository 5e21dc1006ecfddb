// Beam-line filter models: parameter strings, the tabulated transfer functions and the water slab.
#include "beam/beamline_filters.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "beam/beamline_filter_tables.h"
#include "beam/water_slab.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/random.h"
#include "core/vec3d.h"
#include "materials/particle_table.h"
#include "physics/mcs.h"

namespace brix {

namespace {

constexpr double kDegToRad = 0.017453292519943;
constexpr int kTableRows = 301;  // 0..300 MeV

// Reads the model's values in order; a value that cannot be read is an error stop naming the class.
class ParameterReader {
 public:
  ParameterReader(const char* text, const char* cls) : in_(text ? text : ""), cls_(cls) {}
  template <typename T>
  T next() {
    T v{};
    if (!(in_ >> v)) {
      std::cout << "Error in loading " << cls_ << " parameters: check input file" << std::endl;
      haltWithError();
    }
    return v;
  }

 private:
  std::istringstream in_;
  const char* cls_;
};

void requireVersion(int version, int lo, int hi) {
  if (version >= lo && version <= hi) return;
  std::cout << "Version " << version << " not supported" << std::endl;
  haltWithError();
}

void discard(Ray& ray) { ray.T = kRayFinishedT; }

// Gaussian pair by the polar method in double precision from the working state.
void polarPairD(uint64_t* s, double& g1, double& g2) {
  double p, q, r;
  do {
    p = 2.0 * mydrand(s) - 1.0;
    q = 2.0 * mydrand(s) - 1.0;
    r = p * p + q * q;
  } while (r >= 1.0 || r == 0.0);
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  g1 = p * f;
  g2 = q * f;
}

// The Gaussian deviates of one passage through an element, drawn in this order from the working state: a
// double-precision pair (a1, a2), then two single-precision pairs (b1, b2) and (c1, c2).
struct PassageDeviates {
  double a1, a2;
  float b1, b2, c1, c2;
};

PassageDeviates drawPassageDeviates(uint64_t* state) {
  PassageDeviates g;
  polarPairD(state, g.a1, g.a2);
  polarGaussPairF(state, g.b1, g.b2);
  polarGaussPairF(state, g.c1, g.c2);
  return g;
}

// Moves the particle w [cm] along its direction plus lateral offsets dx1, dx2 [cm] along the two axes normal
// to it, then turns it by the angles th1, th2 [rad] in the planes of those axes.
void kick(Ray& ray, float w, float dx1, float dx2, float th1, float th2) {
  vec3dRT e1, e2;
  triad(ray.v, e1, e2);
  const vec3dRT v0 = ray.v;
  ray.x = vec3dRT(ray.x.x + w * v0.x + dx1 * e1.x + dx2 * e2.x, ray.x.y + w * v0.y + dx1 * e1.y + dx2 * e2.y,
                  ray.x.z + w * v0.z + dx1 * e1.z + dx2 * e2.z);
  Rotate_With_Phi(ray.v, th1, th2);
}

// The kick of a thick element: offsets of spread sx [cm] and angles of spread st [rad], the angle in each
// plane correlated with the offset in that plane by rho.
void correlatedKick(Ray& ray, float w, float sx, float st, float rho, const PassageDeviates& g) {
  const float W = std::sqrt(std::fmax(0.0f, 1.0f - rho * rho));  // |rho| <= 1 by construction; never NaN
  const float a1 = static_cast<float>(g.a1);
  kick(ray, w, sx * a1, sx * g.b1, st * (rho * a1 + W * g.b2), st * (rho * g.b1 + W * g.c2));
}

// Row r and interpolation fraction of energy T on a 1-MeV table; energies from the last row up use the
// last row (f = 0) and report the excess above it.
struct TableSpot {
  int r;
  float f;
  double excess;  // [MeV] above the last row
};

TableSpot tableSpot(double T) {
  if (T >= kTableRows - 1) return {kTableRows - 1, 0.0f, T - (kTableRows - 1)};
  const int r = static_cast<int>(T);
  return {r, static_cast<float>(T - r), 0.0};
}

template <std::size_t N>
float interp(const float (*table)[N], const TableSpot& s, int col) {
  const float a = table[s.r][col];
  if (s.f == 0.0f) return a;
  return a + s.f * (table[s.r + 1][col] - a);
}

// The tabulated element: transmission test, mean energy and spreads, then the position and angle kicks.
// Range shifter (correlated = true): the angle in each plane is correlated with the position offset.
template <std::size_t N>
void applyTable(const float (*table)[N], Ray& ray, bool correlated) {
  if (!(ray.T >= 0)) return;  // already discarded (or not a number): nothing passes
  const TableSpot s = tableSpot(ray.T);
  if (!(table[s.r][3] > 0)) {
    discard(ray);
    return;
  }
  uint64_t state = ray.randState;
  const float u = myfrand(&state);
  if (interp(table, s, 2) < u) {
    ray.randState = state;
    discard(ray);
    return;
  }
  const float Emean = interp(table, s, 3) + static_cast<float>(s.excess);
  const float sE = interp(table, s, 4), sx = interp(table, s, 5), st = interp(table, s, 6);
  const float w = table[s.r][1];
  const PassageDeviates g = drawPassageDeviates(&state);
  ray.randState = state;
  ray.T = Emean + sE * g.a2;
  if (!correlated) {
    kick(ray, w, sx * static_cast<float>(g.a1), sx * g.b2, st * g.b1, st * g.c2);
  } else {
    correlatedKick(ray, w, sx, st, interp(table, s, 7), g);
  }
  if (!(ray.T > 0)) discard(ray);  // a Gaussian tail below zero energy: the proton stopped
}

}  // namespace

void apply_P_DASK_BL_F1(Ray& ray) { applyTable(filter_P_DASK_BL_F1, ray, false); }
void apply_RS3cmR1(Ray& ray) { applyTable(rangeShifter_RS3cmR1, ray, true); }

// ---- BeamlineFilter ----

BeamlineFilter::BeamlineFilter(const char* parameters) {
  if (parameters != nullptr) load(parameters);
}

void BeamlineFilter::load(const char* parameters) {
  ParameterReader in(parameters, "BeamlineFilter");
  version = in.next<int>();
  requireVersion(version, 1, 1);
  std::cout << "\t DASK Beamline transfer function for protons at F1 \n"
            << "\t using conventional virtual source point at 582 cm away from isocenter =>\n";
  distanceReference = 0;
  distance = 518;
  std::cout << "\t filter distance from source: " << distance << " cm\n";
}

void BeamlineFilter::apply(double, double, Ray& ray) {
  if (version == 1) {
    apply_P_DASK_BL_F1(ray);
    return;
  }
  std::cout << "\t Beamline filter not implemented " << modelName << "\n";
}

// ---- FieldClip ----

FieldClip::FieldClip(const char* parameters) {
  if (parameters != nullptr) load(parameters);
}

void FieldClip::load(const char* parameters) {
  ParameterReader in(parameters, "FieldClip");
  version = in.next<int>();
  requireVersion(version, 1, 2);
  aperture = in.next<double>();
  std::cout << (version == 1 ? "\t circular clipping with diameter = " : "\t square clipping with side = ") << aperture
            << "\n";
}

void FieldClip::apply(double x, double y, Ray& ray) {
  if (version == 1 && x * x + y * y > aperture * aperture / 4) discard(ray);
  if (version == 2 && (std::fabs(x) > aperture / 2 || std::fabs(y) > aperture / 2)) discard(ray);
}

// ---- RangeShifter ----

RangeShifter::RangeShifter(const char* parameters) {
  if (parameters != nullptr) load(parameters);
}

void RangeShifter::load(const char* parameters) {
  ParameterReader in(parameters, "RangeShifter");
  version = in.next<int>();
  requireVersion(version, 1, 1);
  modelName = in.next<std::string>();
  std::cout << "\t DASK Range Shifter for protons = " << modelName << "\n";
  if (modelName != "RS3cmR1") {
    std::cout << redcolor << "Error: Range Shifter '" << modelName << "' not implemented" << normalcolor << std::endl;
    haltWithError();
  }
  modelId = 10;
  WET = 3.12f;
  const float d = in.next<float>();
  std::cout << "\t distance of exit surface from isocenter: " << d << " cm\n"
            << "\t rangeshifter Water Equivalent Thickness " << WET << "\n";
  distanceReference = 1;
  distance = d + WET;
}

void RangeShifter::apply(double, double, Ray& ray) {
  if (modelId == 10) {
    apply_RS3cmR1(ray);
    return;
  }
  std::cout << "\t Range Shifter not implemented " << modelName << "\n";
}

// ---- RippleFilter ----

RippleFilter::RippleFilter(const char* parameters) {
  if (parameters != nullptr) load(parameters);
}

void RippleFilter::load(const char* parameters) {
  ParameterReader in(parameters, "RippleFilter");
  version = in.next<int>();
  requireVersion(version, 1, 1);
  density = in.next<float>();
  depth = in.next<double>();
  depthAmplitude = in.next<double>();
  spacing = in.next<double>();
  const double angle = in.next<double>();
  std::cout << "\t water equivalent density = " << density << "\n\t spacing = " << spacing << " (cm)\n\t depth = " << depth
            << " + " << depthAmplitude << " (cm)\n\t orientation = " << angle << " (deg)\n\n";
  orientation = angle * kDegToRad;
}

void RippleFilter::apply(double, double, Ray&) { std::cout << "RippleFilter to be re-implemented (May 2018)\n"; }

// ---- WETFilter ----

WETFilter::WETFilter(const char* parameters) {
  if (parameters != nullptr) load(parameters);
}

void WETFilter::load(const char* parameters) {
  ParameterReader in(parameters, "WETFilter");
  version = in.next<int>();
  requireVersion(version, 1, 1);
  WEPL = in.next<float>();
  WET = 0;
  distanceReference = 0;
  distance = in.next<float>();
  std::cout << "\t water equivalent path length: " << WEPL << " cm\n\t filter distance from source: " << distance
            << " cm\n";
}

int checkNuclearInteraction(Ray& ray, float s) {
  if (ray.iray != kPROTON || !(s > 0) || !(ray.T > 0)) return 0;
  // Mean free paths of the path, from the slab integrals at the entrance and exit energies.
  const WaterSlabIntegrals in = waterSlabAt(ray.T);
  const WaterSlabIntegrals out = waterSlabAtRange(in.R - s);
  const double mfp = in.R > s ? in.Nnuc - out.Nnuc : in.Nnuc;
  ray.nlambda -= static_cast<float>(mfp);
  return ray.nlambda <= 0 ? 1 : 0;
}

void WETFilter::apply(double, double, Ray& ray) {
  if (!(ray.T >= 0)) return;
  if (!(ray.v.z > 0)) return;  // moving along or away from the slab: it never crosses it
  if (ray.iray != kPROTON) {
    std::cout.flush();
    std::cerr << redcolor << "WETFilter: only protons are modelled; particle index " << int(ray.iray)
              << " reached the filter" << normalcolor << std::endl;
    haltWithError();
  }
  const double s = WEPL / ray.v.z;  // path across the slab [cm of water]
  if (checkNuclearInteraction(ray, static_cast<float>(s))) {
    discard(ray);
    return;
  }
  // Above the integrals' last row (300 MeV) the slab acts as on a 300-MeV proton and the excess energy is
  // carried through.
  const double excess = ray.T > kWaterSlabRows - 1 ? ray.T - (kWaterSlabRows - 1) : 0.0;
  const WaterSlabIntegrals in = waterSlabAt(ray.T - excess);
  if (!(in.R > s)) {
    discard(ray);
    return;
  }
  const WaterSlabTransfer t = waterSlabTransfer(in, waterSlabAtRange(in.R - s), s);
  uint64_t state = ray.randState;
  if (t.reach < myfrand(&state)) {
    ray.randState = state;
    discard(ray);
    return;
  }
  const PassageDeviates g = drawPassageDeviates(&state);
  ray.randState = state;
  correlatedKick(ray, static_cast<float>(s), static_cast<float>(t.positionSigma), static_cast<float>(t.angleSigma),
                 static_cast<float>(t.correlation), g);
  ray.T = t.meanEnergy + excess + t.energySigma * g.a2;
  if (!(ray.T > 0)) discard(ray);
}

}  // namespace brix
