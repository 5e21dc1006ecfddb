// The tables a run reads cover what it reads from them. A stopping-power table of the user's must span the
// energies the run tracks with it, from where the residual range no longer matters to the highest beam
// energy, with points close enough for the curve drawn through them; off its ends the engine would take
// the stopping power of its end points and move the Bragg peak by centimetres without a word. An RBE table
// whose energies end below the beam's is extrapolated (its last alpha and beta hold), and the run says so
// once, naming the table and the range. Each faulty table runs beside a valid one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/bethe_water_table.h"
#include "support/depth_dose.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

const char* const kSpanWaterBeam =
    "nprim = 200\n"
    "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
    "score = [dose]\n"
    "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n";

class TableSpanRun : public ProgramRunTest {
 protected:
  RunResult runDeck(const std::string& deck) {
    std::filesystem::remove_all(dir / "out");
    write("in.inp", deck);
    return run({"-f", "in.inp", "-o", "out", "-noplugin", "-numThreads", "1", "-rseed", "3", "-V0"});
  }
};

// A table of the user's for water spanning 1 to 1000 MeV runs and puts R80 of a 150 MeV beam at the
// PSTAR CSDA range, 15.77 cm, within 2 % (the Bethe table's own range lies 0.6 % short of it); one starting
// at 3 MeV/u (a residual range of 0.015 g/cm2 left to the extrapolation) puts it within the 0.05 mm the
// low-end bound allows of the first. Tables that leave out energies the run tracks stop the set-up naming
// the file and the energies they lack: two points for the whole range (which put the peak at 7.5 mm),
// first points at 30, 50 or 100 MeV/u (above the 21.7 MeV/u of a residual range of 0.5 g/cm2; with the
// built-in table's points they moved the end of range by 0.14 mm, 0.9 mm and more than 2.5 mm), a last
// point below the beam's 148.917 MeV/u (150 MeV of protons, whose mass is 1.00728 u).
TEST_F(TableSpanRun, StoppingPowerTablesSpanTheEnergiesTheRunTracks) {
  std::filesystem::create_directories(dir / "tables" / "Water");
  write("tables/Water/mat_prop.dat", "Ipot = 75\nrho = 1\nZoverA = 0.5550841\n");
  const std::string deck = std::string("fSPTablesDir = tables\n") + kSpanWaterBeam;
  write("tables/Water/dEds_Z_1.dat", betheWaterTable(1, 1000));
  const RunResult good = runDeck(deck);
  ASSERT_EQ(good.status, 0) << good.out << good.err;
  const MetaImage dose = readMetaImage((dir / "out" / "Dose.mhd").string());
  ASSERT_TRUE(dose.ok) << dose.error;
  const double r80 = distalDepth(integratedDepthDose(dose), 0.8);
  EXPECT_NEAR(r80, 15.77, 0.02 * 15.77);
  write("tables/Water/dEds_Z_1.dat", betheWaterTable(3, 1000));
  const RunResult from3 = runDeck(deck);
  ASSERT_EQ(from3.status, 0) << from3.out << from3.err;
  const MetaImage dose3 = readMetaImage((dir / "out" / "Dose.mhd").string());
  ASSERT_TRUE(dose3.ok) << dose3.error;
  EXPECT_NEAR(distalDepth(integratedDepthDose(dose3), 0.8), r80, 0.005);

  const std::string file = "'./tables/Water/dEds_Z_1.dat'";
  const struct {
    const char* what;
    std::string table;
    std::vector<std::string> said;
  } rows[] = {
      {"two points",
       "1 260.8\n1000 2.211\n",
       {"its points 1 and 1000 MeV/u lie more than a factor 10 apart",
        "lacks points between 1 and 1000 MeV/u"}},
      {"first point at 30 MeV/u",
       betheWaterTable(30, 1000),
       {"its first energy, 30 MeV/u, lies above 21.7016 MeV/u, the energy of a residual range of 0.5 g/cm2",
        "moves R80 by more than 50 um of water", "it lacks 21.7016 to 30 MeV/u"}},
      {"first point at 50 MeV/u", betheWaterTable(50, 1000), {"its first energy, 50 MeV/u, lies above 21.7"}},
      {"first point at 100 MeV/u", betheWaterTable(100, 1000), {"its first energy, 100 MeV/u, lies above"}},
      {"last point at 100 MeV/u",
       betheWaterTable(1, 100),
       {"its last energy, 100 MeV/u, lies below the highest beam energy of the run, 148.917 MeV/u",
        "it lacks 100 to 148.917 MeV/u"}},
      {"last point at 148.9 MeV/u",
       betheWaterTable(1, 148.9),
       {"its last energy, 148.9 MeV/u, lies below the highest beam energy of the run, 148.917 MeV/u"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    write("tables/Water/dEds_Z_1.dat", row.table);
    const RunResult r = runDeck(deck);
    const std::string said = r.out + r.err;
    EXPECT_EQ(r.status, 1) << said;
    EXPECT_NE(said.find("Error: stopping-power table " + file + " does not span the energies the run tracks"),
              std::string::npos)
        << said;
    for (const std::string& w : row.said) EXPECT_NE(said.find(w), std::string::npos) << w << "\n" << said;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "Dose.mhd"));
  }
}

