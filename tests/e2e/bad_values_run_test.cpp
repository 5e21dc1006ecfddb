// A value that cannot mean what the input says (not finite, out of its range, a direction of length 0, a
// voxel grid larger than the machine) stops the run at the set-up with status 1, naming the key, the value
// and the line, and nothing is written: never a silent pin beam, a clamped count or a crash. One table per
// block of the input; each row is the line under test, the status and the words the message must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/data_manager.h"
#include "e2e/own_installation.h"
#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace {

namespace fs = std::filesystem;

struct BadValueRow {
  std::string line;                // the line under test, placed at a fixed line of the input
  int status;                      // expected exit status
  std::vector<std::string> words;  // each must appear in the console output
};

// The range of voxel edges the transport steps through, as refusals state it.
const std::string kVoxelRule = "1e-5 cm (0.1 micrometre) to 1e5 cm (1 km)";

// A small water phantom: the lines around the row under test.
const std::string kPhantomLine =
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = water ; score = [dose]";

class BadValueRun : public brixtest::ProgramRunTest {
 protected:
  // Runs each row's input (built by makeInput) and checks status, words and that no result was written.
  template <typename MakeInput>
  void runTable(const std::vector<BadValueRow>& rows, MakeInput makeInput) {
    for (const BadValueRow& row : rows) {
      fs::remove_all(dir / "out");
      write("in.inp", makeInput(row.line));
      const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
      const std::string all = r.out + r.err;
      EXPECT_EQ(r.status, row.status) << row.line << "\n" << all;
      for (const std::string& w : row.words)
        EXPECT_NE(all.find(w), std::string::npos) << row.line << ": missing \"" << w << "\"\n" << all;
      EXPECT_EQ(all.find("terminate called"), std::string::npos) << row.line;
      EXPECT_EQ(all.find("ciao at"), std::string::npos) << row.line;  // no geometry trace
      if (fs::exists(dir / "out"))
        for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
          EXPECT_NE(e.path().extension(), ".mhd") << row.line << ": " << e.path();
          EXPECT_NE(e.path().extension(), ".m3d") << row.line << ": " << e.path();
        }
    }
  }
};

// Global keywords of the run, on line 1.
TEST_F(BadValueRun, RunKeywords) {
  const std::vector<BadValueRow> rows = {
      {"nprim = 1e30", 1, {"nprim = 1e30", "line 1", "0 to 2147483647"}},
      {"nprim = -5", 1, {"nprim = -5", "line 1", "number of primaries"}},
      {"nprim = inf", 1, {"definition of parameter nprim is not correct", "nprim = inf", "line 1"}},
      {"maxPrimaryPerBatch = 1e12", 1, {"maxPrimaryPerBatch = 1e12", "line 1", "2147483647"}},
      {"nx = 100000", 1, {"nx = 100000", "line 1", "1 to 65535"}},
      {"Lz = inf", 1, {"Lz = inf", "line 1"}},
      {"WaterIpot = 0", 1, {"WaterIpot = 0", "line 1", "from 1 to 2000"}},
      {"userStepMaxLimiter = -1", 1, {"userStepMaxLimiter = -1", "line 1", "above 0"}},
      {"errorBatchProbability = 2", 1, {"errorBatchProbability = 2", "line 1", "0 to 1"}},
      {"mcsSigmaCRescaleFactor = nan", 1, {"mcsSigmaCRescaleFactor = nan", "line 1"}},
      {"mcsSigmaCRescaleFactor = 1e39", 1, {"mcsSigmaCRescaleFactor = 1e39", "line 1", "finite number"}},
      {"optConv = 1e400", 1, {"optConv = 1e400", "line 1", "not correct"}},
      {"randSeedRoot = -1", 1, {"randSeedRoot = -1", "line 1", "whole number"}},
      {"pbFWHM = nan", 1, {"FWHM = nan", "spot width"}},
      {"RBE_Constant = -1", 1, {"RBE_Constant = -1", "line 1", "above 0"}},
      {"RBE_betaX = 0", 1, {"RBE_betaX = 0", "line 1", "above 0"}},
      // Voxel edges the transport cannot step through: the legacy grid and its resampling.
      {"Lx = 1e-20", 1,
       {"the phantom grid of Lx = 1e-20 (line 1 of ./in.inp)", "voxels of [2.43902e-22,", kVoxelRule}},
      {"lResample = t ; voxelDx = 1e-6 ; voxelDy = 0.1 ; voxelDz = 0.1", 1,
       {"voxelDx = 1e-06 cm (line 1 of ./in.inp)", "resampled voxels of 1e-06 cm", kVoxelRule}},
  };
  runTable(rows, [](const std::string& line) { return line + "\n" + kPhantomLine + "\n"; });
}

// A pencil beam, on line 3.
TEST_F(BadValueRun, PencilBeamValues) {
  const std::string pb = "pb: 1 0 ; particle = proton ; T = 100 ; ";
  const std::string gauss = pb + "Xsec = gauss ; ";
  const std::vector<BadValueRow> rows = {
      {gauss + "FWHM = nan", 1, {"pencil beam with ID = 1", "line 3", "FWHM = nan", "spot width"}},
      {gauss + "FWHM = -1", 1, {"line 3", "FWHM = -1", "at least 0"}},
      {gauss + "FWHM = inf", 1, {"line 3", "FWHM = inf"}},
      {gauss + "FWHMx = 1 ; FWHMy = -2", 1, {"line 3", "FWHMy = -2"}},
      {gauss + "sigma1X = nan", 1, {"line 3", "sigma1X = nan"}},
      {pb + "nprim = 1e30", 1, {"line 3", "nprim = 1e+30", "0 to 2147483647"}},
      {pb + "nprim = -1", 1, {"line 3", "nprim = -1"}},
      // Doses of 3e38 particles are infinite in single precision.
      {pb + "N = 3e38", 1, {"line 3", "N = 3e+38 is not a number of particles", "from 0 to 1e+20"}},
      {pb + "v = [0,0,0]", 1, {"line 3", "v = [0,0,0]", "beam direction", "not all 0"}},
      {pb + "v = [0,nan,1]", 1, {"line 3", "v = [0,nan,1]", "expected numerical value"}},
      {pb + "P = [0,inf,0]", 1, {"line 3", "P = [0,inf,0]", "expected numerical value"}},
      {pb + "P = [0,1e39,0]", 1, {"line 3", "P = [0,inf,0]", "position"}},
      {"pb: 1 0 ; particle = proton ; T = nan", 1, {"line 3", "found nan MeV"}},
      {"pb: 1 0 ; particle = proton ; T = inf", 1, {"line 3", "found inf MeV"}},
      {pb + "Edistrib = gaussian ; EFWHM = -2", 1, {"line 3", "EFWHM = -2", "energy spread"}},
      {pb + "Espread = nan", 1, {"line 3", "Espread = nan"}},
      {pb + "Emin = -1", 1, {"line 3", "Emin = -1"}},
      {pb + "Emax = nan", 1, {"line 3", "Emax = nan"}},
      {pb + "N = -1", 1, {"line 3", "N = -1", "number of particles"}},
      {pb + "N = inf", 1, {"line 3", "N = inf"}},
      {gauss + "FWHM = 1 ; rmin = -1", 1, {"line 3", "rmin = -1", "radius"}},
      {gauss + "FWHM = 1 ; rmin = 0.5 ; rmax = 0.2", 1, {"line 3", "rmin = 0.5 and rmax = 0.2"}},
      {pb + "alpha = inf", 1, {"line 3", "alpha = inf", "angle"}},
      {pb + "VSD = nan", 1, {"line 3", "VSD = nan"}},
      {pb + "Xsec = 2G ; FWHM = 1 ; weight1 = -1 ; weight2 = 2", 1, {"line 3", "weight1 = -1"}},
      {pb + "Xsec = pointsource ; theta_max = 270", 1, {"line 3", "theta_max = 270", "180"}},
      {pb + "Xsec = emittance ; twissBeta = 0", 1, {"line 3", "twissBeta = 0", "above 0"}},
      {pb + "Xsec = emittance ; emittance = -1", 1, {"line 3", "emittance = -1"}},
      {pb + "sigmaSqrModel = [20, nan, 0, 0]", 1, {"line 3", "sigmaSqrModel = [20, nan, 0, 0]", "syntax not correct"}},
      {pb + "sigmaSqrModel = [20, 1e39, 0, 0]", 1, {"line 3", "sigmaSqr_aX = inf", "finite"}},
      // Column mode of the default field's master: P.x P.y P.z T v.x v.y v.z N nprim FWHM.
      {"pb: 1 0 0 0 0 100 0 0 0 1 100 0", 1, {"line 3", "v = [0,0,0]", "beam direction"}},
      {"pb: 1 0 0 0 0 100 0 0 1 1 100 -0.5", 1, {"line 3", "FWHM = -0.5"}},
  };
  runTable(rows, [](const std::string& line) { return "nprim = 10\n" + kPhantomLine + "\n" + line + "\n"; });
}

// The same checks hold for a beam written as a multi-line block, named by the line of its head.
TEST_F(BadValueRun, MultiLinePencilBeamBlock) {
  const std::vector<BadValueRow> rows = {
      {"pb<\nID = 4\nfieldID = 0\nT = 100\nXsec = gauss\nFWHM = nan\npb>", 1,
       {"pencil beam with ID = 4", "line 3", "FWHM = nan"}},
  };
  runTable(rows, [](const std::string& line) { return "nprim = 10\n" + kPhantomLine + "\n" + line + "\n"; });
}

// A field's pencil-beam master, on line 4 (after its field on line 3).
TEST_F(BadValueRun, PencilBeamMasterValues) {
  const std::string field = "field: 1 ; O = [0,0,-50] ; u = [0,1,0] ; look_at = [0,0,0]";
  const std::vector<BadValueRow> rows = {
      {"pbmaster: 1 ; T = 100 ; Xsec = gauss ; FWHM = nan", 1,
       {"pbmaster definition for field Field_1", "line 4", "FWHM = nan"}},
      {"pbmaster: 1 ; T = 100 ; v = [0,0,0]", 1, {"pbmaster", "line 4", "v = [0,0,0]"}},
      {"pbmaster: 1 ; T = 100 ; nprim = 1e30", 1, {"pbmaster", "line 4", "nprim = 1e+30"}},
      {"pbmaster: 1 ; T = 100 ; N = nan", 1, {"pbmaster", "line 4", "N = nan"}},
  };
  runTable(rows, [&](const std::string& line) {
    return "nprim = 10\n" + kPhantomLine + "\n" + field + "\n" + line + "\npb: 1 1 ; T = 100\n";
  });
}

// A field block, on line 3.
TEST_F(BadValueRun, FieldValues) {
  const std::vector<BadValueRow> rows = {
      {"field: 1 ; O = [0,0,inf]", 1, {"field definition", "line 3", "O = [0,0,inf]"}},
      {"field: 1 ; O = [0,0,-50] ; u = [0,0,0] ; look_at = [0,0,0]", 1,
       {"field definition", "line 3", "u = [0,0,0]", "up vector"}},
      {"field: 1 ; O = [0,0,-50] ; u = [0,1,0] ; look_at = [nan,0,0]", 1, {"line 3", "look_at = [nan,0,0]"}},
      {"field: 1 ; O = [0,0,-50] ; u = [0,1,0] ; look_at = [0,0,0] ; from_distance = -3", 1,
       {"line 3", "from_distance = -3", "above 0"}},
      {"field: 1 ; O = [0,0,-50] ; exitWindowPlane = -5", 1, {"line 3", "exitWindowPlane = -5"}},
      {"field: 1 ; O = [0,0,-50] ; L = [20,20,0]", 1, {"line 3", "L = [20,20,0]", "Extent"}},
  };
  runTable(rows, [](const std::string& line) {
    return "nprim = 10\n" + kPhantomLine + "\n" + line + "\npb: 1 1 ; T = 100\n";
  });
}

