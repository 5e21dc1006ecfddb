// The physics validation of the CPU engine: every case is run, measured and compared with its published or
// calculated reference, and one table is printed (measured, its statistical uncertainty, expected, the
// tolerance and pass/fail). Not part of the test suite: a full run takes minutes.
//
//   brix_validation [--scale S] [--threads N] [--only NAME] [--off mcs,fluc,el,inel] [--lda]
//                   [--log FILE | --verbose]
//
// --scale multiplies every case's number of primaries (default 24: 96,000 protons at 150 MeV); --threads
// sets the tracking threads (default 3); --only runs the cases whose name contains NAME; --off switches
// processes off to trace a deviation to its cause (multiple scattering, straggling, nuclear elastic,
// nuclear inelastic); --lda turns on the broken-line correction of the scattered steps (lPenelopeLDA), whose
// console trace of every step is then dropped (the table is printed through stdio, the trace through
// std::cout). The engine's own console messages (the event libraries it loads, with their headers and
// events) would stand between the table's head and its rows: they go to the file of --log, or nowhere,
// and --verbose prints them on the console among the rows.
//
// Uncertainties: every case is tracked in ten batches; a quantity is measured on the sum of the batches and
// its uncertainty is the standard error of the ten batch values (one standard deviation).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "core/physics_settings.h"
#include "core/thread_locks.h"
#include "materials/stop_pow_manager.h"
#include "physics/nuclear_inelastic.h"
#include "support/depth_dose.h"
#include "support/phantom_world.h"
#include "support/published_physics.h"

namespace {

using namespace brixtest;

constexpr int kBatches = 10;
constexpr double kBeamSigma = 0.4;  //!< pencil-beam sigma [cm]
constexpr double kLayer = 0.1;      //!< scoring layer and lateral voxel [cm]
constexpr double kCoreFloor = 0.5;  //!< lateral fits use the bins above half the maximum

double gScale = 24;
std::string gOnly;
int gFailures = 0;

struct Row {
  std::string name, quantity;
  double measured, error, expected, tolerance;  //!< tolerance: absolute, on |measured - expected|
  bool relative;                               //!< print the deviation in per cent of expected
};
std::vector<Row> gRows;

void report(const std::string& name, const std::string& quantity, double measured, double error, double expected,
            double tolerance, bool relative = true) {
  gRows.push_back({name, quantity, measured, error, expected, tolerance, relative});
  const bool pass = std::fabs(measured - expected) <= tolerance;
  if (!pass) ++gFailures;
  const double dev = relative ? 100 * (measured - expected) / expected : measured - expected;
  std::printf("%-22s %-34s %11.5g +- %-9.3g %11.5g  %+8.3f%s  tol %-9.3g %s\n", name.c_str(), quantity.c_str(),
              measured, error, expected, dev, relative ? " %" : "  ", relative ? 100 * tolerance / expected : tolerance,
              pass ? "pass" : "FAIL");
  std::fflush(stdout);
}

void info(const std::string& name, const std::string& quantity, double measured, double error) {
  std::printf("%-22s %-34s %11.5g +- %-9.3g (reported)\n", name.c_str(), quantity.c_str(), measured, error);
  std::fflush(stdout);
}

//! Processes switched off for a diagnostic run (--off mcs,fluc,el,inel). The discrete interactions then
//! take their cross-sections step by step (no precomputed attenuation table, which holds every process).
std::string gOff;
bool gLDA = false;  //!< --lda: the broken-line correction on

void applySwitchesOff() {
  if (gLDA) brix::lPenelopeLDA = true;
  if (gOff.empty()) return;
  brix::macBoostOn = false;
  std::string item;
  for (std::size_t i = 0; i <= gOff.size(); ++i) {
    if (i < gOff.size() && gOff[i] != ',') {
      item += gOff[i];
      continue;
    }
    if (item == "mcs") brix::lTracking_mcs = false;
    else if (item == "fluc") brix::lTracking_fluc = false;
    else if (item == "el") brix::lTracking_nuc_el = false;
    else if (item == "inel") brix::lTracking_nuc_inel = false;
    else std::fprintf(stderr, "--off: unknown process '%s' (mcs, fluc, el, inel)\n", item.c_str());
    item.clear();
  }
}

bool selected(const std::string& name) { return gOnly.empty() || name.find(gOnly) != std::string::npos; }

StoppingPower stoppingPower(int imat, int ipart) {
  const brix::SPTable* t = brix::spManager.getTable(imat, ipart);
  return [t](double T) { return double(t->lookup(float(T))); };
}

double tableCsdaRange(int imat, int ipart, double T) {
  const brix::SPTable* t = brix::spManager.getTable(imat, ipart);
  return double(t->interpolate(t->csdaRange, float(T)));
}

//! Probability that a proton of energy T0 has a nonelastic event before it stops, from the landed cross
//! sections along the CSDA path: 1 - exp(-int Sigma dz). The transport must reproduce it.
double nonelasticFromTables(double T0) {
  brix::Step st;
  st.imatA = kWater;
  st.iray = brix::kPROTON;
  st.rho = 1;
  const double h = 0.001;
  const std::vector<double> T = csdaEnergyAlongDepth(stoppingPower(kWater, brix::kPROTON), T0, h);
  double integral = 0;
  for (std::size_t i = 0; i + 1 < T.size(); ++i) {
    st.A.T = 0.5 * (T[i] + T[i + 1]);
    integral += double(brix::Sigrho_tot_inel(st, nullptr)) * h;
  }
  return 1 - std::exp(-integral);
}

//! A batch of n primaries of kinetic energy T, Gaussian spot of sigma (0: a point), batch b of the case.
std::vector<brix::Ray> pencilBatch(int n, double T, double sigma, int b, int ipart = brix::kPROTON) {
  std::mt19937_64 g(0xC0FFEEull + uint64_t(b));
  std::normal_distribution<double> gauss(0, sigma);
  std::vector<brix::Ray> list;
  list.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const double x = sigma > 0 ? gauss(g) : 0, y = sigma > 0 ? gauss(g) : 0;
    list.push_back(PhantomWorld::primary(x, y, T, primarySeed(uint64_t(i), uint64_t(b)), ipart));
  }
  return list;
}

