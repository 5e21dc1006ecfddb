#include "stopping_power/dEds_table_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packer/data_repository_file.h"
#include "stopping_power/builtin_stopping_tables.h"
#include "stopping_power/stopping_power_model.h"

namespace {

constexpr double kAtomicMassUnit = 931.494028;    // [MeV]
constexpr double kProtonRestEnergy = 938.272029;  // [MeV]

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<brix::DEdsTableRecord>& builtFile() {
  static const std::vector<brix::DEdsTableRecord> records =
      brix::decodeDEdsTableFile(readFile(BRIX_TEST_DEDS_FILE), BRIX_TEST_DEDS_FILE);
  return records;
}

const brix::DEdsTableRecord& record(const std::string& material, const std::string& tag) {
  for (const auto& r : builtFile())
    if (r.material == material && r.tag == tag) return r;
  throw std::runtime_error("no table " + material + "/" + tag);
}

// Linear interpolation of a table in energy, as the engine's lookup does.
double lookup(const brix::DEdsTableRecord& r, double E) {
  size_t i = 1;
  while (i + 1 < r.energies.size() && r.energies[i] < E) ++i;
  const double t = (E - r.energies[i - 1]) / (r.energies[i] - r.energies[i - 1]);
  return r.dEds[i - 1] + (r.dEds[i] - r.dEds[i - 1]) * t;
}

// CSDA range [g/cm2] of a proton of kinetic energy T [MeV] from a Z_1 table: the exact integral of 1/S for S
// linear in E between the points (the rule the engine's consolidation uses), plus E0/S0 below the first point.
double tableProtonRange(const brix::DEdsTableRecord& r, double T) {
  const double scale = kProtonRestEnergy / kAtomicMassUnit;  // table energies per u -> proton energies
  double R = r.energies[0] * scale / r.dEds[0];
  for (size_t i = 0; i + 1 < r.energies.size(); ++i) {
    const double e0 = r.energies[i] * scale, e1 = r.energies[i + 1] * scale;
    if (e0 >= T) break;
    const double top = std::min(e1, T);
    const double s0 = r.dEds[i], s1 = r.dEds[i] + (r.dEds[i + 1] - r.dEds[i]) * (top - e0) / (e1 - e0);
    const double ratio = s0 / s1, dE = top - e0;
    R += std::fabs(ratio - 1) > 1e-8 ? dE / s1 * std::log(ratio) / (ratio - 1) : dE / s1;
  }
  return R;
}

}  // namespace

// The file made at build time: 13 materials in table order, 7 charges each, 701 points from 1 keV/u to
// 10 GeV/u equidistant in ln E, and each material's own density, I-value and Z/A.
TEST(DEdsTableFile, BuiltFileHoldsEveryMaterialAndCharge) {
  const auto& recs = builtFile();
  const std::vector<std::string> materials = {"Water", "Air", "PMMA", "Al", "Ti", "Cu", "Ni",
                                              "Si", "C", "Graphite", "Gammex", "RW3", "LEXAN"};
  const std::vector<std::string> tags = {"Z_1", "Z_2", "Z_3", "Z_4", "Z_5", "Z_6", "Z_8"};
  ASSERT_EQ(recs.size(), materials.size() * tags.size());
  for (size_t i = 0; i < recs.size(); ++i) {
    const auto& r = recs[i];
    SCOPED_TRACE(r.material + "/" + r.tag);
    EXPECT_EQ(r.material, materials[i / tags.size()]);
    EXPECT_EQ(r.tag, tags[i % tags.size()]);
    ASSERT_EQ(r.energies.size(), 701u);
    EXPECT_FLOAT_EQ(r.energies.front(), 1e-3f);
    EXPECT_FLOAT_EQ(r.energies.back(), 1e4f);
    const double step = std::log(10.0) / 100;
    for (size_t k = 1; k < r.energies.size(); ++k) {
      ASSERT_NEAR(std::log(r.energies[k] / r.energies[k - 1]), step, 1e-6);
      ASSERT_TRUE(r.dEds[k] > 0 && std::isfinite(r.dEds[k]));
    }
  }
  struct Props {
    const char* id;
    float rho, I, ZoverA;
  };
  // Z/A of the material table's compositions (number fractions and element masses).
  const Props props[] = {{"Water", 1.0f, 75.0f, 0.55508f}, {"Air", 0.001205f, 85.7f, 0.49919f},
                         {"PMMA", 1.19f, 74.0f, 0.53937f}, {"Cu", 8.96f, 322.0f, 0.45636f},
                         {"C", 2.0f, 81.0f, 0.49954f},     {"Graphite", 1.7f, 78.0f, 0.49954f}};
  for (const auto& p : props) {
    const auto& r = record(p.id, "Z_1");
    EXPECT_EQ(r.rho, p.rho) << p.id;
    EXPECT_EQ(r.Ipot, p.I) << p.id;
    EXPECT_NEAR(r.ZoverA, p.ZoverA, 5e-5) << p.id;
  }
}