// A region block, on line 2; the last rows are grids beyond 16-bit indices and beyond the machine's memory.
TEST_F(BadValueRun, RegionValues) {
  const std::string head = "region: Phantom ; material = water ; score = [dose] ; ";
  const std::vector<BadValueRow> rows = {
      {head + "L = [4,nan,10]", 1, {"region definition", "line 2", "Region ID = Phantom", "L = [4,nan,10]"}},
      {head + "L = [4,4,inf]", 1, {"line 2", "L = [4,4,inf]"}},
      {head + "L = [4,4,10] ; O = [inf,0,0]", 1, {"line 2", "O = [inf,0,0]"}},
      {head + "L = [4,4,10] ; pivot = [nan,0.5,0]", 1, {"line 2", "pivot = [nan,0.5,0]"}},
      {head + "L = [4,4,10] ; rescale = [inf,1,1]", 1, {"line 2", "rescale = [inf,1,1]"}},
      {head + "L = [4,4,10] ; f = [0,0,0] ; u = [0,1,0]", 1, {"line 2", "f = [0,0,0]", "front vector"}},
      {head + "L = [4,4,10] ; maxStepSize = -1", 1, {"line 2", "maxStepSize = -1", "step length"}},
      {head + "L = [4,4,10] ; rescale = [1,-1,1]", 1, {"line 2", "rescale = [1,-1,1]", "positive"}},
      {head + "L = [4,4,10] ; voxels = [4,0,4]", 1, {"line 2", "voxels = [4,0,4]", "at least 1"}},
      {head + "L = [4,4,10] ; voxels = [1e30,2,2]", 1, {"line 2", "voxels = [1e30,2,2]"}},
      {head + "L = [4,4,10] ; voxels = [100000,100000,1000]", 1,
       {"line 2", "voxels = [100000,100000,1000]", "1 to 65535"}},
      {head + "L = [40,40,10] ; voxels = [60000,60000,1000]", 1,
       {"region Phantom", "voxels = [60000,60000,1000]", "3.6e+12 voxels", "more than the memory of this machine"}},
      // Voxel edges the transport cannot step through (at 1e-30 cm every dose was NaN, at status 0).
      {head + "L = [1e-30,1e-30,1e-30] ; voxels = [4,4,10]", 1,
       {"line 2", "L = [1e-30,1e-30,1e-30] and voxels = [4,4,10] give voxels of [2.5e-31,2.5e-31,1e-31] cm",
        kVoxelRule}},
      {head + "L = [4e6,4,10] ; voxels = [4,4,10]", 1, {"line 2", "voxels of [1e+06,1,1] cm", kVoxelRule}},
      {head + "L = [4,4,10] ; voxels = [4,4,10] ; rescale = [1e-9,1,1]", 1,
       {"line 2", "rescale = [1e-9,1,1] give voxels of [1e-09,1,1] cm", kVoxelRule}},
  };
  runTable(rows, [](const std::string& line) { return "nprim = 10\n" + line + "\npb: 1 0 ; T = 100\n"; });
}

}  // namespace

namespace {

// Values at the edges of their ranges are values: a run with them tracks its primaries and ends with status 0.
TEST_F(BadValueRun, EdgeValuesStillRun) {
  write("in.inp",
        "nprim = 10\n" + kPhantomLine +
            "\n"
            "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = disc ; FWHM = 0.5 ; rmin = 0 ; rmax = inf ; "
            "Emin = 0 ; Emax = inf ; alpha = -30 ; VSD = -200 ; nprim = 20 ; N = 0.5\n"
            "pb: 2 0 ; particle = proton ; T = 100 ; Xsec = pin ; FWHM = 0 ; v = [0,0.1,1] ; nprim = 0\n");
  const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "score")) << r.out << r.err;
}

}  // namespace

namespace {

// Voxels at the edges of the range the transport steps through run and give a finite dose that the beam
// deposits: 0.1 micrometre voxels of water and a CT of 10 micrometre voxels.
TEST_F(BadValueRun, SmallestVoxelsStillRunWithAFiniteDose) {
  std::string ct = "ObjectType = Image\nNDims = 3\nDimSize = 4 4 10\nElementSpacing = 0.1 0.1 0.1\n"
                   "Offset = -0.15 -0.15 0.05\nElementType = MET_SHORT\nElementDataFile = LOCAL\n";
  ct.append(std::string(4 * 4 * 10 * sizeof(int16_t), '\0'));  // HU 0 in every voxel
  write("ct.mhd", ct);
  const std::string beam = "pb: 1 0 ; particle = proton ; T = 100\n";
  const std::vector<std::string> decks = {
      "nprim = 20\nregion: Phantom ; L = [4e-5,4e-5,1e-4] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; "
      "material = water ; score = [dose]\n" + beam,
      "nprim = 20\nlUseInternalHU2Mat = t\nregion: Phantom ; CTscan = ct.mhd ; score = [dose]\n" + beam,
  };
  for (const std::string& deck : decks) {
    SCOPED_TRACE(deck);
    fs::remove_all(dir / "out");
    write("in.inp", deck);
    const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const brixtest::MetaImage dose = brixtest::readMetaImage((dir / "out" / "Dose.mhd").string());
    ASSERT_EQ(dose.values.size(), 160u);
    double sum = 0;
    for (float v : dose.values) {
      ASSERT_TRUE(std::isfinite(v));
      sum += v;
    }
    EXPECT_GT(sum, 0.0);
  }
}

// The count on the command line is held to the same range as the keyword.
TEST_F(BadValueRun, NprimOptionBeyondItsRange) {
  write("in.inp", kPhantomLine + "\n");
  const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-nprim", "1e30"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("-nprim 1e+30 is not a number of primaries"), std::string::npos) << r.out << r.err;
}

}  // namespace

namespace {

// Radiobiology files with a bad value in them: an RBE table (its energy axis or an alpha or beta row) or an
// alphaX/betaX map, each a whole run on four threads at the default verbosity (where the set-up samples
// every table row, the lookups that crashed on the axis 0, 1e-30, 10, 100, 1e+30), on the small water
// phantom and, for the maps, on a CT of the same grid: status 1 at the set-up, the file named with its line
// (tables) or voxel (maps) and the value, and no map written. The same files with values at the edges of
// their ranges run.
constexpr int kRbeGridVoxels = 4 * 4 * 10;  // the phantom's grid, and the CT's

// A LEM I table for protons and carbon ions; a blank line 1 and a comment on line 2 place the energies on
// line 3, the proton alphas on line 4 and the proton betas on line 5.
std::string lemTable(const std::string& energies, const std::string& protonAlpha,
                     const std::string& protonBeta, const std::string& model = "LEMI") {
  const std::string count = energies.substr(0, energies.find(' '));
  std::string rest;
  for (int k = 0; k < std::stoi(count); ++k) rest += k == 0 ? "0.3" : " 0.3";
  const bool betas = model != "MKMPIDE";
  std::string t = "\n# alpha and beta of a test tissue\n";
  t += "KineticEnergyPerNucleon = " + energies + "\n";
  t += "proton/Alpha" + model + " = " + protonAlpha + "\n";
  t += betas ? "proton/Beta" + model + " = " + protonBeta + "\n" : "# no beta rows\n";
  t += "Particles = 2 \"proton\" \"carbon\"\n";
  t += "carbon/Alpha" + model + " = " + count + " " + rest + "\n";
  if (betas) t += "carbon/Beta" + model + " = " + count + " " + rest + "\n";
  return t;
}

// A MetaImage of the 4 x 4 x 10 grid (1 x 1 x 1 cm voxels) with the data in the header file.
std::string rbeGridImage(const char* type, const void* data, std::size_t bytes) {
  std::string text =
      std::string("ObjectType = Image\nNDims = 3\nDimSize = 4 4 10\nElementSpacing = 10 10 10\n") +
      "Offset = -15 -15 5\nElementType = " + type + "\nElementDataFile = LOCAL\n";
  text.append(static_cast<const char*>(data), bytes);
  return text;
}
std::string rbeFloatMap(const std::vector<float>& v) {
  return rbeGridImage("MET_FLOAT", v.data(), v.size() * sizeof(float));
}

class RadiobiologyFileRun : public BadValueRun {
 protected:
  struct FileRow {
    std::string file, text;          // the file under test, written beside the deck
    std::vector<std::string> words;  // each must appear in the console output
  };
  // Runs the deck (line 1: the model key, line 2: the region, then the beam) with each row's file.
  void runFiles(const std::vector<FileRow>& rows, const std::string& modelLine, const std::string& regionLine,
                const std::string& extra = "") {
    for (const FileRow& row : rows) {
      SCOPED_TRACE(row.file + ": " + row.words.back());
      fs::remove_all(dir / "out");
      fs::create_directories(dir / "inp");
      write(row.file, row.text);
      write("in.inp",
            modelLine + "\n" + regionLine + "\npb: 1 0 ; particle = proton ; T = 100\nnprim = 50\n" + extra);
      const brixtest::RunResult r = run({"-f", "in.inp", "-noplugin", "-o", "out", "-numThreads", "4"});
      const std::string all = r.out + r.err;
      EXPECT_EQ(r.status, 1) << all;
      for (const std::string& w : row.words)
        EXPECT_NE(all.find(w), std::string::npos) << "missing \"" << w << "\"\n" << all;
      EXPECT_EQ(all.find("Segmentation"), std::string::npos) << all;
      EXPECT_EQ(all.find("Tracking particles"), std::string::npos) << all;
      if (!fs::exists(dir / "out")) continue;
      for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
        EXPECT_NE(e.path().extension(), ".mhd") << e.path();
      }
    }
  }
  void writeCT() {
    const std::vector<int16_t> water(kRbeGridVoxels, 0);
    write("ct.mhd", rbeGridImage("MET_SHORT", water.data(), water.size() * sizeof(int16_t)));
  }
};

const std::string kRbeGoodAlpha = "4 0.5 0.4 0.2 0.1", kRbeGoodBeta = "4 0.04 0.04 0.05 0.05",
                  kRbeGoodAxis = "4 0 1 10 100";

TEST_F(RadiobiologyFileRun, RbeTablesWithABadValue) {
  const std::string file = "inp/LEMI.txt", where = "inp/LEMI.txt, line ";
  const std::vector<FileRow> rows = {
      // The axis that crashed the row lookup: 1e-30 and 1e+30 MeV/u.
      {file,
       lemTable("5 0 1e-30 10 100 1e+30", "5 0.5 0.4 0.2 0.1 0.1", "5 0.04 0.04 0.05 0.05 0.05"),
       {where + "3", "KineticEnergyPerNucleon", "energy 2 of 5 (1e-30 MeV/u)"}},
      {file,
       lemTable("4 0 1 nan 100", kRbeGoodAlpha, kRbeGoodBeta),
       {where + "3", "energy 3 of 4 (nan MeV/u)"}},
      {file, lemTable("4 0 0 10 100", kRbeGoodAlpha, kRbeGoodBeta), {where + "3", "energy 2 of 4 (0 MeV/u)"}},
      {file,
       lemTable("4 -5 1 10 100", kRbeGoodAlpha, kRbeGoodBeta),
       {where + "3", "energy 1 of 4 (-5 MeV/u)"}},
      {file,
       lemTable("4 0 1 10 1e+30", kRbeGoodAlpha, kRbeGoodBeta),
       {where + "3", "energy 4 of 4 (1e+30 MeV/u)"}},
      {file,
       lemTable("4 0 10 1 100", kRbeGoodAlpha, kRbeGoodBeta),
       {where + "3", "energy 3 of 4 (1 MeV/u)", "not above"}},
      {file,
       lemTable("4 0 1 10 10", kRbeGoodAlpha, kRbeGoodBeta),
       {where + "3", "energy 4 of 4 (10 MeV/u)", "not above"}},
      {file,
       lemTable(kRbeGoodAxis, "4 0.5 nan 0.2 0.1", kRbeGoodBeta),
       {where + "4", "proton/AlphaLEMI", "is nan"}},
      {file, lemTable(kRbeGoodAxis, "4 0.5 0.4 -0.2 0.1", kRbeGoodBeta), {where + "4", "is -0.2"}},
      {file, lemTable(kRbeGoodAxis, "4 0.5 0.4 0.2 1e30", kRbeGoodBeta), {where + "4", "is 1e30"}},
      {file,
       lemTable(kRbeGoodAxis, kRbeGoodAlpha, "4 0.04 0.04 1e39 0.05"),
       {where + "5", "proton/BetaLEMI", "is 1e39"}},
      {file,
       lemTable(kRbeGoodAxis, kRbeGoodAlpha, "4 0.04 0.04 0.05"),
       {where + "5", "Num successfully read values: 3"}},
  };
  runFiles(rows, "LEMItable = LEMI.txt", kPhantomLine);
  // The model without beta tables reads its alphas under the same rules.
  runFiles({{"inp/MKM.txt",
             lemTable(kRbeGoodAxis, "4 0.5 0.4 inf 0.1", "", "MKMPIDE"),
             {"inp/MKM.txt, line 4", "proton/AlphaMKMPIDE", "is inf"}}},
           "MKMPIDEtable = MKM.txt", kPhantomLine);
}

