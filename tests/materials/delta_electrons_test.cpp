#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "core/random.h"
#include "materials/delta_electrons.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"

namespace brix {
namespace {

constexpr float kMp = 938.272f;  // proton mass [MeV]
constexpr float kMe = 0.510999f;  // electron mass [MeV]

// Largest energy transfer to a free electron [MeV].
float tmax(float T) {
  const double b2g2 = (T / kMp) * (T / kMp + 2);
  const double r = kMe / kMp;
  const double g = T / kMp + 1;
  return static_cast<float>(2 * kMe * b2g2 / (1 + 2 * g * r + r * r));
}

TEST(DeltaElectrons, BudgetBelowThresholdGivesNothingButAdvancesTheState) {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  const uint64_t start = s;
  EXPECT_TRUE(splitDeltaElectronEnergies(s, 100.f, 0.005f, 0.01f, tmax(100.f), kMp).empty());
  EXPECT_NE(s, start);
  // At least two draws: the state is the second or a later one of the sequence.
  uint64_t walk = start;
  bool found = false;
  for (int i = 0; i < 1000 && !found; ++i) found = (mylrand(&walk) == s) && i >= 1;
  EXPECT_TRUE(found);
}

TEST(DeltaElectrons, BudgetAtTheThresholdIsOneElectron) {
  uint64_t s = 12345;
  const std::vector<float> r = splitDeltaElectronEnergies(s, 100.f, 0.01f, 0.01f, tmax(100.f), kMp);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], 0.01f);
}

TEST(DeltaElectrons, EnergiesStayInRangeAndAddUpToTheBudget) {
  uint64_t s = 987654321;
  const float T = 150.f, Tmin = 0.02f, Tm = tmax(T);
  for (int k = 0; k < 2000; ++k) {
    const float Ed = 0.001f * (k % 97) * 10.f;  // 0 to 0.96 MeV
    const std::vector<float> r = splitDeltaElectronEnergies(s, T, Ed, Tmin, Tm, kMp);
    double sum = 0;
    for (float e : r) {
      EXPECT_GE(e, Tmin);
      EXPECT_LE(e, Tm * 1.000001f);
      sum += e;
    }
    EXPECT_LE(sum, Ed * 1.0001 + 1e-7);
    EXPECT_GT(sum, Ed - Tmin - 1e-6);  // short at most by a remainder below the threshold
  }
  // Same state, same electrons.
  uint64_t a = 77, b = 77;
  EXPECT_EQ(splitDeltaElectronEnergies(a, T, 3.f, Tmin, Tm, kMp), splitDeltaElectronEnergies(b, T, 3.f, Tmin, Tm, kMp));
  EXPECT_EQ(a, b);
}

// The mean energy of the sampled electrons against the mean of the spin-1/2 free-electron spectrum
// (1/T^2)(1 - beta^2 T/Tmax + T^2/(2E^2)) on [Tmin, Tmax], integrated numerically. About 90000 samples:
// the statistical error of the mean is 0.7 %, tolerance 2 %.
TEST(DeltaElectrons, SpectrumFollowsTheFreeElectronCrossSection) {
  const float T = 200.f, Tmin = 0.005f, Tm = tmax(T);
  const double E = T + kMp;
  const double beta2 = T * (T + 2.0 * kMp) / (E * E);
  double num = 0, den = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {  // midpoint rule on ln T
    const double lt = std::log(Tmin) + (i + 0.5) * (std::log(Tm) - std::log(Tmin)) / n;
    const double t = std::exp(lt);
    const double w = (1 - beta2 * t / Tm + t * t / (2 * E * E)) / (t * t) * t;  // dT = T dlnT
    num += w * t;
    den += w;
  }
  const double expected = num / den;

  // One large budget: the sample dropped at the end (biased towards large energies, since it did not
  // fit) and the remainder are two out of about 90000.
  uint64_t s = 2024;
  std::vector<float> all = splitDeltaElectronEnergies(s, T, 2000.f, Tmin, Tm, kMp);
  all.pop_back();
  ASSERT_GT(all.size(), 80000u);
  const double mean = std::accumulate(all.begin(), all.end(), 0.0) / all.size();
  EXPECT_NEAR(mean, expected, 0.02 * expected);
}

TEST(DeltaElectrons, ManagerMemberUsesTheProtonMass) {
  particleManager.reset();
  particleManager.init();
  uint64_t a = 31337, b = 31337;
  const float Tm = tmax(100.f);
  EXPECT_EQ(spManager.Split_T_delta_to_n_elec(a, 100.f, 1.f, 0.01f, Tm),
            splitDeltaElectronEnergies(b, 100.f, 1.f, 0.01f, Tm, PData[kPROTON].m));
  particleManager.reset();
}

}  // namespace
}  // namespace brix