// A beam of 250 MeV protons with a 2 % energy spread over a water table ending at 250 MeV/u (251.8 MeV):
// about a sixth of its primaries start above the table. The run tracks them from the energy drawn with the
// table's last stopping power above it and says so once, with their number and the highest energy; its
// R80 lies within 0.05 mm of the run on the same table continued to 1000 MeV/u (the stopping power of water
// falls by 0.3 % over the few MeV above the table). The dump it writes reads back into the same dose.
TEST_F(TableSpanRun, PrimariesDrawnAboveTheTableAreTrackedSaidOnceAndReadBack) {
  std::filesystem::create_directories(dir / "tables" / "Water");
  write("tables/Water/mat_prop.dat", "Ipot = 75\nrho = 1\nZoverA = 0.5550841\n");
  write("tables/Water/dEds_Z_1.dat", betheWaterTable(1, 1000, 100));  // fine enough for the curve's end
  // Straggling, scattering and nuclear interactions off: the two runs differ only by the table's end.
  const std::string beam =
      "nprim = 200\nlTracking_fluc = f\nlTracking_mcs = f\nlTracking_nuc_el = f\nlTracking_nuc_inel = f\n"
      "region: Phantom ; L = [4,4,40] ; pivot = [0.5,0.5,0] ; voxels = [1,1,400] ; material = water ; "
      "score = [dose]\n"
      "pb: 1 0 ; particle = proton ; T = 250 ; Xsec = gauss ; FWHM = 0.942 ; Espread = 0.02\n";
  const std::string deck = "fSPTablesDir = tables\n" + beam;
  auto r80 = [&]() {
    const MetaImage dose = readMetaImage((dir / "out" / "Dose.mhd").string());
    EXPECT_TRUE(dose.ok) << dose.error;
    return dose.ok ? distalDepth(integratedDepthDose(dose), 0.8) : std::nan("");
  };
  const RunResult whole = runDeck(deck);
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  const double reference = r80();

  write("tables/Water/dEds_Z_1.dat", betheWaterTable(1, 250, 100));
  const std::string warning = "primaries drew an energy above the stopping-power tables of their particle";
  std::vector<float> dumped;
  for (const char* key : {"lDumpPrimaryList", "lUndumpPrimaryList"}) {
    SCOPED_TRACE(key);
    const RunResult r = runDeck(deck + key + " = t\n");
    const std::string said = r.out + r.err;
    ASSERT_EQ(r.status, 0) << said;
    EXPECT_EQ(said.find("Error"), std::string::npos) << said;
    const std::size_t at = said.find(warning);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(at, said.rfind(warning)) << "said once";
    const std::size_t start = said.rfind("Warning: ", at);
    const std::string line = said.substr(start, said.find('\n', at) - start);
    EXPECT_NE(line.find(" of the run's 200 primaries"), std::string::npos) << line;
    EXPECT_NE(line.find("whose tables end at 251.8"), std::string::npos) << line;
    EXPECT_NE(line.find("tracked from the energy drawn"), std::string::npos) << line;
    EXPECT_NEAR(r80(), reference, 0.005);
    const MetaImage dose = readMetaImage((dir / "out" / "Dose.mhd").string());
    if (dumped.empty()) {
      dumped = dose.values;
    } else {
      EXPECT_EQ(dose.values, dumped);  // the replay tracks the dumped primaries
    }
  }
}