TEST_F(RadiobiologyFileRun, AlphaBetaMapsWithABadValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<float> alphaX(kRbeGridVoxels, 0.1f), betaX(kRbeGridVoxels, 0.05f);
  auto with = [](std::vector<float> v, std::size_t from, float bad) {
    for (std::size_t k = from; k < v.size(); ++k) v[k] = bad;
    return v;
  };
  // Voxel 37 is [1,1,2] on the 4 x 4 grid.
  const std::vector<FileRow> alphaRows = {
      {"ax.mhd",
       rbeFloatMap(with(alphaX, 0, nan)),
       {"alphaX map ./ax.mhd", "holds nan in voxel [0,0,0]", "159 more"}},
      {"ax.mhd", rbeFloatMap(with(alphaX, 0, 0.0f)), {"alphaX map ./ax.mhd", "holds 0 in voxel [0,0,0]"}},
      {"ax.mhd",
       rbeFloatMap(with(alphaX, 37, -0.1f)),
       {"alphaX map ./ax.mhd", "holds -0.1 in voxel [1,1,2]"}},
      {"ax.mhd", rbeFloatMap(with(alphaX, 37, inf)), {"alphaX map ./ax.mhd", "holds inf in voxel [1,1,2]"}},
      {"ax.mhd",
       rbeFloatMap(with(alphaX, 37, 1e30f)),
       {"alphaX map ./ax.mhd", "holds 1e+30 in voxel [1,1,2]"}},
  };
  const std::vector<FileRow> betaRows = {
      {"bx.mhd", rbeFloatMap(with(betaX, 0, 0.0f)), {"betaX map ./bx.mhd", "holds 0 in voxel [0,0,0]"}},
      {"bx.mhd", rbeFloatMap(with(betaX, 159, -1.0f)), {"betaX map ./bx.mhd", "holds -1 in voxel [3,3,9]"}},
  };
  write("ax.mhd", rbeFloatMap(alphaX));
  write("bx.mhd", rbeFloatMap(betaX));
  writeCT();
  const std::string phantom = kPhantomLine + " ; alphaBetaX = [ax.mhd, bx.mhd]";
  const std::string ct = "region: Phantom ; CTscan = ct.mhd ; score = [dose] ; alphaBetaX = [ax.mhd, bx.mhd]";
  runFiles(alphaRows, "lRBE_Carabe = t", phantom);
  runFiles(alphaRows, "lRBE_Carabe = t", ct, "lUseInternalHU2Mat = t\n");
  write("ax.mhd", rbeFloatMap(alphaX));
  runFiles(betaRows, "lRBE_Wilkens = t", phantom);
  runFiles(betaRows, "lRBE_Wilkens = t", ct, "lUseInternalHU2Mat = t\n");
}

// Values of the deck that feed the same models: one map file where two are needed stops the run naming the
// key and its line (it printed an error and ran without the maps); a model parameter or photon alpha
// beyond single precision or the LQ ceiling is refused with its line.
TEST_F(RadiobiologyFileRun, AlphaBetaKeysAndModelParameters) {
  write("ax.mhd", rbeFloatMap(std::vector<float>(kRbeGridVoxels, 0.1f)));
  runFiles({{"unused.txt",
             "",
             {"needs a list of two map files (MetaImage .mhd or map3d .m3d)", "line 2", "alphaBetaX = [ax.mhd]"}}},
           "lRBE_Carabe = t", kPhantomLine + " ; alphaBetaX = [ax.mhd]");
  const std::vector<BadValueRow> rows = {
      {"RBE_alphaX = 1e30", 1, {"RBE_alphaX = 1e30", "line 1", "at most 100 per Gy"}},
      {"RBE_betaX = 200", 1, {"RBE_betaX = 200", "line 1", "at most 100 per Gy2"}},
      {"lRBE_Carabe = t ; RBE_Carabe_p1 = 1e39", 1, {"RBE_Carabe_p1 = 1e39", "line 1", "finite number"}},
      {"lRBE_McNamara = t ; RBE_McNamara_p3 = -1e39",
       1,
       {"RBE_McNamara_p3 = -1e39", "line 1", "finite number"}},
  };
  runTable(rows,
           [](const std::string& line) { return line + "\n" + kPhantomLine + "\npb: 1 0 ; T = 100\n"; });
}

// The same files with values at the edges of their ranges (a zero-energy point, alphas and betas of 0,
// the widest energy grid, photon alphas and betas up to their ceilings) run on four threads in the CT and
// give a finite, positive biological dose wherever there is dose.
TEST_F(RadiobiologyFileRun, EdgeValuesStillRun) {
  fs::create_directories(dir / "inp");
  write("inp/LEMI.txt", lemTable("5 0 1e-6 1 10 1e6", "5 0 0.5 0.4 0.2 0", "5 0 0.04 0.05 0.05 0"));
  std::vector<float> alphaX(kRbeGridVoxels, 0.1f), betaX(kRbeGridVoxels, 0.05f);
  alphaX[0] = 100.0f;
  betaX[1] = 100.0f;
  alphaX[2] = 1e-6f;
  write("ax.mhd", rbeFloatMap(alphaX));
  write("bx.mhd", rbeFloatMap(betaX));
  writeCT();
  write("in.inp",
        "LEMItable = LEMI.txt\nlUseInternalHU2Mat = t\nnprim = 200\n"
        "region: Phantom ; CTscan = ct.mhd ; score = [dose] ; alphaBetaX = [ax.mhd, bx.mhd]\n"
        "pb: 1 0 ; particle = proton ; T = 100 ; N = 1e9\n");
  const brixtest::RunResult r = run({"-f", "in.inp", "-noplugin", "-o", "out", "-numThreads", "4"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("rror"), std::string::npos) << r.out << r.err;
  const brixtest::MetaImage dose =
      brixtest::readMetaImage((dir / "out" / "score" / "Phantom.Dose.mhd").string());
  const brixtest::MetaImage bio =
      brixtest::readMetaImage((dir / "out" / "RBE" / "Phantom.DoseBio_LEMI.mhd").string());
  ASSERT_TRUE(dose.ok && bio.ok) << dose.error << bio.error;
  ASSERT_EQ(bio.values.size(), dose.values.size());
  int scored = 0;
  for (std::size_t k = 0; k < dose.values.size(); ++k) {
    if (!(dose.values[k] > 0)) continue;
    ++scored;
    EXPECT_TRUE(std::isfinite(bio.values[k]) && bio.values[k] > 0) << k << ": " << bio.values[k];
  }
  EXPECT_GT(scored, 10);
}

}  // namespace

namespace {

// A stopping-power table the environment names (BRIXSPTABLES, a comma list of table files) that cannot be
// read stops the set-up, naming the variable, the path and why: a folder that is not there, a folder given in
// place of a file, a table file missing from its material folder. Left out, the run would track with the
// built-in tables in place of the user's.
TEST_F(BadValueRun, StoppingPowerTablesNamedByTheEnvironmentMustBeThere) {
  fs::create_directories(dir / "tables" / "Water");
  std::ofstream(dir / "tables" / "Water" / "mat_prop.dat") << "Ipot = 75\nrho = 1\nZoverA = 0.55508\n";
  const struct {
    std::string value;
    std::string path;
    const char* why;
  } cases[] = {
      {"missing/Water/dEds_Z_1.dat", "missing/Water/dEds_Z_1.dat", "does not exist"},
      {"missing", "", ""},  // a bare name: the list's syntax error
      {(dir / "tables").string(), (dir / "tables").string(), "is a folder"},
      {"tables/Water/dEds_Z_1.dat,tables/Water", "tables/Water/dEds_Z_1.dat", "does not exist"},
  };
  write("in.inp", "nprim = 10\n" + kPhantomLine + "\npb: 1 0 ; T = 100\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    fs::remove_all(dir / "out");
    env["BRIXSPTABLES"] = c.value;
    const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    if (c.path.empty()) {
      EXPECT_NE(all.find("Syntax error: pathname not in the format matID/table.dat"), std::string::npos) << all;
    } else {
      EXPECT_NE(all.find("Error: the stopping-power table " + c.path + " named by the environment variable "
                         "BRIXSPTABLES " + c.why),
                std::string::npos)
          << all;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "score" / "Phantom.Dose.mhd")) << all;
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNT_RUNS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COUNT_RUNS_SANITIZED 1
#endif
#endif

namespace {

// Counts are whole numbers in their ranges (no fraction cut off, no seed clamped to 64 bits), sizes are
// checked before anything is allocated (spot grids, thread counts), a thread that cannot start ends the run
// cleanly, and a run that will track no primary says so. Every run uses several threads.
struct CountRow {
  std::string input;               // the whole input
  int status;                      // expected exit status
  std::vector<std::string> words;  // each must appear in the console output
};

const std::string kCountPhantom =
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = water ; score = [dose]";

class CountRun : public brixtest::ProgramRunTest {
 protected:
  brixtest::RunResult runCase(const std::string& input, const std::vector<std::string>& extra = {}) {
    fs::remove_all(dir / "out");
    write("in.inp", input);
    std::vector<std::string> args = {"-f", "in.inp", "-V0", "-noplugin", "-o", "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::find(extra.begin(), extra.end(), "-numThreads") == extra.end()) {
      args.push_back("-numThreads");
      args.push_back("3");
    }
    return run(args);
  }
  // Runs each row; a refused row writes no map, and no row crashes.
  void runRows(const std::vector<CountRow>& rows) {
    for (const CountRow& row : rows) {
      const brixtest::RunResult r = runCase(row.input);
      const std::string all = r.out + r.err;
      EXPECT_EQ(r.status, row.status) << row.input << "\n" << all;
      for (const std::string& w : row.words)
        EXPECT_NE(all.find(w), std::string::npos) << row.input << ": missing \"" << w << "\"\n" << all;
      EXPECT_EQ(all.find("terminate called"), std::string::npos) << row.input;
      if (row.status != 0 && fs::exists(dir / "out"))
        for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
          EXPECT_NE(e.path().extension(), ".mhd") << row.input << ": " << e.path();
    }
  }
};

// A count written as a fraction, or a seed beyond 64 bits, stops the set-up naming the key, its line and
// its value; "1e1" is a whole number and runs.
TEST_F(CountRun, CountsAreWholeNumbers) {
  const std::string pb = "pb: 1 0 ; T = 100\n";
  const std::string field = "field: 1 ; O = [0,0,-50] ; u = [0,1,0] ; look_at = [0,0,0]\n";
  const std::vector<CountRow> rows = {
      {"nprim = 0.001\n" + kCountPhantom + "\n" + pb, 1, {"nprim = 0.001", "line 1", "whole number"}},
      {"nprim = 2.5\n" + kCountPhantom + "\n" + pb, 1, {"nprim = 2.5", "line 1", "whole number"}},
      {"maxPrimaryPerBatch = 100.5\n" + kCountPhantom + "\n" + pb, 1,
       {"maxPrimaryPerBatch = 100.5", "line 1", "whole number"}},
      {"ntrackOnly = 1.5\n" + kCountPhantom + "\n" + pb, 1, {"ntrackOnly = 1.5", "line 1", "whole number"}},
      {"iprim_max = 2.5\n" + kCountPhantom + "\n" + pb, 1, {"iprim_max = 2.5", "line 1", "whole number"}},
      {"randSeedRoot = 18446744073709551616\n" + kCountPhantom + "\n" + pb, 1,
       {"randSeedRoot = 18446744073709551616", "line 1", "from 0 to 18446744073709551615"}},
      // A window of primaries that holds none, named by both ends.
      {"iprim_min = 5\niprim_max = 2\n" + kCountPhantom + "\n" + pb, 1,
       {"iprim_min = 5", "line 1", "iprim_max = 2", "line 2", "holds none"}},
      // The pencil beam's own count, as a definition, a column of the default master and a master's key.
      {kCountPhantom + "\npb: 1 0 ; T = 100 ; nprim = 2.5\n", 1, {"line 2", "nprim = 2.5", "whole numbers"}},
      {kCountPhantom + "\npb: 1 0 0 0 0 100 0 0 1 1 1.5 0\n", 1, {"line 2", "nprim = 1.5", "whole numbers"}},
      {kCountPhantom + "\n" + field + "pbmaster: 1 ; T = 100 ; nprim = 1.5\npb: 1 1 ; T = 100\n", 1,
       {"pbmaster", "line 3", "nprim = 1.5"}},
      // Voxel counts of a region.
      {"nprim = 10\nregion: Phantom ; L = [4,4,10] ; voxels = [4.5,4,10] ; material = water ; score = [dose]\n" + pb,
       1, {"line 2", "voxels = [4.5,4,10]", "whole number"}},
      // Edges that are counts: written as powers of ten, the largest seed.
      {"nprim = 1e1\nrandSeedRoot = 18446744073709551615\n" + kCountPhantom + "\n" + pb, 0, {}},
  };
  runRows(rows);
  // The counts of the command line are held to the same rule.
  for (const auto& [option, given] : {std::pair<std::string, std::string>{"-nprim", "2.5"},
                                      {"-nprim", "0.001"},
                                      {"-benchmark", "2.5"}}) {
    const brixtest::RunResult r = runCase(kCountPhantom + "\n" + pb, {option, given});
    EXPECT_EQ(r.status, 1) << option << " " << given << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(option + " " + given + " is not a number of primaries"), std::string::npos)
        << r.out << r.err;
  }
}

// A spot grid of more spots than the memory can hold is refused at once, before a spot is made, naming the
// spacing keys and the memory the grid would need.
TEST_F(CountRun, SpotGridsBeyondTheMemoryAreRefusedBeforeTheyAreLaid) {
  const std::vector<CountRow> rows = {
      {"nprim = 10\nlScanGrid = true\npbSpacing = 0.001\n" + kCountPhantom + "\n", 1,
       {"lScanGrid = true", "399960001 spots", "pbSpacing = 0.001 (line 3", "would need", "GB"}},
      {"nprim = 10\nlScanGrid = true\nscanGridDx = 0.00001\n" + kCountPhantom + "\n", 1,
       {"scanGridDx = 0.00001 (line 3", "would need", "at most 2147483647 pencil beams"}},
      {"nprim = 10\nlScanGrid = true\nscanGridDx = 1e-300\nscanGridDy = 1\n" + kCountPhantom + "\n", 1,
       {"scanGridDx = 1e-300 (line 3", "scanGridDy = 1 (line 4"}},
      // A grid that fits is laid as before.
      {"nprim = 10\nlScanGrid = true\npbSpacing = 1\n" + kCountPhantom + "\n", 0, {}},
  };
  runRows(rows);
  EXPECT_TRUE(fs::exists(dir / "out" / "rtplan.in"));
}

// A thread count whose tracking buffers exceed the memory is refused naming the option or the variable.
TEST_F(CountRun, ThreadCountsBeyondTheMemoryAreRefused) {
  const std::string input = "nprim = 10\n" + kCountPhantom + "\npb: 1 0 ; T = 100\n";
  brixtest::RunResult r = runCase(input, {"-numThreads", "100000"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("-numThreads 100000 asks for 100000 worker threads"), std::string::npos)
      << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("would need"), std::string::npos) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir / "out" / "score"));