struct Measured {
  std::vector<double> sum;                       //!< energy per voxel over all batches [MeV]
  std::vector<std::vector<double>> perBatch;     //!< the same, per batch
  std::vector<double> primarySum;                //!< the primaries' part of sum
  std::vector<std::vector<double>> primaryPerBatch;
  std::vector<double> untouchedSum;              //!< the part of primaries before any nuclear event
  std::vector<std::vector<double>> untouchedPerBatch;
  long nonelastic = 0;
  long nuclear = 0;  //!< primaries with at least one nuclear event, elastic or nonelastic
  double escaped = 0, notTransported = 0;
};

//! Tracks n primaries in kBatches batches in world w.
Measured runBatches(PhantomWorld& w, int n, double T, double sigma, int ipart = brix::kPROTON) {
  Measured m;
  m.sum.assign(w.voxels(), 0.0);
  brix::ledgerEscaped = 0;
  brix::ledgerNotTransported = 0;
  gPrimaryNonelastic = 0;
  gPrimaryNuclear = 0;
  for (int b = 0; b < kBatches; ++b) {
    w.clear();
    std::vector<brix::Ray> list = pencilBatch(n / kBatches, T, sigma, b, ipart);
    w.track(list, int64_t(b) * n);
    std::vector<double> e = w.edep();
    for (std::size_t i = 0; i < e.size(); ++i) m.sum[i] += e[i];
    m.perBatch.push_back(std::move(e));
    const std::vector<double>& p = w.primaryEdep();
    if (m.primarySum.empty()) m.primarySum.assign(p.size(), 0.0);
    for (std::size_t i = 0; i < p.size(); ++i) m.primarySum[i] += p[i];
    m.primaryPerBatch.push_back(p);
    const std::vector<double>& u = w.untouchedPrimaryEdep();
    if (m.untouchedSum.empty()) m.untouchedSum.assign(u.size(), 0.0);
    for (std::size_t i = 0; i < u.size(); ++i) m.untouchedSum[i] += u[i];
    m.untouchedPerBatch.push_back(u);
  }
  m.nonelastic = gPrimaryNonelastic.load();
  m.nuclear = gPrimaryNuclear.load();
  m.escaped = brix::ledgerEscaped.load();
  m.notTransported = brix::ledgerNotTransported.load();
  return m;
}