// A table that ends at the beam's energy per atomic mass unit reaches it: helium ions of 150 MeV/u (600.39
// MeV) on helium tables ending at 150 MeV/u run on both engines, and without a spread no primary is said to
// lie above the tables (the two energies meet within their rounding to single precision).
TEST_F(TableSpanRun, ABeamAtTheEndOfItsTablesRunsWithoutAWordOnBothEngines) {
  std::filesystem::create_directories(dir / "tables" / "Water");
  write("tables/Water/mat_prop.dat", "Ipot = 75\nrho = 1\nZoverA = 0.5550841\n");
  write("tables/Water/dEds_Z_1.dat", betheWaterTable(1, 1000));
  write("tables/Water/dEds_Z_2.dat", betheWaterTable(1, 150, 10, 2));
  const std::string deck =
      "fSPTablesDir = tables\nnprim = 100\n"
      "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
      "score = [dose]\n"
      "pb: 1 0 ; particle = He4 ; Eu = 150 ; Xsec = gauss ; FWHM = 0.942\n";
  for (const char* gpu : {"0", "1"}) {
    SCOPED_TRACE(gpu);
    env["BRIX_GPU_AVAILABLE"] = gpu;
    const char* devices = std::getenv("BGE_CL_DEVICE_TYPE");
    env["BGE_CL_DEVICE_TYPE"] = devices != nullptr && *devices != '\0' ? devices : "all";
    const RunResult r = runDeck(deck);
    const std::string said = r.out + r.err;
    ASSERT_EQ(r.status, 0) << said;
    EXPECT_EQ(said.find("Error"), std::string::npos) << said;
    EXPECT_EQ(said.find("drew an energy above the stopping-power tables"), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "Dose.mhd"));
  }
}

// A LEM I table whose energies end at 1 MeV/u, used for 150 MeV protons: the run extrapolates it (its last
// alpha and beta hold above 1 MeV/u) and says so once, naming the model, the table and the range; the
// same table up to 1000 MeV/u runs without a word. Both end with status 0.
TEST_F(TableSpanRun, AnRbeTableEndingBelowTheBeamEnergyIsSaidToBeExtrapolated) {
  std::filesystem::create_directories(dir / "inp");
  auto lem = [](const std::string& energies) {
    return "KineticEnergyPerNucleon = " + energies + "\nParticles = 1 \"proton\"\n" +
           "proton/AlphaLEMI = 4 0.5 0.4 0.2 0.1\nproton/BetaLEMI = 4 0.04 0.05 0.05 0.05\n";
  };
  const std::string deck = std::string("LEMItable = LEMI.txt\n") + kSpanWaterBeam;
  const std::string warning = "Warning: the RBE model LEMI extrapolates its table (";
  const struct {
    const char* what;
    std::string energies;
    bool extrapolated;
  } rows[] = {{"energies up to 1000 MeV/u", "4 0 1 100 1000", false},
              {"energies up to 1 MeV/u", "4 0 0.01 0.1 1", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    write("inp/LEMI.txt", lem(row.energies));
    const RunResult r = runDeck(deck);
    const std::string said = r.out + r.err;
    ASSERT_EQ(r.status, 0) << said;
    EXPECT_EQ(said.find("Error"), std::string::npos) << said;
    const std::size_t at = said.find(warning);
    if (!row.extrapolated) {
      EXPECT_EQ(at, std::string::npos) << said;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_EQ(at, said.rfind(warning)) << "said once";
    const std::string line = said.substr(at, said.find('\n', at) - at);
    EXPECT_NE(line.find("LEMI.txt) for the PROTON beams of this run over 1 to 150 MeV/u"), std::string::npos)
        << line;
  }
}

}  // namespace
}  // namespace brixtest