  write("in.inp", input);
  env["BRIX_MAX_THREADS"] = "100000";
  r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("BRIX_MAX_THREADS=100000 asks for 100000 worker threads"), std::string::npos)
      << r.out << r.err;
}

// Under a limit on the address space the 2000 threads asked for cannot all start (their stacks alone take
// 16 GB of address space): the run stops with status 1 and a message naming the count and the limit before
// a thread starts, not with a crash. (A thread the system refuses all the same ends the run as cleanly:
// tests/core/worker_threads_test.cpp.)
TEST_F(CountRun, AThreadThatCannotStartEndsTheRunCleanly) {
#ifdef COUNT_RUNS_SANITIZED
  GTEST_SKIP() << "a sanitized program reserves more address space than the limit leaves";
#else
  write("in.inp", "nprim = 10\n" + kCountPhantom + "\npb: 1 0 ; T = 100\n");
  const brixtest::RunResult r =
      runProgram("/bin/sh", {"-c", std::string("ulimit -v 3000000 && ulimit -s 8192; exec ") + BRIX_TEST_PROGRAM +
                                       " -f in.inp -V0 -noplugin -o out -numThreads 2000"});
  const std::string all = r.out + r.err;
  EXPECT_EQ(r.status, 1) << all;
  EXPECT_NE(all.find("Error: -numThreads 2000 asks for 2000 worker threads"), std::string::npos) << all;
  EXPECT_NE(all.find("address-space limit (ulimit -v) 3000000 kB"), std::string::npos) << all;
  EXPECT_NE(all.find("Give at most"), std::string::npos) << all;
  EXPECT_EQ(all.find("terminate called"), std::string::npos) << all;
#endif
}

// A run that will track no primary says so once, naming the key, and still ends with status 0: the input
// may mean it. One whose beams were cut to none by ntrackOnly lays out no other beams in their place.
TEST_F(CountRun, RunsThatTrackNothingSaySo) {
  struct Row {
    std::string keys;
    std::string warning;
  };
  const std::vector<Row> rows = {
      {"nprim = 0\n", "Warning: nprim = 0 (line 1"},
      {"nprim = 10\nntrackOnly = 0\n", "Warning: ntrackOnly = 0 (line 2"},
      {"nprim = 10\niprim_min = 50\n", "Warning: iprim_min = 50 (line 2"},
      {"nprim = 10\nlScanGrid = true\npbSpacing = 1\nntrackOnly = 0\n", "Warning: ntrackOnly = 0 (line 4"},
  };
  for (const Row& row : rows) {
    const std::string pb = row.keys.find("lScanGrid") != std::string::npos ? "" : "pb: 1 0 ; T = 100\n";
    const brixtest::RunResult r = runCase(row.keys + kCountPhantom + "\n" + pb);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 0) << row.keys << all;
    const std::size_t at = all.find(row.warning);
    ASSERT_NE(at, std::string::npos) << row.keys << all;
    EXPECT_NE(all.find("tracks no primary", at), std::string::npos) << all;
    EXPECT_EQ(all.find("tracks no primary", all.find("tracks no primary") + 1), std::string::npos) << all;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    if (!pb.empty()) EXPECT_FALSE(fs::exists(dir / "out" / "rtplan.in")) << row.keys;
  }
  const brixtest::RunResult r = runCase("nprim = 10\n" + kCountPhantom + "\npb: 1 0 ; T = 100\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ((r.out + r.err).find("tracks no primary"), std::string::npos) << r.out;
}

// The text raster of the primaries lists what the run tracks: the window iprim_min .. iprim_max of run
// indices, across batch boundaries.
TEST_F(CountRun, PrimaryRasterListsOnlyTheTrackedWindow) {
  const brixtest::RunResult r =
      runCase("nprim = 10\nmaxPrimaryPerBatch = 4\niprim_min = 3\niprim_max = 6\nlWritePrimaryRasterTxt = true\n" +
              kCountPhantom + "\npb: 1 0 ; T = 100\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::ifstream in(dir / "out" / "primary.txt");
  std::vector<long> indices;
  for (std::string line; std::getline(in, line);) indices.push_back(std::stol(line));
  EXPECT_EQ(indices, (std::vector<long>{3, 4, 5, 6}));
}

}  // namespace

namespace {

// Every file a key names must be a readable regular file. For each kind of file a run reads, the key is
// given a folder, a path where nothing is, and a device (a name that leads to /dev/null): each run stops
// with its status (1; 255 where the check's documented status is -1), names the key and the path, and writes
// no map. A missing file named by a key whose loader had its own message keeps that message, which names the
// key, line and path too.
struct NamedFileRow {
  const char* kind;        // what the file is, for the failure messages
  std::string deck;        // the input; "@" stands for the path under test
  std::string fixedName;   // a file of fixed name that a switch reads (the deck holds no "@"); empty otherwise
  std::vector<std::string> words;  // the message must hold these ("@" replaced by the path under test)
  int status = 1;
  bool ownMissingMessage = false;  // a missing file is told by the loader's own words, not "does not exist"
};

const std::string kWaterPhantom =
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = water ; score = [dose]";
const std::string kWaterBeam = "pb: 1 0 ; T = 100 ; Xsec = gauss ; FWHM = 0.5";

std::string withPath(std::string text, const std::string& path) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size()))
    text.replace(at, 1, path);
  return text;
}

std::vector<NamedFileRow> namedFileRows() {
  const std::string deck = "nprim = 10\n" + kWaterPhantom + "\n" + kWaterBeam + "\n";
  return {
      {"CT of a region", "nprim = 10\nlUseInternalHU2Mat = true\nregion: Phantom ; CTscan = @ ; score = [dose]\n" +
                             kWaterBeam + "\n",
       "", {"CTscan = @ (line 3 of ./in.inp)", "Region ID = Phantom"}},
      {"CT of the old-style phantom", "fPhantom = @ ; lUseInternalHU2Mat = true ; nprim = 10\n" + kWaterBeam + "\n",
       "", {"the CT file @ named by fPhantom (line 1 of ./in.inp) cannot be read"}, 1, true},
      {"material map", "nprim = 10\nregion: Phantom ; ImatMap = [@, bom.txt] ; score = [dose]\n" + kWaterBeam + "\n",
       "", {"ImatMap = [@, bom.txt] (line 2 of ./in.inp)"}},
      {"bill of materials", "nprim = 10\nregion: Phantom ; ImatMap = [map.mhd, @] ; score = [dose]\n" + kWaterBeam + "\n",
       "", {"ImatMap = [map.mhd, @] (line 2 of ./in.inp)"}},
      {"alphaX/betaX maps", "nprim = 10\n" + kWaterPhantom + " ; alphaBetaX = [@,beta.mhd]\n" + kWaterBeam + "\n", "",
       {"alphaBetaX = [@,beta.mhd] (line 2 of ./in.inp)"}},
      {"scoring mask", "nprim = 10\n" + kWaterPhantom + " ; scoringMask = @\n" + kWaterBeam + "\n", "",
       {"scoringMask = @ (line 2 of ./in.inp)"}},
      {"post-run script", "postRunScript = @\n" + deck, "", {"postRunScript = @ (line 1 of ./in.inp)"}},
      {"delivery script", "run_script: @\n" + deck, "", {"run_script: @ (line 1 of ./in.inp), script @"}},
      {"post-delivery script", "postdelivery_script: @\n" + deck, "",
       {"postdelivery_script: @ (line 1 of ./in.inp), script @"}},
      {"RBE table", "LEMItable = @\n" + deck, "", {"LEMItable = @ (line 1 of ./in.inp)"}, 1, true},
      {"ionization-detail database",
       "nprim = 10\nregion: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = water ; "
       "score = [dose,ionizationDetail]\nionizationDetail<\n database = @\nionizationDetail>\n" + kWaterBeam + "\n",
       "", {"database = @ (line 4 of ./in.inp)"}},
      {"primary dump", "lUndumpPrimaryList = true\n" + deck, "dumpRayCPU.bin",
       {"lUndumpPrimaryList = true (line 1 of ./in.inp)", "dumpRayCPU.bin"}, 1, true},
      {"primary log", "replayUIDFromPrimaryLog = 3\n" + deck, "primary.bin",
       {"replayUIDFromPrimaryLog = 3 (line 1 of ./in.inp)", "primary.bin"}},
      {"beam seeds", "lLoadPBRseed = true\n" + deck, "pbseed.txt",
       {"lLoadPBRseed = true (line 1 of ./in.inp)", "pbseed.txt"}, 255, true},
  };
}

TEST_F(BadValueRun, FilesNamedByKeys) {
  write("bom.txt", "0 water\n");
  write("map.mhd", "not read: the bill of materials is refused first\n");
  fs::create_directory(dir / "inp");
  for (const NamedFileRow& row : namedFileRows()) {
    struct Bad {
      const char* what;
      std::string path;
      const char* reason;
    };
    const std::string name = row.fixedName.empty() ? std::string("bad.file") : row.fixedName;
    const std::vector<Bad> bads = {{"a folder", name, "is a folder"},
                                   {"a missing file", name, "does not exist"},
                                   {"a device", name, "is not a regular file"}};
    for (const Bad& bad : bads) {
      // The file under test, in the working directory (and under inp/ for the RBE tables, read from there).
      for (const fs::path& place : {dir / name, dir / "inp" / name}) {
        fs::remove_all(place);
        if (std::string(bad.what) == "a folder") fs::create_directory(place);
        if (std::string(bad.what) == "a device") fs::create_symlink("/dev/null", place);
      }
      fs::remove_all(dir / "out");
      write("in.inp", withPath(row.deck, bad.path));
      const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
      const std::string all = r.out + r.err;
      const std::string label = std::string(row.kind) + " given " + bad.what;
      EXPECT_EQ(r.status, row.status) << label << "\n" << all;
      for (const std::string& w : row.words)
        EXPECT_NE(all.find(withPath(w, bad.path)), std::string::npos)
            << label << ": missing \"" << withPath(w, bad.path) << "\"\n" << all;
      // A missing file told by its loader's own words is told where it is read: for the dump and the
      // primary log that is the first batch, after the set-up, still before anything is tracked.
      const bool ownWords = row.ownMissingMessage && std::string(bad.what) == "a missing file";
      if (!ownWords) {
        EXPECT_NE(all.find(bad.reason), std::string::npos) << label << ": missing \"" << bad.reason << "\"\n" << all;
        EXPECT_EQ(all.find("Tracking particles"), std::string::npos) << label << ": not stopped at the set-up\n" << all;
      }
      EXPECT_EQ(all.find("terminate called"), std::string::npos) << label;
      EXPECT_EQ(all.find("Start tracking now"), std::string::npos) << label << ": tracked\n" << all;
      if (fs::exists(dir / "out"))
        for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
          EXPECT_NE(e.path().extension(), ".mhd") << label << ": " << e.path();
          EXPECT_NE(e.path().extension(), ".m3d") << label << ": " << e.path();
        }
      for (const fs::path& place : {dir / name, dir / "inp" / name}) fs::remove_all(place);
    }
  }
}