enum class Deposit { all, primaries, untouched };  //!< whose deposit a quantity is measured on

//! A quantity on the sum and its standard error from the batches (of the primaries' deposit, or of the
//! primaries' deposit before any nuclear event, when asked).
template <typename F>
Estimate measure(const Measured& m, F f, Deposit d = Deposit::all) {
  const auto& batches =
      d == Deposit::all ? m.perBatch : d == Deposit::primaries ? m.primaryPerBatch : m.untouchedPerBatch;
  const auto& sum = d == Deposit::all ? m.sum : d == Deposit::primaries ? m.primarySum : m.untouchedSum;
  std::vector<double> v;
  for (const auto& b : batches) v.push_back(f(b));
  Estimate e = meanAndError(v);
  e.mean = f(sum);
  return e;
}

//! Lateral sigma at depth z [cm]: Gaussian fits of the x and y projections of the five layers around z
//! (the spread changes by well under 1 % over +-2 mm), averaged. The fit takes the bins above half the
//! maximum: Fermi-Eyges describes the multiple-scattering core, and the wide halo of nuclear elastic
//! scattering and secondaries lifts the profile's wings (by ~5 % of sigma at a 10 % floor in water).
double lateralSigmaAt(const std::vector<double>& v, int nx, int ny, double z, double w = kLayer) {
  const int kc = int(z / kLayer);
  std::vector<double> px(std::size_t(nx), 0.0), py(std::size_t(ny), 0.0);
  std::vector<double> x(std::size_t(nx), 0.0), y(std::size_t(ny), 0.0);
  for (int k = kc - 2; k <= kc + 2; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const double e = v[(std::size_t(k) * ny + j) * nx + i];
        px[std::size_t(i)] += e;
        py[std::size_t(j)] += e;
      }
  for (int i = 0; i < nx; ++i) x[std::size_t(i)] = (i + 0.5 - 0.5 * nx) * w;
  for (int j = 0; j < ny; ++j) y[std::size_t(j)] = (j + 0.5 - 0.5 * ny) * w;
  return 0.5 * (lateralSigma(x, px, w, kCoreFloor) + lateralSigma(y, py, w, kCoreFloor));
}

// ---- proton pencil beams in water -----------------------------------------------------------------------

struct PencilResult {
  double R80 = 0;
};

