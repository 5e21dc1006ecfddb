#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "beam/delivery_manager.h"
#include "core/output_switches.h"
#include "core/run_paths.h"
#include "core/verbosity.h"
#include "input/parsed_block.h"
#include "core/physics_settings.h"
#include "materials/stop_pow_manager.h"
#include "radiobiology/rbe_manager.h"
#include "support/temp_dir.h"
#include "tracking/step_scoring.h"
#include "tracking/tracking_threads.h"
#include "tracking/tracking_world.h"

namespace brix {
namespace {

using brixtest::kWater;

// The phantom scoring track length, energy deposit, LETd, counts and track ends (slots 0..4) on top of
// the world's energy-deposit slot.
class StepScoring : public brixtest::TrackingWorld {
 protected:
  void addScorers(RegionScorerManager& s) override {
    s.addScorer(trackScorer, 1);
    s.addScorer(LETdScorer, 2);
    s.addScorer(countsScorer, 1);
    s.addScorer(trackEndScorer, 1);
    s.addScorer(doseScorer, 0);
  }
  // A continuous proton step inside voxel 10 of the phantom.
  Step step(double TA, double TB, float Eloc, float len) {
    Step s;
    s.A = tag_phaseSpace{{5, 5, 0.02f}, {0, 0, 1}, TA, 1, 0, {0, 0, 10}};
    s.B = tag_phaseSpace{{5, 5, 0.02f + len}, {0, 0, 1}, TB, 1, 0, {0, 0, 10}};
    s.iray = kPROTON;
    s.imatA = s.imatB = kWater;
    s.rho = 1;
    s.wei = 2;
    s.E_loc = Eloc;
    s.pathLength = len;
    s.flags = fStepCont;
    return s;
  }
  // Value of component c of the slot at voxel v (slots: 0 EDEP, 1 TRACK, 2 LETD (2), 4 COUNTS, 5 TRACKEND).
  double at(int v, int offset) const { return arena[std::size_t(v) * stride() + std::size_t(offset)]; }
};

TEST_F(StepScoring, EachScorerTypeAddsItsQuantity) {
  const SPTable* p = spManager.getTable(kWater, kPROTON);
  const float Tc = matPartMatrix[std::size_t(kWater) * Npart + kPROTON].Tcutoff;
  struct Case {
    const char* what;
    double TA, TB;
    float Eloc, len;
    int16_t extraFlags;
    bool otherVoxel;
    double edep, track, letNum, letDen, counts, ends;
  };
  const float Lmid = p->lookup(99.5f);
  const float Lres = residualLETtables[kWater].lookup(0.5f * Tc / Tc) * (0.5f * Tc);
  const Case cases[] = {
      {"plain step", 100, 99, 1.f, 0.05f, 0, false, 2, 0.1, double(Lmid * 1.f * 2), 2, 0, 0},
      {"no deposit: track only", 100, 100, 0.f, 0.05f, 0, false, 0, 0.1, 0, 0, 0, 0},
      {"ends in the next voxel: one count, unweighted", 100, 99, 1.f, 0.05f, 0, true, 2, 0.1, double(Lmid * 2), 2, 1,
       0},
      {"ghost: no LETd", 100, 99, 1.f, 0.05f, fIsGhost | fFinalStep, false, 2, 0.1, 0, 0, 0, 2},
      {"below the cut-off: residual LETd, whole energy in the denominator", 0.5 * Tc, 0, float(0.5 * Tc), 0.001f,
       fFinalStep, false, double(float(0.5 * Tc) * 2), double(0.001f * 2), double(Lres * 2),
       double(float(0.5 * Tc) * 2), 0, 2},
  };
  for (const Case& c : cases) {
    std::fill(arena.begin(), arena.end(), 0.0);
    Step s = step(c.TA, c.TB, c.Eloc, c.len);
    s.flags |= c.extraFlags;
    if (c.otherVoxel) s.B.currvxl.z = 11;
    fireScorers(s);
    EXPECT_NEAR(at(10, 0), c.edep, 1e-6) << c.what;
    EXPECT_NEAR(at(10, 1), c.track, 1e-7) << c.what;
    EXPECT_NEAR(at(10, 2), c.letNum, 1e-4 * (1 + c.letNum)) << c.what;
    EXPECT_NEAR(at(10, 3), c.letDen, 1e-6) << c.what;
    EXPECT_EQ(at(10, 4), c.counts) << c.what;
    EXPECT_EQ(at(10, 5), c.ends) << c.what;
    double elsewhere = 0;
    for (std::size_t i = 0; i < arena.size(); ++i)
      if (i / stride() != 10) elsewhere += arena[i];
    EXPECT_EQ(elsewhere, 0.0) << c.what;
  }
}

TEST_F(StepScoring, SpectrumBinsAndFluence) {
  RegionScorerManager& m = regManager.regions[1].scorerManager;
  m.spectrumBinScale = 0;
  m.spectrumBinStart = 0;
  m.spectrumBinNum = 10;
  m.spectrumLin2Idx = 0.1f;  // 10 MeV bins
  EXPECT_EQ(getSpectrumScoringBin(&m, 35.f), 3);
  EXPECT_EQ(getSpectrumScoringBin(&m, -0.5f), 0);  // a hair below the start falls into bin 0
  EXPECT_EQ(getSpectrumScoringBin(&m, 100.f), -1);
  EXPECT_LT(getSpectrumScoringBin(&m, std::nanf("")), 0);
  m.spectrumBinScale = 1;
  m.spectrumBinStart = 1;
  m.spectrumLog2Idx = float(10 / std::log(1000.0));
  EXPECT_EQ(getSpectrumScoringBin(&m, 10.f), 3);
}

// A scoring mask over the first 5 cm of the phantom: a 100 MeV proton (range 7.7 cm, no straggling or
// scattering, so the same track twice) scores in the masked voxels exactly what it scores there without
// the mask, and nothing in the voxels outside it.
TEST_F(StepScoring, VoxelsOutsideTheScoringMaskScoreNothing) {
  std::vector<Ray> open{particle({0, 0, -1}, {0, 0, 1}, 100.0, 41)};
  trackParticles(open);
  const std::vector<double> unmasked = arena;
  const std::size_t n = stride();

  Region& R = regManager.regions[1];
  std::vector<uint32_t> mask(300, 0xFFFFFFFFu);
  for (uint32_t v = 0; v < 50; ++v) mask[v] = v;
  R.hasScoringMask = 1;
  R.scoringMaskIndex = mask.data();
  RegionScorerManager& m = R.scorerManager;
  m.setScoringMask(mask.data(), 50);
  m.resize(300, 1);
  std::vector<double> masked(m.getNumScoringLocations(), 0.0);
  m.layoutBasePointers(masked.data());
  std::vector<Ray> again{particle({0, 0, -1}, {0, 0, 1}, 100.0, 41)};
  trackParticles(again);
  R.hasScoringMask = 0;
  R.scoringMaskIndex = nullptr;

  ASSERT_EQ(masked.size(), 50 * n);
  double inside = 0, outside = 0;
  for (std::size_t v = 0; v < 300; ++v) (v < 50 ? inside : outside) += unmasked[v * n];
  EXPECT_GT(inside, 30.0);   // about 40 MeV lost in the first 5 cm
  EXPECT_GT(outside, 30.0);  // the rest near the Bragg peak at 7.7 cm
  for (std::size_t i = 0; i < masked.size(); ++i) EXPECT_EQ(masked[i], unmasked[i]) << i;
}

// The spectrum scorer: a proton crosses voxel 10 in two steps (100 -> 99 MeV over 0.5 mm, then 99 ->
// 97.5 MeV over 0.5 mm, weight 2) and leaves it. Each kind bins its own quantity of the crossing into
// linear bins of the width given; the bin that holds the weight is the value's bin.
class SpectrumScoring : public StepScoring {
 protected:
  void addScorers(RegionScorerManager& s) override { s.addScorer(spectraScorer, 10); }
  double at(int v, int bin) const { return arena[std::size_t(v) * stride() + 1 + std::size_t(bin)]; }
};

TEST_F(SpectrumScoring, EachKindBinsItsQuantityOfAVoxelCrossing) {
  const SPTable* p = spManager.getTable(kWater, kPROTON);
  const double S1 = p->lookup(99.5f), S2 = p->lookup(98.25f);  // mass stopping powers [MeV cm2/g]
  struct Case {
    const char* what;
    int kind;
    float width;
    double value;   // the binned quantity
    double weight;  // what its bin gains
  } cases[] = {
      {"LETA: sum E^2/l over sum E [MeV/cm]", SPECLETA, 4, (1 / 0.05 + 1.5 * 1.5 / 0.05) / 2.5, 2},
      {"LETB: sum E over sum l [MeV/cm]", SPECLETB, 4, 2.5 / 0.1, 2},
      {"LETC: deposit-weighted stopping power [MeV/cm]", SPECLETC, 1, (S1 * 1 + S2 * 1.5) / 2.5, 2},
      {"track length in the voxel [cm]", SPECTL, 0.03f, 0.1, 2},
      {"kinetic energy on entry [MeV]", SPECEKININ, 15, 100, 2},
      {"kinetic energy on entry or production [MeV]", SPECEKININPROD, 15, 100, 2},
      {"stopping power on entry [MeV/cm]", SPECLETSPEKIN, 1, p->lookup(100.f) * p->rho, 2},
      {"deposit in the voxel [MeV]", SPECEDEP, 0.3f, 2.5, 2},
      {"fluence: track length per mean step energy [cm]", SPECFLUENCE, 15, 99.5, 2 * 2 * 0.05},
  };
  RegionScorerManager& m = regManager.regions[1].scorerManager;
  m.spectrumBinScale = 0;
  m.spectrumBinStart = 0;
  m.spectrumBinNum = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(arena.begin(), arena.end(), 0.0);
    m.spectrumType = c.kind;
    m.spectrumLin2Idx = 1 / c.width;
    Step first = step(100, 99, 1.f, 0.05f);
    first.flags |= fFirstStepInVoxel;
    fireScorers(first);
    Step second = step(99, 97.5, 1.5f, 0.05f);
    second.A.x.z = first.B.x.z;
    second.buffer[0] = first.buffer[0];  // the scratch sums travel with the track's step
    second.buffer[1] = first.buffer[1];
    second.flags |= fLastStepInVoxel;
    fireScorers(second);
    const int bin = int(c.value / c.width);
    ASSERT_LT(bin, 10);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(at(10, k), k == bin ? c.weight : 0.0, 1e-6) << "bin " << k;
  }
  // Only protons are scored.
  std::fill(arena.begin(), arena.end(), 0.0);
  m.spectrumType = SPECEKININ;
  Step alpha = step(100, 99, 1.f, 0.05f);
  alpha.iray = kHELIUM4;
  alpha.flags |= fFirstStepInVoxel;
  fireScorers(alpha);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(at(10, k), 0.0);
}

// The alpha/beta slot with a table model whose protons have alpha = 0.2 /Gy and beta = 0.05 /Gy2 below
// 1 MeV/u: per step D = wei x E_loc, alpha x D and sqrt(beta) x D.
class AlphaBetaScoring : public StepScoring {
 protected:
  void addScorers(RegionScorerManager& s) override { s.addScorer(alphaBetaScorer, 3); }
  void SetUp() override {
    StepScoring::SetUp();
    for (int& v : Verbose) v = 0;
    savedOutputDir = outputDir;
    outputDir = dir.str();  // the table model writes its tables there
    brixtest::writeFile(dir.file("LEMI.txt"),
                        "Particles = 1 \"proton\"\n"
                        "KineticEnergyPerNucleon = 3 0 1 100\n"
                        "proton/AlphaLEMI = 3 0.2 0.2 0.1\n"
                        "proton/BetaLEMI = 3 0.05 0.05 0.05\n");
    gBRIX = ParsedBlock();
    gBRIX.init("brix", "LEMItable = LEMI.txt\n", 1, 0);
    rbeManager.setRootDir(dir.str());
    rbeManager.init();
  }
  void TearDown() override {
    rbeManager.models.clear();
    rbeManager.tableModel = nullptr;
    gBRIX = ParsedBlock();
    lScore_alphaD = lScore_sqrtBetaD = false;
    outputDir = savedOutputDir;
    StepScoring::TearDown();
  }
  brixtest::TempDir dir;
  std::string savedOutputDir;
};

TEST_F(AlphaBetaScoring, DoseAlphaAndSqrtBetaWeightedDose) {
  ASSERT_NE(rbeManager.tableModel, nullptr);
  const double D = 2 * double(0.2f);  // weight 2, 0.2 MeV
  const double sqrtBeta = std::sqrt(0.05);
  struct Case {
    const char* what;
    float Eloc;
    int16_t extraFlags;
    uint8_t particle;
    double dose, alphaDose, sqrtBetaDose;
  } cases[] = {
      {"proton at 0.9 MeV/u", 0.2f, 0, kPROTON, D, 0.2 * D, sqrtBeta * D},
      {"no deposit", 0.f, 0, kPROTON, 0, 0, 0},
      {"ghost", 0.2f, fIsGhost | fFinalStep, kPROTON, 0, 0, 0},
      {"a particle the table does not hold (alpha 0)", 0.2f, 0, kHELIUM4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::fill(arena.begin(), arena.end(), 0.0);
    Step s = step(1.0, 0.8, c.Eloc, 0.001f);
    s.flags |= c.extraFlags;
    s.iray = c.particle;
    fireScorers(s);
    EXPECT_NEAR(at(10, 1), c.dose, 1e-7) << c.what;
    EXPECT_NEAR(at(10, 2), c.alphaDose, 1e-6 * D) << c.what;
    EXPECT_NEAR(at(10, 3), c.sqrtBetaDose, 1e-6 * D) << c.what;
  }
  // A slot of two components (alpha only requested) never receives the third value.
  std::fill(arena.begin(), arena.end(), 0.0);
  regManager.regions[1].scorerManager.scorers[1].ncomp = 2;
  Step s = step(1.0, 0.8, 0.2f, 0.001f);
  fireScorers(s);
  EXPECT_NEAR(at(10, 2), 0.2 * D, 1e-6 * D);
  EXPECT_EQ(at(10, 3), 0.0);
}

// Influence-matrix scoring: three pencil beams tracked in one batch on two threads. The phantom's energy
// deposit takes part in it (scoreij), its track length does not. Beams 3 and 7 have buffers 1 and 2 in
// the delivery's table, beam 9 none (buffer 0).
class PerBeamBuffers : public brixtest::TrackingWorld {
 protected:
  int phantomBuffers() const override { return 3; }
  void addScorers(RegionScorerManager& s) override {
    s.scorers[0].scoreij = true;
    s.addScorer(trackScorer, 1);
  }
  void TearDown() override {
    deliveryManager.pbBufferIndex.clear();
    TrackingWorld::TearDown();
  }
  // Component 0 of a slot in a buffer, per voxel.
  std::vector<double> values(int slot, int buffer) const {
    const Scorer& s = regManager.regions[1].scorerManager.scorers[slot];
    std::vector<double> v(s.nel);
    for (uint64_t l = 0; l < s.nel; ++l) v[l] = s.base[uint64_t(buffer) * s.buffStride + l * s.stride];
    return v;
  }
  static double sum(const std::vector<double>& v) {
    double t = 0;
    for (double x : v) t += x;
    return t;
  }
};

TEST_F(PerBeamBuffers, EachPencilBeamScoresIntoItsBuffer) {
  deliveryManager.pbBufferIndex = {{3, 1}, {7, 2}};
  pthreads_max_num = 2;
  const struct {
    uint32_t jpb;
    double T;
    int buffer;
  } beams[] = {{3, 100.0, 1}, {7, 150.0, 2}, {9, 70.0, 0}};
  std::vector<Ray> list;
  for (const auto& b : beams) {
    list.push_back(particle({0, 0, -1}, {0, 0, 1}, b.T, 100 + b.jpb));
    list.back().jpb = b.jpb;
  }
  trackParticles(list);
  pthreads_max_num = 1;
  const SPTable* p = spManager.getTable(kWater, kPROTON);
  double ranges = 0;
  for (const auto& b : beams) {
    SCOPED_TRACE(b.jpb);
    // The beam's whole energy in its own buffer (energy conservation, as for a single proton) ...
    const std::vector<double> edep = values(0, b.buffer);
    EXPECT_NEAR(sum(edep), b.T, b.T * 1e-5);
    // ... with its Bragg peak, the deepest deposit, at its own CSDA range (1 mm voxels).
    std::size_t last = 0;
    for (std::size_t i = 0; i < edep.size(); ++i)
      if (edep[i] > 0) last = i;
    const double csda = p->interpolate(p->csdaRange, float(b.T));
    EXPECT_NEAR(0.1 * double(last) + 0.05, csda, 0.1);
    ranges += csda;
  }
  // The track length is no influence-matrix quantity: all three tracks in buffer 0 (0.2 %: the range
  // requirement of a single proton), nothing in the beams' buffers.
  EXPECT_NEAR(sum(values(1, 0)), ranges, 0.002 * ranges);
  EXPECT_EQ(sum(values(1, 1)), 0.0);
  EXPECT_EQ(sum(values(1, 2)), 0.0);
}

}  // namespace
}  // namespace brix