// A line the parser cannot read stops the run: a one-line beam whose column values hold a stray bracket is
// a block, not a column line, and was tracked as its master's default beam. The reverse holds too: valid
// one-line blocks of the forms their readers take print no error and run.
TEST_F(BadValueRun, ErrorsStopAndValidInputPrintsNone) {
  const std::vector<BadValueRow> rows = {
      {"pbmaster: 0 ; columns = [P.x P.y P.z T N]\npb: 1 0 0 0 0 [ 300", 1,
       {"Error in pb definition starting at line 4 of ./in.inp", "Instead I've found: 1 0 0 0 0 [ 300"}},
      {"pbmaster<\nfieldID = 0\nfieldID = 1\nT = 100\npbmaster>\npb: 1 0 ; T = 100", 1,
       {"Error in pbmaster definition starting at line 3 of ./in.inp", "fieldID is given more than once"}},
  };
  runTable(rows, [](const std::string& line) { return "nprim = 10\n" + kPhantomLine + "\n" + line + "\n"; });
  // One map where alphaBetaX needs two: printed as an error and then run without the maps.
  runTable({{kPhantomLine + " ; alphaBetaX = [alpha.mhd]", 1,
             {"alphaBetaX = [alpha.mhd] (line 2 of ./in.inp)",
              "needs a list of two map files (MetaImage .mhd or map3d .m3d)"}}},
           [](const std::string& line) { return "nprim = 10\n" + line + "\npb: 1 0 ; T = 100\n"; });

  write("in.inp", "nprim = 200\n"
                  "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = X ; "
                  "score = [dose,spectra]\n"
                  "material: ID = X ; basedOn = water ; rho = 1.1\n"
                  "spectraScorer: spectrumType = Edep ; binningType = linear ; binningMin = 0 ; binningMax = 100 ; "
                  "binningStepNo = 10\n"
                  "pb: 1 0 ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n");
  const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-numThreads", "3"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("Error"), std::string::npos) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("error"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "score" / "Phantom.Dose.mhd")) << r.out << r.err;
}

// Messages that name what is at fault: a spot wider than its field names the beam's line and its width key
// (the check keeps its status, 255); a bill of materials and an included HU calibration name their file and
// the line at fault.
TEST_F(BadValueRun, RefusalsNameKeyLineAndFile) {
  const std::vector<BadValueRow> beams = {
      {"pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 1e4", 255,
       {"PB 1 is too close to the boundary of Field_0", "pencil beam 1 (line 3 of ./in.inp)", "FWHM = 10000 cm"}},
      {"pb: 1 0 ; particle = proton ; T = 100 ; Xsec = box ; FWHMx = 1 ; FWHMy = 300", 255,
       {"pencil beam 1 (line 3 of ./in.inp)", "FWHMx = 1 cm, FWHMy = 300 cm"}},
      {"pb: 1 0 ; particle = proton ; T = 100 ; P = [0,500,0]", 255,
       {"PB 1 is outside the boundary of Field_0", "pencil beam 1 (line 3 of ./in.inp), P = [0,500,0] cm"}},
  };
  runTable(beams, [](const std::string& line) { return "nprim = 10\n" + kPhantomLine + "\n" + line + "\n"; });

  // A 2 x 2 x 2 map of material indexes 1 and 2 in a CT-like grid; the bill of materials at fault.
  std::string map = "ObjectType = Image\nNDims = 3\nDimSize = 2 2 2\nElementSpacing = 10 10 10\n"
                    "ElementType = MET_SHORT\nElementDataFile = LOCAL\n";
  for (int16_t v : {1, 1, 2, 2, 1, 1, 2, 2}) map.append(reinterpret_cast<const char*>(&v), sizeof v);
  write("map.mhd", map);
  const std::vector<std::pair<std::string, std::vector<std::string>>> boms = {
      {"# index material\n1 water\n2 PMMA extra\n", {"two params are needed", "in line 3 of ./bom.txt"}},
      {"1 water\nx PMMA\n", {"first param must be an integer", "in line 2 of ./bom.txt"}},
      {"1 water\n1 PMMA\n2 PMMA\n", {"duplicated material indexes", "./bom.txt"}},
      {"1 water\n", {"1 material indexes not defined in BOM file", "./bom.txt"}},
  };
  // A row of an included HU calibration that its columns cannot read names the include file and its line.
  write("cal.inp", "matColumns: HU rho\nmat: 1 2 3\n");
  runTable({{"include: cal.inp", 1, {"number of parameters is different", "mat: 1 2 3\n(at line 2 of ./cal.inp)"}}},
           [](const std::string& line) { return "nprim = 10\n" + line + "\n" + kPhantomLine + "\npb: 1 0 ; T = 100\n"; });
  for (const auto& [text, words] : boms) {
    write("bom.txt", text);
    std::vector<std::string> all = words;
    all.push_back("the bill of materials of region Phantom (ImatMap)");
    runTable({{"region: Phantom ; ImatMap = [map.mhd, bom.txt] ; score = [dose]", 1, all}},
             [](const std::string& line) { return "nprim = 10\n" + line + "\npb: 1 0 ; T = 100\n"; });
  }
}

}  // namespace