PencilResult protonPencilBeam(double T, double pstar) {
  const std::string name = "p " + std::to_string(int(T)) + " MeV water";
  PencilResult res;
  const int n = int(std::lround(4000 * gScale * (150.0 / T)));
  const int nz = int(std::ceil(1.15 * pstar / kLayer));
  PhantomWorld w(10, 10, nz * kLayer, 100, 100, nz);
  applySwitchesOff();
  Measured m = runBatches(w, n, T, kBeamSigma);
  auto idd = [&](const std::vector<double>& v) { return integratedDepthDose(v, 100, 100, nz, kLayer); };
  const StoppingPower Sw = stoppingPower(kWater, brix::kPROTON);

  const Estimate r80 = measure(m, [&](const auto& v) { return distalDepth(idd(v), 0.8); });
  const Estimate r90 = measure(m, [&](const auto& v) { return distalDepth(idd(v), 0.9); });
  const Estimate peak = measure(m, [&](const auto& v) { return findPeak(idd(v)).depth; });
  const Estimate width = measure(m, [&](const auto& v) { return distalWidth(idd(v)); });
  const Estimate p2e = measure(m, [&](const auto& v) { return peakToEntrance(idd(v)); });
  res.R80 = r80.mean;

  // R80 against PSTAR: 0.5 % (the target of a clinical range calculation).
  report(name, "R80 vs PSTAR CSDA range [cm]", r80.mean, r80.error, pstar, 0.005 * pstar);
  info(name, "CSDA range of the landed table [cm]", tableCsdaRange(kWater, brix::kPROTON, T), 0);
  info(name, "R90 [cm]", r90.mean, r90.error);
  info(name, "peak depth [cm]", peak.mean, peak.error);
  info(name, "peak-to-entrance ratio", p2e.mean, p2e.error);

  // Distal 80-20 % width against the CSDA curve smeared by Bohr's range straggling, layered and analysed as
  // the measurement. Tolerance 10 %: Bohr's Gaussian (no shell corrections, no Vavilov/Landau shape), the
  // spread of the entrance energy by nuclear secondaries and the detour of multiple scattering are each a
  // few per cent of the width.
  const double sigmaR = bohrRangeStraggling(Sw, T, kProtonMass, kWaterZoverA);
  DepthDose model;
  model.dz = kLayer;
  model.d = stragglingBraggCurve(Sw, T, sigmaR, kLayer, nz * kLayer);
  // What R80 of 1 mm layers makes of a curve without nuclear losses or scattering detours: the model's R80
  // over its CSDA range (the share of the R80 - CSDA difference that is not transport).
  info(name, "model R80 in 1 mm layers / CSDA range", distalDepth(model, 0.8) / csdaRange(Sw, T), 0);
  model.d = stragglingBraggCurve(Sw, T, sigmaR, kLayer, nz * kLayer, r80.mean - distalDepth(model, 0.8));
  const double wModel = distalWidth(model);
  info(name, "Bohr range straggling sigma [cm]", sigmaR, 0);
  info(name, "Bohr sigma / PSTAR range [%]", 100 * sigmaR / pstar, 0);
  report(name, "distal 80-20 width [cm]", width.mean, width.error, wModel, 0.10 * wModel);

  // Lateral sigma at mid range and at 0.9 R80 against Fermi-Eyges with Highland's scattering power: 5 %.
  for (double f : {0.5, 0.9}) {
    const double z = f * r80.mean;
    auto sigmaAt = [&](const auto& v) { return lateralSigmaAt(v, 100, 100, z); };
    const Estimate s = measure(m, sigmaAt, Deposit::primaries);
    const Estimate sAll = measure(m, sigmaAt);
    const Estimate sMcs = measure(m, sigmaAt, Deposit::untouched);
    const double fe = fermiEygesHighlandSigma(Sw, T, z, kBeamSigma);
    const std::string at = f == 0.5 ? "0.5" : "0.9";
    info(name, "lateral sigma, all dose, " + at + " R80", sAll.mean, sAll.error);
    report(name, "lateral sigma, primaries, " + at + " R80", s.mean, s.error, fe, 0.05 * fe);
    // Fermi-Eyges holds multiple Coulomb scattering only: the primaries before any nuclear event are what it
    // describes. Nuclear elastic events (diffraction angles of ~0.25 rad on oxygen at 100 MeV) move about
    // one primary in ten by as much as the core is wide by 0.9 R80, which widens the core fit of all
    // primaries by 2-3 %.
    report(name, "lateral sigma, no nuclear event, " + at, sMcs.mean, sMcs.error, fe, 0.05 * fe);
  }

  // Energy balance with every process on: deposit + energy leaving the world + energy the nuclear events
  // hand to no particle = beam energy (single-precision step deposits: 1e-5).
  const double in = double(n / kBatches * kBatches) * T;
  double dep = 0;
  for (double e : m.sum) dep += e;
  report(name, "energy balance (all processes)", (dep + m.escaped + m.notTransported) / in, 0, 1.0, 1e-5, false);
  info(name, "fraction deposited in 10x10 cm", dep / in, 0);

  // Nonelastic fraction: primaries removed by nonelastic events before they stop, against the same count
  // from a published proton-oxygen reaction cross section (Letaw et al. 1983) along the CSDA path of the
  // landed stopping powers. Tolerance 5 %: the measured p + 16O reaction cross sections scatter by ~5 %
  // (the landed evaluation and the Letaw fit differ by up to 7 % at 50-70 MeV, which is why only 150 MeV,
  // where most of the path lies above 100 MeV, is checked); elastic events, which shorten some paths, take
  // ~1 % off. The band first given for this quantity (17-21 %) is reported beside: no published reaction
  // cross section reaches it (it needs ~25-40 % more than the measured ones over the whole range).
  const double nPrim = double(n / kBatches * kBatches);
  const double fNonel = double(m.nonelastic) / nPrim;
  const double eNonel = std::sqrt(fNonel * (1 - fNonel) / nPrim);
  const double fLetaw = waterNonelasticProbability(Sw, [](double e) { return letawNonelasticCrossSection(16, e); }, T);
  info(name, "nonelastic fraction, landed tables", nonelasticFromTables(T), 0);
  if (T == 150) {
    report(name, "nonelastic fraction vs Letaw sigma_R", fNonel, eNonel, fLetaw, 0.05 * fLetaw);
    info(name, "band first given (17-21 %), centre", 0.5 * (kIcru63NonelasticLow150 + kIcru63NonelasticHigh150), 0);
  } else {
    info(name, "nonelastic fraction", fNonel, eNonel);
    info(name, "nonelastic fraction, Letaw sigma_R", fLetaw, 0);
  }
  const double fNuclear = double(m.nuclear) / nPrim;
  info(name, "fraction with any nuclear event (el+nonel)", fNuclear, std::sqrt(fNuclear * (1 - fNuclear) / nPrim));
  return res;
}

