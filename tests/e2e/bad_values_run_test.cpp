// A value that cannot mean what the input says (not finite, out of its range, a direction of length 0, a
// voxel grid larger than the machine) stops the run at the set-up with status 1, naming the key, the value
// and the line, and nothing is written: never a silent pin beam, a clamped count or a crash. One table per
// block of the input; each row is the line under test, the status and the words the message must hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_runner.h"

namespace {

namespace fs = std::filesystem;

struct BadValueRow {
  std::string line;                // the line under test, placed at a fixed line of the input
  int status;                      // expected exit status
  std::vector<std::string> words;  // each must appear in the console output
};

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
      {"WaterIpot = 0", 1, {"WaterIpot = 0", "line 1", "above 0"}},
      {"userStepMaxLimiter = -1", 1, {"userStepMaxLimiter = -1", "line 1", "above 0"}},
      {"errorBatchProbability = 2", 1, {"errorBatchProbability = 2", "line 1", "0 to 1"}},
      {"mcsSigmaCRescaleFactor = nan", 1, {"mcsSigmaCRescaleFactor = nan", "line 1"}},
      {"mcsSigmaCRescaleFactor = 1e39", 1, {"mcsSigmaCRescaleFactor = 1e39", "line 1", "finite number"}},
      {"optConv = 1e400", 1, {"optConv = 1e400", "line 1", "not correct"}},
      {"randSeedRoot = -1", 1, {"randSeedRoot = -1", "line 1", "whole number"}},
      {"pbFWHM = nan", 1, {"FWHM = nan", "spot width"}},
      {"RBE_Constant = -1", 1, {"RBE_Constant = -1", "line 1", "above 0"}},
      {"RBE_betaX = 0", 1, {"RBE_betaX = 0", "line 1", "above 0"}},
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
      {head + "L = [4,4,10] ; voxels = [60000,60000,1000]", 1,
       {"region Phantom", "voxels = [60000,60000,1000]", "3.6e+12 voxels", "more than the memory of this machine"}},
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

// The count on the command line is held to the same range as the keyword.
TEST_F(BadValueRun, NprimOptionBeyondItsRange) {
  write("in.inp", kPhantomLine + "\n");
  const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-nprim", "1e30"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("-nprim 1e+30 is not a number of primaries"), std::string::npos) << r.out << r.err;
}

}  // namespace

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "core/data_manager.h"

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
  static std::string installedEntry(const std::string& name) {
    brix::DataManager repository;
    std::string error;
    EXPECT_TRUE(repository.tryInit(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data", error)) << error;
    brix::BufferObject b = repository.getBinaryFile(name);
    std::string bytes(b.data != nullptr ? b.data : "", b.size);
    b.release();
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
  }
  // An installation of its own in inst/: the build's, with its data repository repacked (brix_pack) with
  // the given entries replaced. A user points BRIXDIR at such a copy.
  void ownInstallation(const std::map<std::string, std::string>& entries) {
    const fs::path inst = dir / "inst", parts = dir / "entries";
    fs::remove_all(inst);
    fs::remove_all(parts);
    fs::create_directories(inst);
    fs::create_directories(parts);
    for (const auto& e : fs::directory_iterator(BRIX_TEST_BRIXDIR))
      if (e.path().filename() != "libBrix.data") fs::create_symlink(e.path(), inst / e.path().filename());
    brix::DataManager repository;
    std::string error;
    ASSERT_TRUE(repository.tryInit(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data", error)) << error;
    std::vector<std::string> args = {(inst / "libBrix.data").string()};
    for (std::size_t i = 0; i < repository.names.size(); ++i) {
      const std::string& name = repository.names[i];
      const fs::path part = parts / std::to_string(i);
      const auto replaced = entries.find(name);
      if (replaced != entries.end()) {
        std::ofstream(part, std::ios::binary) << replaced->second;
      } else {
        brix::BufferObject b = repository.getBinaryFile(name);
        std::ofstream(part, std::ios::binary).write(b.data, static_cast<std::streamsize>(b.size));
        b.release();
      }
      args.push_back(name);
      args.push_back(part.string());
    }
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
       {"rho = 0 lies outside the mass densities", "line 2"}},
      {"material block, rho = 1e30", block("rho = 1e30"), {}, {}, 1, {"rho = 1e30 lies outside", "line 2"}},
      {"material block, rho = 1e-30",
       block("rho = 1e-30"),
       {},
       {},
       1,
       {"rho = 1e-30 lies outside", "line 2"}},
      {"calibration include, Lrad = nan",
       calibPhantom,
       calib("mat: 0 1 nan 11.19 88.81"),
       {},
       1,
       {"Lrad = nan is not a finite number",
        "calibration row \"mat: 0 1 nan 11.19 88.81\" at line 3 of ./calib.inp"}},
      {"calibration include, rho = 1e-30",
       calibPhantom,
       calib("mat: 0 1e-30 36.08 11.19 88.81"),
       {},
       1,
       {"rho = 1e-30 lies outside", "line 3 of ./calib.inp"}},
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
       {"rho = 0 lies outside", "line 3 of ./calib.inp"}},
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