// No kink anywhere in the shipped tables, joins of the two regimes included, for every material and charge:
// on the 100-points-per-decade grid the step-to-step change of the logarithmic derivative d ln S / d ln E
// varies by less than 1e-3 between neighbouring steps (a kink, a jump of the logarithmic derivative, shows
// up there at its full size; the smooth curves stay below 9e-4, largest for water near 0.19 MeV/u where the
// condensed-phase correction starts to fade, and near the Bethe join for copper).
TEST(DEdsTableFile, NoKinkAnywhereInTheBuiltTables) {
  for (const auto& r : builtFile()) {
    std::vector<double> d;
    for (size_t k = 1; k < r.dEds.size(); ++k)
      d.push_back(std::log(static_cast<double>(r.dEds[k]) / r.dEds[k - 1]) /
                  std::log(static_cast<double>(r.energies[k]) / r.energies[k - 1]));
    for (size_t k = 2; k < d.size(); ++k)
      ASSERT_LT(std::fabs((d[k] - d[k - 1]) - (d[k - 1] - d[k - 2])), 1e-3)
          << r.material << "/" << r.tag << " at " << r.energies[k] << " MeV/u";
  }
}

// The build output reproduces: generating again gives the same bytes, and the entry packed into libBrix.data
// is the file byte for byte.
TEST(DEdsTableFile, BuiltFileReproducesAndIsPackedByteForByte) {
  const std::vector<uint8_t> file = readFile(BRIX_TEST_DEDS_FILE);
  EXPECT_EQ(brix::encodeDEdsTableFile(brix::builtinStoppingTables()), file);
  const std::string repo = std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data";
  const brix::DataRepositoryIndex idx = brix::readDataRepositoryIndex(repo);
  size_t found = 0;
  for (size_t i = 0; i < idx.names.size(); ++i) {
    if (idx.names[i] != "data/dEds/dEds_coremat_v03.bin") continue;
    ++found;
    EXPECT_EQ(brix::readDataRepositoryEntry(repo, idx, i), file);
  }
  EXPECT_EQ(found, 1u);
}

// The tables as the engine sees them (float32 points, linear interpolation, range by the consolidation rule)
// keep the model's agreement with NIST PSTAR for water: 1 % on stopping powers, 0.5 % on CSDA ranges (the
// same tolerances as the model tests; the tabulation itself adds under 0.05 % at 100 points per decade).
TEST(DEdsTableFile, WaterProtonTableMatchesPstar) {
  const auto& r = record("Water", "Z_1");
  const double toU = kAtomicMassUnit / kProtonRestEnergy;
  EXPECT_NEAR(lookup(r, 10 * toU), 45.67, 0.01 * 45.67);
  EXPECT_NEAR(lookup(r, 100 * toU), 7.289, 0.01 * 7.289);
  EXPECT_NEAR(tableProtonRange(r, 100), 7.718, 0.005 * 7.718);
  EXPECT_NEAR(tableProtonRange(r, 150), 15.77, 0.005 * 15.77);
  // The end of the track, where LET is scored: the table's maximum is PSTAR's (ICRU 49 liquid water),
  // ~ 824 MeV cm2/g = 82.4 keV/um near 80 keV, within 2 % (see the model test of the low-energy values),
  // not the 958 of the gas-phase Bragg sum.
  float peak = 0;
  for (float s : r.dEds) peak = std::max(peak, s);
  EXPECT_NEAR(peak, 824, 0.02 * 824);
}

// Physical ordering of the tables: at 100 MeV/u heavier ions stop more, roughly as z^2; graphite and
// amorphous carbon differ only through I and density (lower I stops more); metals stop less per gram than
// water.
TEST(DEdsTableFile, TablesAreOrderedPhysically) {
  const double E = 100.0;
  double prev = 0;
  for (const char* tag : {"Z_1", "Z_2", "Z_3", "Z_4", "Z_5", "Z_6", "Z_8"}) {
    const double s = lookup(record("Water", tag), E);
    EXPECT_GT(s, prev) << tag;
    prev = s;
  }
  EXPECT_NEAR(lookup(record("Water", "Z_6"), E) / lookup(record("Water", "Z_1"), E), 36.0, 0.5);
  EXPECT_GT(lookup(record("Graphite", "Z_1"), E), lookup(record("C", "Z_1"), E));
  for (const char* metal : {"Al", "Ti", "Ni", "Cu"})
    EXPECT_LT(lookup(record(metal, "Z_1"), E), lookup(record("Water", "Z_1"), E)) << metal;
}

TEST(DEdsTableFile, RoundTripAndRefusalOfDamagedFiles) {
  brix::DEdsTableRecord r{"Water", "Z_1", 1.0f, 75.0f, 0.555f, {1.0f, 2.0f, 4.0f}, {10.0f, 8.0f, 6.0f}};
  const std::vector<uint8_t> bytes = brix::encodeDEdsTableFile({r, r});
  const auto back = brix::decodeDEdsTableFile(bytes, "mem");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].material, "Water");
  EXPECT_EQ(back[1].tag, "Z_1");
  EXPECT_EQ(back[1].dEds, r.dEds);
  EXPECT_EQ(back[1].energies, r.energies);
  EXPECT_EQ(back[1].Ipot, 75.0f);

  struct Case {
    std::string label;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)},
      {"trailing bytes", bytes},
      {"huge count", {0xFF, 0xFF, 0xFF, 0x7F}},
      {"no count", {1, 0}},
  };
  cases[1].bytes.push_back(0);
  std::vector<uint8_t> longName = bytes;
  longName[4] = 64;  // the first material name claims 64 bytes
  cases.push_back({"name too long", longName});
  for (const auto& c : cases) EXPECT_THROW(brix::decodeDEdsTableFile(c.bytes, c.label), brix::DEdsTableError) << c.label;

  r.material = std::string(64, 'x');
  EXPECT_THROW(brix::encodeDEdsTableFile({r}), brix::DEdsTableError);
  r.material = "Water";
  r.dEds.pop_back();
  EXPECT_THROW(brix::encodeDEdsTableFile({r}), brix::DEdsTableError);
}