// ---- energy balance without nuclear interactions ----------------------------------------------------------

void energyBalanceNoNuclear() {
  const std::string name = "p 150 MeV, nuclear off";
  const int n = int(2000 * gScale);
  PhantomWorld w(10, 10, 20, 1, 1, 200);
  applySwitchesOff();
  brix::lTracking_nuc_el = brix::lTracking_nuc_inel = false;
  Measured m = runBatches(w, n, 150, kBeamSigma);
  double dep = 0;
  for (double e : m.sum) dep += e;
  const double in = double(n / kBatches * kBatches) * 150;
  report(name, "deposit / beam energy", (dep + m.escaped) / in, 0, 1.0, 1e-5, false);
  info(name, "energy leaving the world / beam", m.escaped / in, 0);
}

// ---- slabs -----------------------------------------------------------------------------------------------

void slab(const char* material, double rhoExpected) {
  const std::string name = std::string("p 150 MeV, 2 cm ") + material;
  const int n = int(4000 * gScale);
  const int nz = 200;
  const int imat = builtinMaterial(material);
  if (imat < 0) {
    std::printf("%s: material not found\n", material);
    ++gFailures;
    return;
  }
  // Water reference with the same seeds (the shift's statistical errors largely cancel).
  std::vector<Measured> runs;
  for (int withSlab = 0; withSlab < 2; ++withSlab) {
    PhantomWorld w(10, 10, nz * kLayer, 1, 1, nz);
    applySwitchesOff();
    if (withSlab) w.setLayers(50, 70, imat);
    runs.push_back(runBatches(w, n, 150, kBeamSigma));
  }
  auto r80 = [&](const std::vector<double>& v) { return distalDepth(integratedDepthDose(v, 1, 1, nz, kLayer), 0.8); };
  std::vector<double> shifts;
  for (int b = 0; b < kBatches; ++b) shifts.push_back(r80(runs[1].perBatch[std::size_t(b)]) - r80(runs[0].perBatch[std::size_t(b)]));
  Estimate s = meanAndError(shifts);
  s.mean = r80(runs[1].sum) - r80(runs[0].sum);
  // The slab replaces 2 cm of water: R80 moves by 2 cm - WET. Energy entering the slab: the CSDA energy at
  // 5 cm of water.
  const StoppingPower Sw = stoppingPower(kWater, brix::kPROTON), Sm = stoppingPower(imat, brix::kPROTON);
  const std::vector<double> T = csdaEnergyAlongDepth(Sw, 150, 0.001);
  const double Tin = T[5000];
  const double rho = brix::matManager.getMat_rho(imat);
  const double wet = waterEquivalentThickness(Sw, Sm, rho, 2.0, Tin);
  info(name, "density [g/cm3]", rho, 0);
  if (std::fabs(rho - rhoExpected) > 1e-3) ++gFailures;
  info(name, "water-equivalent thickness [cm]", wet, 0);
  // 0.3 mm: the accuracy asked of a range shifter's water-equivalent thickness.
  report(name, "R80 shift [cm]", s.mean, s.error, 2.0 - wet, 0.03, false);
}

// ---- broad field ---------------------------------------------------------------------------------------