namespace {

// Files a run reads values from, each with one value no material or table can hold: the user's material
// blocks and calibration tables (an included "matColumns:"/"mat:" file), and the installation's tables (its
// HU calibration, straggling quantiles and nuclear parameter tables in the data repository, the event
// libraries). Each row is a whole run on four threads, on the water phantom or, for calibrations, the
// built-in head CT; it stops at the set-up with the status given, naming the file (and repository), the
// line or record and the value, and writes no result.
struct BadFileRow {
  std::string what;                            // file kind and bad value, for failure messages
  std::string deck;                            // the input, in.inp
  std::map<std::string, std::string> files;    // written beside it (relative path -> bytes)
  std::map<std::string, std::string> entries;  // repository entries replaced in an installation of its own
  int status;
  std::vector<std::string> words;  // each must appear in the console output
};

class BadFileValueRun : public BadValueRun {
 protected:
  // The bytes of an entry of the build's data repository.
  static std::string installedEntry(const std::string& name) { return brixtest::installedRepositoryEntry(name); }
  // An installation of its own in inst/: the build's, with its data repository repacked (brix_pack) with
  // the given entries replaced. A user points BRIXDIR at such a copy.
  void ownInstallation(const std::map<std::string, std::string>& entries) {
    const fs::path inst = dir / "inst";
    const std::vector<std::string> args = brixtest::ownInstallationPackArguments(inst, dir / "entries", entries);
    ASSERT_FALSE(args.empty());
    const brixtest::RunResult packed = runProgram(std::string(BRIX_TEST_BINARY_DIR) + "/bin/brix_pack", args);
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    env["BRIXDIR"] = inst.string();
  }
  void runFileTable(const std::vector<BadFileRow>& rows) {
    for (const BadFileRow& row : rows) {
      SCOPED_TRACE(row.what);
      fs::remove_all(dir / "out");
      fs::remove_all(dir / "data");
      env["BRIXDIR"] = BRIX_TEST_BRIXDIR;
      if (!row.entries.empty()) ownInstallation(row.entries);
      write("in.inp", row.deck);
      for (const auto& [path, bytes] : row.files) {
        fs::create_directories((dir / path).parent_path());
        std::ofstream(dir / path, std::ios::binary) << bytes;
      }
      const brixtest::RunResult r =
          run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-numThreads", "4"});
      const std::string all = r.out + r.err;
      EXPECT_EQ(r.status, row.status) << all;
      for (const std::string& w : row.words)
        EXPECT_NE(all.find(w), std::string::npos) << "missing \"" << w << "\"\n" << all;
      EXPECT_EQ(all.find("terminate called"), std::string::npos);
      EXPECT_EQ(all.find("ciao at"), std::string::npos);
      EXPECT_FALSE(fs::exists(dir / "out" / "score")) << "results were written";
    }
  }
};

// The value of a text with one occurrence of `from` replaced by `to` (the test's own edits must apply).
std::string editedOnce(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The 1-based line of a text on which `needle` stands.
int lineHolding(const std::string& text, const std::string& needle) {
  const std::size_t at = text.find(needle);
  return at == std::string::npos
             ? 0
             : 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

TEST_F(BadFileValueRun, FileKindsTimesBadValues) {
  const std::string beam = "pb: 1 0 ; particle = proton ; T = 100\n";
  // A material block on line 2, used by the phantom.
  auto block = [&](const std::string& values) {
    return "nprim = 10\nmaterial: Tissue ; " + values +
           " ; composition = [H, O] ; weights = [11.19, 88.81]\n" +
           "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = Tissue ; "
           "score = [dose]\n" +
           beam;
  };
  // A calibration included on line 2 of the input: the water phantom of HU 0, or the built-in head CT.
  const std::string calibPhantom =
      "nprim = 10\ninclude: calib.inp\nregion: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = "
      "[4,4,10] ; "
      "material = HU0 ; score = [dose]\n" +
      beam;
  const std::string headCT =
      "nprim = 10\ninclude: calib.inp\nlUseInternalHU2Mat = false\nlAllowHUClamping = true\n"
      "region: Phantom ; CTscan = MrHead ; score = [dose]\n"
      "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0]\n"
      "pb: 1 1 ; particle = proton ; T = 100\n";
  const std::string columns = "matColumns: HU rho Lrad H O\nmat: -1024 0.0012 36.6 11.19 88.81\n";
  auto calib = [&](const std::string& row3) {
    return std::map<std::string, std::string>{{"calib.inp", columns + row3 + "\n"}};
  };
  // The head CT through the installation's own calibration (the head CT's default).
  const std::string builtInHeadCT =
      "nprim = 10\nregion: Phantom ; CTscan = MrHead ; score = [dose]\n"
      "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0]\n"
      "pb: 1 1 ; particle = proton ; T = 100\n";
  const std::string water = "nprim = 10\n" + kPhantomLine + "\n" + beam;
  const std::string repository = (dir / "inst" / "libBrix.data").string();

  const std::string hu = installedEntry("data/mat/HU2Materials.txt");
  const std::string huRow = "mat: -1000 0.00121 0.88344 36.61 ";
  const std::string huLine = "line " + std::to_string(lineHolding(hu, huRow));
  std::string vavilov = installedEntry("data/fluc/Vavilov_v01.lut");
  const float nan = std::nanf("");
  std::memcpy(&vavilov[36 + 4 * 5], &nan, 4);  // kappa node 1, beta^2 node 1, quantile node 6
  const std::string o16 = installedEntry("data/nuc/O16.txt");
  const std::string c12 = installedEntry("data/nuc/C12.txt");
  // Row 3 of the oxygen table with a cross section of -5000 mb; row 1 of carbon's with a deuteron factor
  // of 7.
  std::istringstream o16Lines(o16);
  std::string o16Row3;
  for (int k = 0; k < 3; ++k) std::getline(o16Lines, o16Row3);
  std::istringstream o16Fields(o16Row3);
  std::string e0, c1, c2;
  o16Fields >> e0 >> c1 >> c2;
  const std::string o16Bad =
      editedOnce(o16, o16Row3, editedOnce(o16Row3, e0 + " " + c1 + " " + c2, e0 + " " + c1 + " -5000"));
  // The oxygen table with its row 3 cut to its first three numbers (a row cut short would shift every value
  // after it into the next column).
  const std::string o16Short = editedOnce(o16, o16Row3, e0 + " " + c1 + " " + c2);
  std::istringstream c12Fields(c12);
  std::string f[6];
  for (std::string& v : f) c12Fields >> v;
  const std::string c12Bad = editedOnce(c12, f[4] + " " + f[5], f[4] + " 7");
  // The oxygen event library, found in the working directory before the installation's, with its first
  // fragment's direction, energy or charge changed.
  const std::string library =
      brixtest::slurp(fs::path(BRIX_TEST_BRIXDIR) / "data" / "nuc" / "libEvents_p_O16.dat");
  auto withFragment = [&](std::size_t offset, const void* value, std::size_t size) {
    std::string b = library;
    std::memcpy(&b[36 + 12 + offset], value, size);
    return std::map<std::string, std::string>{{"data/nuc/libEvents_p_O16.dat", b}};
  };
  const float zeroDirection[3] = {0, 0, 0}, huge = 1e30f;
  const int32_t z200 = 200;
  const std::string lib = "data/nuc/libEvents_p_O16.dat': event 0 (bin 0, event 0), fragment 1";

  const std::vector<BadFileRow> rows = {
      {"material block, Lrad = 0",
       block("rho = 1 ; Lrad = 0"),
       {},
       {},
       1,
       {"Error in the definition of material: Tissue", "Lrad = 0 lies outside", "line 2 of ./in.inp"}},
      {"material block, Lrad = -5",
       block("rho = 1 ; Lrad = -5"),
       {},
       {},
       1,
       {"Lrad = -5 lies outside", "line 2"}},
      {"material block, Lrad = nan",
       block("rho = 1 ; Lrad = nan"),
       {},
       {},
       1,
       {"Lrad = nan is not a finite", "line 2"}},
      {"material block, Lrad = inf",
       block("rho = 1 ; Lrad = inf"),
       {},
       {},
       1,
       {"Lrad = inf is not a finite", "line 2"}},
      {"material block, rho = nan",
       block("rho = nan"),
       {},
       {},
       1,
       {"rho = nan is not a finite number", "line 2 of ./in.inp"}},
      {"material block, rho = inf",
       block("rho = inf"),
       {},
       {},
       1,
       {"rho = inf is not a finite number", "line 2"}},
      {"material block, rho = 0",
       block("rho = 0"),
       {},
       {},
       1,
       {"rho = 0 is not above 0", "built-in material Vacuum", "line 2"}},
      {"material block, rho = 1e30", block("rho = 1e30"), {}, {}, 1, {"rho = 1e30 lies outside", "line 2"}},
      {"material block, rho = 1e-40",
       block("rho = 1e-40"),
       {},
       {},
       1,
       {"rho = 1e-40 lies below the smallest density single precision holds", "line 2"}},
      {"calibration include, Lrad = nan",
       calibPhantom,
       calib("mat: 0 1 nan 11.19 88.81"),
       {},
       1,
       {"Lrad = nan is not a finite number",
        "calibration row \"mat: 0 1 nan 11.19 88.81\" at line 3 of ./calib.inp"}},
      {"calibration include, rho = 0",
       calibPhantom,
       calib("mat: 0 0 36.08 11.19 88.81"),
       {},
       1,
       {"rho = 0 is not above 0", "line 3 of ./calib.inp"}},
      {"calibration include, rho = 1e30",
       calibPhantom,
       calib("mat: 0 1e30 36.08 11.19 88.81"),
       {},
       1,
       {"rho = 1e30 lies outside", "line 3 of ./calib.inp"}},
      {"calibration include, HU out of order",
       calibPhantom,
       calib("mat: -2000 1 36.08 11.19 88.81"),
       {},
       1,
       {"HU -2000 is defined after HU -1024",
        "HU -2000 at line 3 of ./calib.inp, HU -1024 at line 2 of ./calib.inp"}},
      {"calibration include, weights summing to 90",
       calibPhantom,
       calib("mat: 0 1 36.08 11.19 78.81"),
       {},
       1,
       {"mass fractions sum up to 0.9", "material defined at line 3 of ./calib.inp"}},
      {"calibration include in the head CT, Lrad = 0",
       headCT,
       calib("mat: 3071 2.9 0 3.4 96.6"),
       {},
       1,
       {"Lrad = 0 lies outside", "line 3 of ./calib.inp"}},
      {"calibration include in the head CT, rho = nan",
       headCT,
       calib("mat: 3071 nan 30 3.4 96.6"),
       {},
       1,
       {"rho = nan is not a finite number", "line 3 of ./calib.inp"}},
      {"calibration include in the head CT, rho = 0",
       headCT,
       calib("mat: 3071 0 30 3.4 96.6"),
       {},
       1,
       {"rho = 0 is not above 0", "line 3 of ./calib.inp"}},
      {"calibration include in the head CT, a value missing",
       headCT,
       calib("mat: 3071 2.9 30 3.4"),
       {},
       1,
       {"instead I've found 4 parameters", "mat: 3071 2.9 30 3.4\n(at line 3 of ./calib.inp)"}},
      {"installation's HU calibration in the head CT, rho = nan",
       builtInHeadCT,
       {},
       {{"data/mat/HU2Materials.txt", editedOnce(hu, huRow, "mat: -1000 nan 0.88344 36.61 ")}},
       1,
       {"rho = nan is not a finite number", huLine + " of data/mat/HU2Materials.txt in " + repository}},
      {"installation's HU calibration in the head CT, Lrad = 0",
       builtInHeadCT,
       {},
       {{"data/mat/HU2Materials.txt", editedOnce(hu, huRow, "mat: -1000 0.00121 0.88344 0 ")}},
       1,
       {"Lrad = 0 lies outside", huLine + " of data/mat/HU2Materials.txt in " + repository}},
      {"installation's straggling table, nan",
       water,
       {},
       {{"data/fluc/Vavilov_v01.lut", vavilov}},
       255,
       {"Vavilov table 'data/fluc/Vavilov_v01.lut in " + repository +
        "': kappa node 1 of 31, beta^2 node 1 of 11, quantile node 6 of 1001: the reduced loss nan"}},
      {"installation's nuclear table, -5000 mb",
       water,
       {},
       {{"data/nuc/O16.txt", o16Bad}},
       1,
       {"nuclear table 'data/nuc/O16.txt in " + repository +
        "', row 3, column 3 (nonelastic cross section [mb]) = -5000 is negative"}},
      {"installation's nuclear table, a row cut short",
       water,
       {},
       {{"data/nuc/O16.txt", o16Short}},
       1,
       {"nuclear table 'data/nuc/O16.txt in " + repository +
        "', line 3: a row of 3 numbers where its rows hold 11"}},
      {"installation's nuclear table, deuteron factor 7",
       water,
       {},
       {{"data/nuc/C12.txt", c12Bad}},
       1,
       {"nuclear table 'data/nuc/C12.txt in " + repository +
        "', row 1, column 6 (deuteron energy factor) = 7"}},
      {"event library, direction (0,0,0)",
       water,
       withFragment(12, zeroDirection, 12),
       {},
       1,
       {lib, "direction (0, 0, 0)): the direction cosines make a vector of length 0"}},
      {"event library, 1e30 MeV",
       water,
       withFragment(8, &huge, 4),
       {},
       1,
       {lib, "Ek 1e+30 MeV", "the kinetic energy lies outside 0 to 350 MeV"}},
      {"event library, Z = 200",
       water,
       withFragment(0, &z200, 4),
       {},
       1,
       {lib, "(Z 200, A ", "no particle has this charge and mass number"}},
  };
  runFileTable(rows);
}

}  // namespace

namespace {

// A small CT of the phantom's grid (4 x 4 x 10 voxels of 1 cm, HU 0) whose header lines can be replaced.
std::string sweptCtImage(const std::string& from = "", const std::string& to = "") {
  std::string header =
      "ObjectType = Image\nNDims = 3\nDimSize = 4 4 10\nElementSpacing = 10 10 10\nOffset = -15 -15 5\n"
      "ElementType = MET_SHORT\nElementDataFile = LOCAL\n";
  if (!from.empty()) header = editedOnce(header, from, to);
  const std::vector<int16_t> values(4 * 4 * 10, 0);
  return header + std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(int16_t));
}

// Values a sweep of whole runs with mutated decks and files found let through, or refused late under a name
// the user never wrote: each is refused at the set-up, on four threads, naming the key or file, the line and
// the value, and nothing is written. On the code before, the virtual source ended in a geometry trace, a
// beam below the stopping-power tables ran, the mean excitation energies and relative stopping powers ran
// with a wrong dose or failed naming an internal table, the CT headers and the bill of materials put the CT
// or a material elsewhere, pbseed.txt was read up to its first bad word, and a spectrum of infinite edges
// failed on a memory estimate.
TEST_F(BadFileValueRun, SweptValuesStopTheSetUpNamingThem) {
  const std::string beam = "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 1";
  auto water = [&](const std::string& lines, const std::string& pbExtra = "") {
    return "nprim = 10\n" + lines + kPhantomLine + "\n" + beam + pbExtra + "\n";
  };
  auto hu0 = [&](const std::string& values) {
    return "nprim = 10\nmaterial: HU = 0 ; rho = 1 ; " + values + " ; composition = [H, O] ; weights = [11.19, 88.81]\n" +
           editedOnce(kPhantomLine, "water", "HU0") + "\n" + beam + "\n";
  };
  const std::string ct = "nprim = 10\nlUseInternalHU2Mat = true\nregion: Phantom ; CTscan = ct.mhd ; score = [dose]\n" +
                         beam + "\n";
  const std::string headCT =
      "nprim = 10\ninclude: calib.inp\nlUseInternalHU2Mat = false\nlAllowHUClamping = true\n"
      "region: Phantom ; CTscan = MrHead ; score = [dose]\n"
      "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0]\n"
      "pb: 1 1 ; particle = proton ; T = 100\n";
  auto calibration = [](const std::string& column, const std::string& water) {
    return std::map<std::string, std::string>{
        {"calib.inp", "matColumns: HU rho " + column + " H O\nmat: -1024 0.0012 1 11.19 88.81\nmat: 0 1 " + water +
                          " 11.19 88.81\nmat: 3071 2.9 1 3.4 96.6\n"}};
  };
  std::string imat = "ObjectType = Image\nNDims = 3\nDimSize = 4 4 10\nElementSpacing = 10 10 10\n"
                     "Offset = -15 -15 5\nElementType = MET_SHORT\nElementDataFile = LOCAL\n";
  for (int k = 0; k < 4 * 4 * 10; ++k) {
    const int16_t one = 1;
    imat.append(reinterpret_cast<const char*>(&one), sizeof one);
  }
  auto spectrum = [&](const std::string& binning) {
    return "nprim = 10\nspectraScorer: spectrumType = Edep ; " + binning + "\n" +
           editedOnce(kPhantomLine, "[dose]", "[dose, spectra]") + "\n" + beam + "\n";
  };

  const std::vector<BadFileRow> rows = {
      {"pencil beam, virtual source 1e-30 cm from its reference plane",
       water("", " ; VSD = 1e-30"),
       {},
       {},
       1,
       {"pencil beam 1 of Field_0 (line 3 of ./in.inp) cannot be sampled",
        "VSD = 1e-30 cm puts the virtual source 1e-30 cm from the beam's reference plane"}},
      {"pencil beam, rmin beyond its spot",
       water("", " ; rmin = 5"),
       {},
       {},
       1,
       {"pencil beam 1 of Field_0 (line 3 of ./in.inp) cannot be sampled", "rmin = 5 cm lies beyond the spot"}},
      {"pencil beam of the global keys, rmin 1e30",
       "pbRmin = 1e30\nnprim = 10\nnx = 4\nny = 4\nnz = 10\nLx = 4\nLy = 4\nLz = 10\npbE = 100\npbXsec = gauss\n"
       "pbFWHM = 1\n",
       {},
       {},
       1,
       {"pbRmin = 1e30 (line 1 of ./in.inp)", "rmin = 1e+30 cm lies beyond the spot"}},
      {"pencil beam of 1e-30 MeV", "nprim = 10\n" + kPhantomLine + "\npb: 1 0 ; particle = proton ; T = 1e-30\n",
       {}, {}, 1,
       {"pencil beam with ID = 1 for field Field_0 (line 3 of ./in.inp)",
        "its kinetic energy 1e-30 MeV (1e-30 MeV/u) lies below the stopping-power tables"}},
      {"WaterIpot = 1e-30", water("WaterIpot = 1e-30\n"), {}, {}, 1,
       {"WaterIpot = 1e-30 (line 2 of ./in.inp) is not a mean excitation energy [eV]", "from 1 to 2000"}},
      {"IonizPotential = 1e30", water("IonizPotential = 1e30\n"), {}, {}, 1,
       {"IonizPotential = 1e30 (line 2 of ./in.inp) is not a mean excitation energy [eV]"}},
      {"HUIpot = 5000 in a CT", "HUIpot = 5000\n" + ct, {{"ct.mhd", sweptCtImage()}}, {}, 1,
       {"HUIpot = 5000 (line 1 of ./in.inp) is not a mean excitation energy [eV]"}},
      {"trackingDebugMode = -1", water("trackingDebugMode = -1\n"), {}, {}, 1,
       {"trackingDebugMode = -1 (line 2 of ./in.inp)", "from 0 to 2"}},
      {"stoppowDTmax = 1e-30", water("stoppowDTmax = 1e-30\n"), {}, {}, 1,
       {"a loss of stoppowDTmax = 1e-30 of the energy is below what single precision resolves"}},
      {"material block, Ipot = 0.001", hu0("Ipot = 0.001"), {}, {}, 1,
       {"Error in the definition of material: HU   +0", "Ipot = 0.001 lies outside the mean excitation energies",
        "line 2 of ./in.inp"}},
      {"material block, RMSP = 1e30", hu0("RMSP = 1e30"), {}, {}, 1,
       {"RMSP = 1e30 lies outside the mass stopping powers relative to water", "line 2 of ./in.inp"}},
      {"material block, RSP = 0", hu0("RSP = 0"), {}, {}, 1,
       {"RSP = 0 (RMSP = RSP / rho = 0) lies outside", "line 2 of ./in.inp"}},
      {"calibration include in the head CT, RMSP = 1e30", headCT, calibration("RMSP", "1e30"), {}, 1,
       {"RMSP = 1e30 lies outside", "calibration row \"mat: 0 1 1e30 11.19 88.81\" at line 3 of ./calib.inp"}},
      {"calibration include in the head CT, Ipot = nan", headCT, calibration("Ipot", "nan"), {}, 1,
       {"Ipot = nan is not a finite number", "at line 3 of ./calib.inp"}},
      {"CT header, Offset without its value", ct, {{"ct.mhd", sweptCtImage("Offset = -15 -15 5", "Offset =")}}, {},
       1, {"Error in mhd file ./ct.mhd", "Offset is given without a value", "line 3 of ./in.inp"}},
      {"CT header, two channels", ct,
       {{"ct.mhd", sweptCtImage("ElementType", "ElementNumberOfChannels = 2\nElementType")}}, {}, 1,
       {"Error in mhd file ./ct.mhd", "ElementNumberOfChannels = 2, but a CT holds one CT number per voxel"}},
      {"CT header, voxels of 1e-30 mm", ct,
       {{"ct.mhd", sweptCtImage("ElementSpacing = 10 10 10", "ElementSpacing = 1e-30 1e-30 1e-30")}}, {}, 1,
       {"Error in mhd file ./ct.mhd", "ElementSpacing = 1e-30 1e-30 1e-30 [mm] (line 4) gives voxels of",
        kVoxelRule}},
      {"CT header, ElementSpacing twice", ct,
       {{"ct.mhd", sweptCtImage("Offset", "ElementSpacing = 20 20 20\nOffset")}}, {}, 1,
       {"Error in mhd file ./ct.mhd", "ElementSpacing is given twice, with different values"}},
      {"bill of materials, an index beyond 16 bits (2^32 + 1 would read as 1)",
       "nprim = 10\nregion: Phantom ; ImatMap = [imat.mhd, bom.txt] ; score = [dose]\n" + beam + "\n",
       {{"imat.mhd", imat}, {"bom.txt", "4294967297 PMMA\n"}}, {}, 1,
       {"the material index 4294967297 lies outside -32768 to 32767", "line 1 of ./bom.txt"}},
      {"pbseed.txt, a word that is no seed", water("lLoadPBRseed = true\n"), {{"pbseed.txt", "1 hello\n"}}, {}, 255,
       {"pbseed.txt, line 1: 'hello' is not a seed", "lLoadPBRseed = true (line 2 of ./in.inp)"}},
      {"pbseed.txt, a tag without its seed", water("lLoadPBRseed = true\n"), {{"pbseed.txt", "1 77\n1\n"}}, {}, 255,
       {"pbseed.txt, line 2: the tag 1 has no seed after it"}},
      {"spectrum, binningMax = inf", spectrum("binningMin = 0 ; binningMax = inf"), {}, {}, 1,
       {"Error in spectraScorer block: binningMax = inf (line 2 of ./in.inp) is not a bin edge"}},
      {"spectrum, binningStepNo = 2.5", spectrum("binningMax = 100 ; binningStepNo = 2.5"), {}, {}, 1,
       {"binningStepNo = 2.5 (line 2 of ./in.inp) is not a number of bins"}},
  };
  runFileTable(rows);
}

}  // namespace

namespace {

// RBE models whose parameters, or a tissue's alphaX, lie where their formulas overflow single precision (a
// Carabe parameter of 1e30, a Chen lambda2 of 0 that divides, an alphaX of 1e-30 whose ratio to betaX enters
// squared, a constant RBE of 1e30 on doses of 1e11 Gy): the run stops after the dose maps are written,
// naming the model, the voxel and its values, and writes no biological map holding inf or NaN (before, it
// wrote them at status 0). Each a whole run on four threads, the alphaX map in a CT of the phantom's grid.
TEST_F(RadiobiologyFileRun, ResultsBeyondSinglePrecisionStopTheRun) {
  std::vector<float> alphaX(kRbeGridVoxels, 0.1f);
  alphaX[37] = 1e-30f;  // voxel [1,1,2], on the beam's path
  write("ax.mhd", rbeFloatMap(alphaX));
  write("bx.mhd", rbeFloatMap(std::vector<float>(kRbeGridVoxels, 0.05f)));
  writeCT();
  const std::string beam = "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5";
  const struct {
    std::string deck;
    std::string model;
  } rows[] = {
      {"lRBE_Carabe = t\nRBE_Carabe_p3 = 1e30\n" + kPhantomLine + "\n" + beam + "\n", "Carabe"},
      {"lRBE_Chen = t\nRBE_Chen_lambda2 = 0\n" + kPhantomLine + "\n" + beam + "\n", "Chen"},
      {"RBE_Constant = 1e30\n" + kPhantomLine + "\n" + beam + " ; N = 1e20\n", "Constant"},
      {"lRBE_Carabe = t\nlUseInternalHU2Mat = t\n"
       "region: Phantom ; CTscan = ct.mhd ; score = [dose] ; alphaBetaX = [ax.mhd, bx.mhd]\n" + beam + "\n",
       "Carabe"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.deck);
    fs::remove_all(dir / "out");
    write("in.inp", "nprim = 100\n" + row.deck);
    const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-numThreads", "4"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_NE(all.find("Error: the RBE model " + row.model + " gives the "), std::string::npos) << all;
    EXPECT_NE(all.find("of region Phantom (dose "), std::string::npos) << all;
    EXPECT_TRUE(fs::exists(dir / "out" / "score" / "Phantom.Dose.mhd"));
    EXPECT_FALSE(fs::exists(dir / "out" / "RBE" / ("Phantom.DoseBio_" + row.model + ".mhd")));
  }
}

// A scoring mask that selects no voxel (all 0) leaves every map of its region without a number: the run
// says so once, naming the mask and the region, and goes on (the input may mean it). Four threads, a CT.
TEST_F(BadValueRun, AScoringMaskThatSelectsNoVoxelSaysSo) {
  write("mask.mhd", rbeFloatMap(std::vector<float>(kRbeGridVoxels, 0.0f)));
  const std::vector<int16_t> water(kRbeGridVoxels, 0);
  write("ct.mhd", rbeGridImage("MET_SHORT", water.data(), water.size() * sizeof(int16_t)));
  write("in.inp",
        "nprim = 50\nlUseInternalHU2Mat = t\nregion: Phantom ; CTscan = ct.mhd ; score = [dose] ; "
        "scoringMask = mask.mhd\npb: 1 0 ; particle = proton ; T = 100\n");
  const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-numThreads", "4"});
  const std::string all = r.out + r.err;
  EXPECT_EQ(r.status, 0) << all;
  const std::string warning = "Warning: the scoring mask ./mask.mhd of region Phantom selects no voxel";
  const std::size_t at = all.find(warning);
  ASSERT_NE(at, std::string::npos) << all;
  EXPECT_EQ(all.find(warning, at + 1), std::string::npos) << all;
}

// Values that ran away or stopped every track: a beam direction whose squares leave single precision is a
// direction all the same (it stopped the run with a geometry trace), and a delta-electron threshold of
// 1e-30 MeV is refused naming its line (it split each step's loss into some 1e27 electrons until the
// memory ran out). Four threads.
TEST_F(BadValueRun, DirectionsAndThresholdsBeyondSinglePrecision) {
  write("in.inp", "nprim = 50\n" + kPhantomLine + "\npb: 1 0 ; particle = proton ; T = 100 ; v = [0,1e-30,1e30]\n");
  const brixtest::RunResult along = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-numThreads", "4"});
  EXPECT_EQ(along.status, 0) << along.out << along.err;
  EXPECT_EQ((along.out + along.err).find("ciao at"), std::string::npos);
  const brixtest::MetaImage dose = brixtest::readMetaImage((dir / "out" / "score" / "Phantom.Dose.mhd").string());
  ASSERT_TRUE(dose.ok) << dose.error;
  double total = 0;
  for (float d : dose.values) total += d;
  EXPECT_GT(total, 0) << "the beam along z deposits in the phantom";

  write("id.db", "2 2\nE Q\n1 5\n256 6\n");
  write("BRIXID_delta.db", "h\nh\n0.001 1 0.1\n0.1 2 0.2\n");
  runTable({{"DeltarayProductionThreshold = 1e-30", 1,
             {"DeltarayProductionThreshold = 1e-30", "line 1", "at least 0.0001"}}},
           [](const std::string& line) {
             return line + "\nnprim = 10\n" + editedOnce(kPhantomLine, "[dose]", "[dose,ionizationDetail]") +
                    "\npb: 1 0 ; T = 100\nionizationDetail<\n database = id.db\n lDeltarayOnTheFly = t\n"
                    "ionizationDetail>\n";
           });
}

}  // namespace

namespace {

// Pencil beams that all stand for no particle (N = 0) track their primaries with no weight: the maps hold
// zeros, and the run says so once (it said nothing); one beam of weight beside them is a plan, and silent.
TEST_F(BadValueRun, BeamsOfNoWeightSaySo) {
  const std::string warning = "Warning: every pencil beam has N = 0";
  for (const bool anyWeight : {false, true}) {
    SCOPED_TRACE(anyWeight ? "one beam of weight" : "no beam of weight");
    write("in.inp", "nprim = 20\n" + kPhantomLine +
                        "\npb: 1 0 ; particle = proton ; T = 100 ; N = 0\npb: 2 0 ; particle = proton ; T = 90 ; N = " +
                        (anyWeight ? "1e6" : "0") + "\n");
    const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-numThreads", "4"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 0) << all;
    const std::size_t at = all.find(warning);
    if (anyWeight) {
      EXPECT_EQ(at, std::string::npos) << all;
    } else {
      ASSERT_NE(at, std::string::npos) << all;
      EXPECT_EQ(all.find(warning, at + 1), std::string::npos) << all;
    }
  }
}

}  // namespace

namespace {

// The tables of the installation and the user's physics and beam tables that the first table leaves out, each
// with a value no such table holds: the scattering tables (mcsMode = 5), the straggling table's axes, the
// built-in stopping-power tables, the event library of another slot (the oxygen slot holding carbon's), the
// activation cross sections; the user's stopping-power tables (BRIXSPTABLES), the beam line's machine file
// and the ionization-detail database. Each row is a whole run on four threads that stops at the set-up with
// the status given, naming the file or entry (and its repository) and the record or line and the value.
struct TableFileRow {
  BadFileRow run;
  std::map<std::string, std::string> env;  // set for this row only
};

// The number at a 0-based index of a text of white-space separated numbers replaced by another.
std::string withNumber(const std::string& text, int index, const std::string& value) {
  std::size_t at = text.find_first_not_of(" \t\r\n");
  for (int k = 0; k < index; ++k) at = text.find_first_not_of(" \t\r\n", text.find_first_of(" \t\r\n", at));
  const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
  return std::string(text).replace(at, end - at, value);
}

// The built-in stopping-power file with one float of its first record (water's Z = 1 table) changed: field
// "rho", "Ipot", "ZoverA", or point k of column "E" or "S".
std::string withStoppingPowerValue(std::string file, const std::string& field, int k, float value) {
  int32_t L1 = 0, L2 = 0, n = 0;
  std::memcpy(&L1, &file[4], 4);
  std::memcpy(&L2, &file[8 + L1], 4);
  const std::size_t props = 12 + static_cast<std::size_t>(L1 + L2);
  std::memcpy(&n, &file[props + 12], 4);
  const std::size_t points = props + 16;
  std::size_t at = field == "rho" ? props : field == "Ipot" ? props + 4 : field == "ZoverA" ? props + 8 : 0;
  if (field == "E") at = points + 4 * static_cast<std::size_t>(k);
  if (field == "S") at = points + 4 * static_cast<std::size_t>(n + k);
  EXPECT_NE(at, 0u) << field;
  std::memcpy(&file[at], &value, 4);
  return file;
}

TEST_F(BadFileValueRun, InstallationAndUserTablesTimesBadValues) {
  const std::string repository = (dir / "inst" / "libBrix.data").string();
  const std::string beam = "pb: 1 0 ; particle = proton ; T = 100\n";
  const std::string water = "nprim = 10\n" + kPhantomLine + "\n" + beam;
  const std::string mcs5 = "nprim = 10\nmcsMode = 5\n" + kPhantomLine + "\n" + beam;
  auto inRepo = [&](const std::string& entry) { return entry + " in " + repository; };

  // Scattering tables: the first cell of a table (1 MeV, 1e-4 g/cm2).
  const std::string w1 = installedEntry("data/mcs/w1_2GR.txt"),
                    sigmaT = installedEntry("data/mcs/sigma_t_2GR.txt");
  const std::string b = installedEntry("data/mcs/b_2GR.txt"), m = installedEntry("data/mcs/m_2GR.txt");
  const std::string cell1 = "number 1 (thickness row 1 of 51, 10^-4 g/cm2; energy column 1 of 48, 1 MeV): ";
  auto mcsRow = [&](const std::string& what, const std::string& entry, const std::string& text,
                    const std::string& value, const std::string& said) {
    return TableFileRow{
        {what,
         mcs5,
         {},
         {{entry, withNumber(text, 0, value)}},
         1,
         {"Error: scattering table '" + inRepo(entry) + "'", said, "Error in loading MCS package"}},
        {}};
  };
  // Straggling table: its kappa axis.
  std::string vavilov = installedEntry("data/fluc/Vavilov_v01.lut");
  const float kappaMin = 0.02f;
  std::memcpy(&vavilov[4], &kappaMin, 4);
  // Built-in stopping powers.
  const std::string sp = installedEntry("data/dEds/dEds_coremat_v03.bin");
  const std::string spEntry = "data/dEds/dEds_coremat_v03.bin";
  auto spRow = [&](const std::string& what, const std::string& field, int k, float value,
                   const std::string& said) {
    return TableFileRow{{what,
                         water,
                         {},
                         {{spEntry, withStoppingPowerValue(sp, field, k, value)}},
                         1,
                         {"Error: the built-in stopping power tables '" + inRepo(spEntry) +
                              "' are corrupted (record 0): table 'Water' Z_1",
                          said}},
                        {}};
  };
  // The carbon library in the oxygen slot, found in the working directory before the installation's.
  const std::string carbonLibrary =
      brixtest::slurp(fs::path(BRIX_TEST_BRIXDIR) / "data" / "nuc" / "libEvents_p_C12.dat");
  // Activation: oxygen to oxygen-15, built in (its third point) or the user's.
  const std::string o15Entry = "data/activation/Geant4.10.06.03/BIC/cs_O_O15.txt";
  const std::string o15 = installedEntry(o15Entry);
  std::istringstream o15Lines(o15);
  std::string o15Line3;
  for (int k = 0; k < 3; ++k) std::getline(o15Lines, o15Line3);
  const std::string o15Energy3 = o15Line3.substr(0, o15Line3.find_first_of(" \t"));
  // The same table with its last row cut to its energy.
  std::string o15CutShort = o15;
  while (!o15CutShort.empty() && (o15CutShort.back() == '\n' || o15CutShort.back() == '\r')) o15CutShort.pop_back();
  const std::size_t o15LastStart = o15CutShort.rfind('\n') + 1;
  const std::string o15LastRow = o15CutShort.substr(o15LastStart);
  const std::size_t o15EnergyStart = o15LastRow.find_first_not_of(" \t");
  const std::string o15LastEnergy =
      o15LastRow.substr(o15EnergyStart, o15LastRow.find_first_of(" \t", o15EnergyStart) - o15EnergyStart);
  const int o15LastLine = int(std::count(o15CutShort.begin(), o15CutShort.end(), '\n')) + 1;
  o15CutShort = o15CutShort.substr(0, o15LastStart) + o15LastEnergy + "\n";
  auto activationDeck = [&](const std::string& block) {
    return "nprim = 10\nregion: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; "
           "material = water ; score = [dose, activation]\n" +
           beam + "activation: isotopes = [O15] ; " + block + "\n";
  };
  auto builtInO15 = [&](const std::string& value, const std::string& read, int column,
                        const std::string& said) {
    const std::string line =
        column == 0 ? value + o15Line3.substr(o15Energy3.size()) : o15Energy3 + " " + value;
    return TableFileRow{
        {"built-in activation table, " + said,
         activationDeck("userCSPolicy = no"),
         {},
         {{o15Entry, editedOnce(o15, o15Line3, line)}},
         1,
         {"Error: activation cross-section table " + inRepo(o15Entry) + ", line 3 (" + read + "): " + said,
          "The activation of O15 from O would be scored without this pathway"}},
        {}};
  };
  // The user's stopping-power table of water for protons (BRIXSPTABLES), with mat_prop.dat beside it.
  const std::string props = "Ipot = 75\nrho = 1\nZoverA = 0.5550841\n";
  auto userSP = [&](const std::string& what, const std::string& table, const std::string& properties,
                    const std::vector<std::string>& said) {
    return TableFileRow{{what,
                         water,
                         {{"tables/Water/dEds_Z_1.dat", table}, {"tables/Water/mat_prop.dat", properties}},
                         {},
                         1,
                         said},
                        {{"BRIXSPTABLES", "tables/Water/dEds_Z_1.dat"}}};
  };
  const std::string spTable = "# E [MeV/u]  S [MeV cm2/g]\n1 260.8\n10 45.67\n100 7.289\n1000 2.211\n";
  // The beam line's machine file: two rows, the second on line 3.
  const std::string phaseSpace =
      "machineFile = machine.txt\ncolumns = [Eidx, Eu, E, BP, FWHMiso]\nunits = [#, MeV/u, MeV, mm, mm]\n"
      "comments = [#]\nstub = line\n";
  auto machine = [&](const std::string& row2, const std::string& said) {
    return TableFileRow{
        {"machine file, " + row2,
         "nprim = 10\nlBeamlinePhaseSpace = true\n" + kPhantomLine + "\n" + beam,
         {{"inp/PHASESPACE/phasespace.txt", phaseSpace},
          {"inp/PHASESPACE/machine.txt", "# Eidx Eu E BP FWHM\n1 100 100 77.2 12\n" + row2 + "\n"}},
         {},
         1,
         {"Error in reading machine file for input PhaseSpace\nline 3 of inp/PHASESPACE/machine.txt: " + row2,
          said, "asked for by lBeamlinePhaseSpace = true (line 2 of ./in.inp)"}},
        {}};
  };
  // The ionization-detail database (its rows from line 3) and the delta-electron table beside it.
  const std::string idDeck =
      "nprim = 10\nregion: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; "
      "material = water ; score = [dose,ionizationDetail]\nionizationDetail<\n database = "
      "id.db\nionizationDetail>\n" +
      beam;
  const std::string delta = "h\nh\n0.001 1 0.1\n0.1 2 0.2\n";
  auto idRow = [&](const std::string& what, const std::string& database, const std::string& deltaTable,
                   const std::string& said) {
    return TableFileRow{{what, idDeck, {{"id.db", database}, {"BRIXID_delta.db", deltaTable}}, {}, 1, {said}},
                        {}};
  };

  const std::vector<TableFileRow> rows = {
      mcsRow("scattering table, w1 = 1.5", "data/mcs/w1_2GR.txt", w1, "1.5",
             cell1 + "w1 = 1.5 lies outside 0 to 1"),
      mcsRow("scattering table, nan", "data/mcs/w1_2GR.txt", w1, "nan", "not a number at number 1"),
      mcsRow("scattering table, sigma_t = -0.01", "data/mcs/sigma_t_2GR.txt", sigmaT, "-0.01",
             cell1 + "sigma_t = -0.01 lies outside 0 to 100 rad"),
      mcsRow("scattering table, sigma_t = 1e30", "data/mcs/sigma_t_2GR.txt", sigmaT, "1e30",
             "sigma_t = 1e+30 lies outside 0 to 100 rad"),
      mcsRow("scattering table, b = 0", "data/mcs/b_2GR.txt", b, "0", cell1 + "b = 0 is not above 0"),
      mcsRow("scattering table, m = 0.5", "data/mcs/m_2GR.txt", m, "0.5", cell1 + "m = 0.5 is not above 0.5"),
      {{"straggling table, kappa from 0.02",
        water,
        {},
        {{"data/fluc/Vavilov_v01.lut", vavilov}},
        255,
        {"Vavilov table '" + inRepo("data/fluc/Vavilov_v01.lut") +
         "' spans kappa 0.02 to 10 and beta^2 0.0001 to 1; a straggling table spans kappa 0.01 to 10"}},
       {}},
      spRow("built-in stopping powers, nan", "S", 100, std::nanf(""),
            "point 101 of 701: stopping power nan MeV cm2/g is not a finite number"),
      spRow("built-in stopping powers, -5", "S", 0, -5.f,
            "point 1 of 701: stopping power -5 MeV cm2/g is not positive"),
      spRow("built-in stopping powers, 1e30", "S", 700, 1e30f,
            "point 701 of 701: stopping power 1e+30 MeV cm2/g lies above 20000 MeV cm2/g"),
      spRow("built-in stopping powers, energy 0", "E", 0, 0.f,
            "point 1 of 701: energy 0 MeV/u is not positive"),
      spRow("built-in stopping powers, energies out of order", "E", 350, 1e-3f,
            "point 351 of 701: energy 0.001 MeV/u does not rise above the one before it"),
      spRow("built-in stopping powers, I = 0", "Ipot", 0, 0.f, "Ipot = 0 eV lies outside 10 to 2000 eV"),
      {{"event library of carbon in the oxygen slot",
        water,
        {{"data/nuc/libEvents_p_O16.dat", carbonLibrary}},
        {},
        1,
        {"Error: event library 'data/nuc/libEvents_p_O16.dat' holds events of p on C12",
         "but libEvents_p_O16.dat is the library of p on O16"}},
       {}},
      builtInO15("-5", "-5", 1, "Cross sections must be positive"),
      builtInO15("1e30", "1e+30", 1, "Cross sections must be at most 10000 mb"),
      builtInO15("0", "0", 0, "Energies must be ordered"),
      // An installation table cut short: its last row holds one number where the rows hold two.
      {{"built-in activation table, last row cut short",
        activationDeck("userCSPolicy = no"),
        {},
        {{o15Entry, o15CutShort}},
        1,
        {"Error: activation cross-section table " + inRepo(o15Entry) + ", line " + std::to_string(o15LastLine) +
             " (" + o15LastEnergy + "): A row holds one number where the table's rows hold two",
         "The activation of O15 from O would be scored without this pathway"}},
       {}},
      {{"user activation table on a uniform grid, a row of two numbers",
        activationDeck("userCSPolicy = yes ; userCSPath = cs"),
        {{"cs/cs_O_O15.txt", "4 20 80\n10\n69.5 1\n30\n20\n"}},
        {},
        1,
        {"Error: activation cross-section table cs/cs_O_O15.txt, line 3 (69.5 1): A row holds more than the "
         "one cross section",
         "would be scored with another table than this one"}},
       {}},
      {{"user activation table, nan",
        activationDeck("userCSPolicy = yes ; userCSPath = cs"),
        {{"cs/cs_O_O15.txt", "20 10\n50 nan\n100 30\n"}},
        {},
        1,
        {"Error: activation cross-section table cs/cs_O_O15.txt, line 2 (nan): Encountered non numerical "
         "value",
         "would be scored with another table than this one"}},
       {}},
      userSP(
          "user stopping-power table, nan", editedOnce(spTable, "45.67", "nan"), props,
          {"Error: stopping-power table 'tables/Water/dEds_Z_1.dat', line 3: stopping power nan MeV cm2/g is "
           "not a finite number"}),
      userSP("user stopping-power table, -45", editedOnce(spTable, "45.67", "-45.67"), props,
             {"line 3: stopping power -45.67 MeV cm2/g is not positive"}),
      userSP("user stopping-power table, 1e30", editedOnce(spTable, "45.67", "1e30"), props,
             {"line 3: stopping power 1e+30 MeV cm2/g lies above 20000 MeV cm2/g"}),
      userSP("user stopping-power table, energy 0", editedOnce(spTable, "\n1 260.8", "\n0 260.8"), props,
             {"line 2: energy 0 MeV/u is not positive"}),
      userSP("user stopping-power table, energies out of order",
             editedOnce(spTable, "\n100 7.289", "\n5 7.289"), props,
             {"line 4: energy 5 MeV/u does not rise above the one before it (10 MeV/u)"}),
      userSP("user stopping-power table, rho = nan", spTable, editedOnce(props, "rho = 1", "rho = nan"),
             {"Error: material properties file tables/Water/mat_prop.dat (line 2): rho = nan is not a finite "
              "number"}),
      machine("2 150 150 nan 8.5", "BP = nan cm is not a finite number"),
      machine("2 150 150 -157 8.5", "BP = -15.7 cm lies outside 0 (exclusive) to 10000 cm"),
      machine("2 150 150 1e30 8.5", "BP = 1e+29 cm lies outside 0 (exclusive) to 10000 cm"),
      machine("2 90 90 157 8.5", "Eu = 90 MeV/u does not rise above the row before (100 MeV/u)"),
      idRow("ionization-detail database, energies out of order", "3 2\nE Q\n1 5\n8 6\n4 7\n",
            "h\nh\n0.001 1 0.1\n0.01 2 0.2\n0.1 3 0.3\n",
            "error: the database id.db, line 5, column 1 (E): 4 does not rise above the energy of the row "
            "before it"),
      idRow("ionization-detail database, energy 0", "2 2\nE Q\n0 5\n256 6\n", delta,
            "error: the database id.db, line 3, column 1 (E): 0 is not a positive energy"),
      idRow("ionization-detail database, huge", "2 2\nE Q\n1 5\n256 1e300\n", delta,
            "error: the database id.db, line 4, column 2 (Q): 1e+300 is not a finite number in single "
            "precision"),
      idRow("ionization-detail delta table, negative track length", "2 2\nE Q\n1 5\n256 6\n",
            "h\nh\n0.001 1 0.1\n0.1 2 -0.2\n",
            "error: the database ./BRIXID_delta.db, line 4, column 3 (track length): -0.2 is negative"),
  };
  for (const TableFileRow& row : rows) {
    for (const auto& [key, value] : row.env) env[key] = value;
    runFileTable({row.run});
    for (const auto& e : row.env) env.erase(e.first);
  }
}

}  // namespace
