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
             {"alphaBetaX = [alpha.mhd] (line 2 of ./in.inp)", "needs a list of two MetaImage files"}}},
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
  runTable({{"include: cal.inp", 1, {"number of parameters is different", "mat: 1 2 3   (line 2 of ./cal.inp)"}}},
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