void broadField() {
  const std::string name = "p 150 MeV broad field";
  const int side = int(std::lround(std::sqrt(40000 * gScale / kBatches)));  // primaries per batch: side^2
  // 30 x 30 cm face in 3 x 3 columns: the central 10 x 10 cm column is in lateral equilibrium. 3 cm deep:
  // the protons leave through the back. The primaries start on a regular grid (shifted at random per
  // batch), so the fluence is exact: phi = side^2 / 900 cm^-2 per batch.
  PhantomWorld w(30, 30, 3, 3, 3, 30);
  applySwitchesOff();
  std::vector<double> primary, all;
  double sumPrimary = 0, sumAll = 0;
  const double mass = 10 * 10 * kLayer;  // [g] of the central column's first layer, water
  const double phi = double(side) * side / (30.0 * 30.0);
  for (int b = 0; b < kBatches; ++b) {
    w.clear();
    std::mt19937_64 g(0xB0ADull + uint64_t(b));
    std::uniform_real_distribution<double> u(0, 1);
    const double ox = u(g), oy = u(g), pitch = 30.0 / side;
    std::vector<brix::Ray> list;
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j)
        list.push_back(PhantomWorld::primary(-15 + (i + ox) * pitch, -15 + (j + oy) * pitch, 150,
                                             primarySeed(uint64_t(i * side + j), uint64_t(b) + 100)));
    w.track(list, int64_t(b) * side * side);
    const double ep = w.primaryEdep()[4], ea = w.edep()[4];
    primary.push_back(ep / mass * kMeVToGyGram / phi);  // dose per unit fluence [Gy cm2]
    all.push_back(ea / mass * kMeVToGyGram / phi);
    sumPrimary += ep;
    sumAll += ea;
  }
  Estimate dp = meanAndError(primary), da = meanAndError(all);
  dp.mean = sumPrimary / mass * kMeVToGyGram / (phi * kBatches);
  da.mean = sumAll / mass * kMeVToGyGram / (phi * kBatches);
  const double S = stoppingPower(kWater, brix::kPROTON)(150);
  info(name, "landed S(150 MeV) [MeV cm2/g]", S, 0);
  info(name, "landed S / PSTAR", S / kPstarWaterS150, 0);
  // fluence x S is the dose of the primaries' fluence; 1 % is the requirement. The secondaries of
  // nuclear events (recoils, alphas, low-energy protons of events in the first millimetres) add a build-up
  // term the formula does not hold; it is reported beside.
  report(name, "entrance dose of primaries / fluence", dp.mean, dp.error, broadFieldDose(1, S), 0.01 * broadFieldDose(1, S));
  info(name, "entrance dose, all / fluence [Gy cm2]", da.mean, da.error);
  info(name, "share of secondaries at the entrance", 1 - dp.mean / da.mean, 0);
}

// ---- ions ---------------------------------------------------------------------------------------------

//! Lateral spread of an ion beam (sigma 2 mm, so that multiple scattering is a sizeable part of the spread
//! at depth) at 0.9 of the CSDA range, against Fermi-Eyges with Highland's scattering power for charge q.
void ionLateral(const std::string& name, int ipart, double T, double M, double q, double csda) {
  const int n = int(1000 * gScale);
  const int nz = int(std::ceil(1.1 * csda / kLayer));
  // 4 x 4 cm in 0.5 mm columns: the profile is a few millimetres wide.
  PhantomWorld w(4, 4, nz * kLayer, 80, 80, nz);
  applySwitchesOff();
  Measured m = runBatches(w, n, T, 0.2, ipart);
  const double z = 0.9 * csda;
  const Estimate s = measure(m, [&](const auto& v) { return lateralSigmaAt(v, 80, 80, z, 0.05); }, Deposit::primaries);
  const StoppingPower S = stoppingPower(kWater, ipart);
  const double fe = fermiEygesHighlandSigma(S, T, z, 0.2, M, kWaterX0, q);
  report(name, "lateral sigma, primaries, 0.9 CSDA", s.mean, s.error, fe, 0.05 * fe);
}

void ionBeam(const char* label, int ipart, double TperU, int A) {
  const std::string name = label;
  const double T = TperU * A;
  const double csda = tableCsdaRange(kWater, ipart, T);
  const int n = int(1000 * gScale);
  const int nz = int(std::ceil(1.5 * csda / kLayer));
  PhantomWorld w(10, 10, nz * kLayer, 1, 1, nz);
  applySwitchesOff();
  Measured m = runBatches(w, n, T, kBeamSigma, ipart);
  auto idd = [&](const std::vector<double>& v) { return integratedDepthDose(v, 1, 1, nz, kLayer); };
  const Estimate peak = measure(m, [&](const auto& v) { return findPeak(idd(v)).depth; });
  const Estimate r80 = measure(m, [&](const auto& v) { return distalDepth(idd(v), 0.8); });
  info(name, "CSDA range of the tables [cm]", csda, 0);
  info(name, "R80 [cm]", r80.mean, r80.error);
  // 1 %: the requirement for the peak.
  report(name, "Bragg peak depth [cm]", peak.mean, peak.error, csda, 0.01 * csda);
  // Fragment tail: the mean energy per primary deposited from 1 cm beyond the CSDA range to the end.
  const Estimate tail = measure(m, [&](const auto& v) {
    const DepthDose c = idd(v);
    double s = 0;
    for (std::size_t k = std::size_t((csda + 1) / kLayer); k < c.d.size(); ++k) s += c.d[k];
    return s;
  });
  info(name, "tail beyond CSDA + 1 cm [MeV/primary]", tail.mean / n, tail.error / n * kBatches);
  ionLateral(name, ipart, T, ipart == brix::kCARBON12 ? 11177.93 : 3727.38, ipart == brix::kCARBON12 ? 6 : 2, csda);
  if (ipart == brix::kCARBON12) {
    // Five standard errors of the total above zero (the batch values are tenths of the total).
    const bool present = tail.mean > 0 && tail.mean > 5 * kBatches * tail.error;
    std::printf("%-22s %-34s %s\n", name.c_str(), "fragment tail present and positive", present ? "pass" : "FAIL");
    if (!present) ++gFailures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 3;
  std::string logPath;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) gScale = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) gOnly = argv[++i];
    else if (!std::strcmp(argv[i], "--off") && i + 1 < argc) gOff = argv[++i];
    else if (!std::strcmp(argv[i], "--lda")) gLDA = true;
    else if (!std::strcmp(argv[i], "--log") && i + 1 < argc) logPath = argv[++i];
    else if (!std::strcmp(argv[i], "--verbose")) verbose = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--scale S] [--threads N] [--only NAME] [--off mcs,fluc,el,inel] [--lda] "
                   "[--log FILE | --verbose]\n",
                   argv[0]);
      return 2;
    }
  }
  static std::ofstream engineLog;
  if (gLDA) {
    std::cout.rdbuf(nullptr);
  } else if (!verbose && !logPath.empty()) {
    engineLog.open(logPath, std::ios::trunc);
    if (!engineLog) {
      std::fprintf(stderr, "cannot write the engine's messages to %s\n", logPath.c_str());
      return 2;
    }
    std::cout.rdbuf(engineLog.rdbuf());
    std::printf("The engine's console messages go to %s (--verbose prints them here).\n\n", logPath.c_str());
  } else if (!verbose) {
    std::cout.rdbuf(nullptr);
  }
  brixtest::buildPhysicsTables();
  brix::pthreads_max_num = threads;
  std::printf("%-22s %-34s %11s    %-9s %11s  %9s    %-9s\n", "case", "quantity", "measured", "+- 1 sd", "expected",
              "deviation", "tolerance");
  for (const auto& p : kPstarWaterRanges)
    if (selected("p " + std::to_string(int(p.T)) + " MeV water")) protonPencilBeam(p.T, p.range);
  if (selected("p 150 MeV, nuclear off")) energyBalanceNoNuclear();
  if (selected("p 150 MeV, 2 cm Al")) slab("Al", 2.699);
  if (selected("p 150 MeV, 2 cm PMMA")) slab("PMMA", 1.19);
  if (selected("p 150 MeV broad field")) broadField();
  if (selected("C 290 MeV/u water")) ionBeam("C 290 MeV/u water", brix::kCARBON12, 290, 12);
  if (selected("He 150 MeV/u water")) ionBeam("He 150 MeV/u water", brix::kHELIUM4, 150, 4);
  std::printf("\n%s: %d failure(s)\n", gFailures ? "FAILED" : "PASSED", gFailures);
  return gFailures ? 1 : 0;
}
