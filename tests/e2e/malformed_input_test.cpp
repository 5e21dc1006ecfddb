// Bad input is caught before any tracking: each malformed case ends the run with a non-zero status and a
// message naming the file, block, line or option at fault, and leaves no result map behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/program_runner.h"

namespace {

namespace fs = std::filesystem;

struct MalformedCase {
  const char* name;
  const char* input;                  // main input "in.inp"
  std::vector<std::string> options;   // added after "-f in.inp -V0 -noplugin" (and "-o out" unless given)
  const char* message;                // regular expression searched in the whole console output
  std::vector<std::pair<const char*, std::string>> files = {};  // extra files of the case
  bool plugins = false;  // run without "-noplugin" (the name check of the input needs plugin use on)
};

// A CT header of 2 x 2 x 2 shorts whose data part holds fewer bytes than it declares.
const std::string kTruncatedCt =
    "ObjectType = Image\nNDims = 3\nDimSize = 2 2 2\nElementType = MET_SHORT\nElementDataFile = LOCAL\n1234";
const std::string kWrongTypeCt =
    "ObjectType = Image\nNDims = 3\nDimSize = 1 1 1\nElementType = MET_FOO\nElementDataFile = LOCAL\n12";
const std::string kFourDimCt =
    "ObjectType = Image\nNDims = 4\nDimSize = 1 1 1 1\nElementType = MET_SHORT\nElementDataFile = LOCAL\n12";

std::string manyRegions() {
  std::string s;
  for (int i = 0; i < 255; ++i) s += "region: R" + std::to_string(i) + " ; L=[0.1,0.1,0.1]\n";
  return s;
}

const std::string kTooManyRegions = manyRegions();

class MalformedInput : public brixtest::ProgramRunTest {};

TEST_F(MalformedInput, EveryCaseEndsNonZeroNamingWhereAndWritesNoMap) {
  const std::vector<MalformedCase> cases = {
      {"misspelled option with suggestions", "nprim = 10\n", {"-nprimm", "10"},
       "Unparsed or multiple command-line options:[\\s\\S]*-nprimm"},
      {"missing include", "include: nothere.inp\n", {}, "cannot find file to be included: .*nothere.inp"},
      {"unclosed block", "region<\nID = A\n", {}, "did not find the closing clause region>[\\s\\S]*Offending line 1"},
      {"discontinued key", "fRegions = r.txt\n", {}, "fRegions=.*r.txt +=========> +include: .*r.txt"},
      {"missing search directory", "searchpath: /no/such/brix/dir\n", {},
       "directory \"/no/such/brix/dir\" not found[\\s\\S]*Error in parsing directive searchpath"},
      {"unbalanced quotes in a directive", "searchpath: \"/tmp\n", {}, "Unbalanced quotes."},
      {"missing CT", "region: P ; CTscan=missing.mhd\n", {},
       "region definition starting at line 1[\\s\\S]*CTscan = missing.mhd \\(line 1 of .*in.inp\\) names "
       ".*missing.mhd, which does not exist"},
      {"truncated CT", "region: P ; CTscan=trunc.mhd\n", {},
       "Error in mhd file .*trunc.mhd[\\s\\S]*region definition starting at line 1", {{"trunc.mhd", kTruncatedCt}}},
      {"CT of the wrong element type", "region: P ; CTscan=type.mhd\n", {},
       "Error in mhd file .*type.mhd[\\s\\S]*MET_SHORT", {{"type.mhd", kWrongTypeCt}}},
      {"CT of four dimensions", "region: P ; CTscan=four.mhd\n", {}, "four.mhd", {{"four.mhd", kFourDimCt}}},
      {"unknown material", "nprim=1\n\nregion: P ; material=unobtainium\n", {},
       "region P needs material \"unobtainium\" which is not defined"},
      {"malformed HU material", "region: P ; material=HU12a\n", {},
       "region definition starting at line 1[\\s\\S]*Region ID = P[\\s\\S]*HU12a"},
      {"conflicting region keys", "region: P ; CTscan=a.mhd; voxels=[2,2,2]\n", {},
       "Conflicting parameters: voxels <=> CTscan[\\s\\S]*line 1"},
      {"negative extent", "region: P ; L=[-1,1,1]\n", {}, "line 1[\\s\\S]*Region ID = P[\\s\\S]*must be list of positive"},
      {"zero voxels", "region: P ; voxels=[0,1,1]\n", {}, "line 1[\\s\\S]*Region ID = P[\\s\\S]*at least 1"},
      {"region ID with a path separator", "region: a/b ; L=[1,1,1]\n", {}, "line 1[\\s\\S]*Instead I've found: a/b"},
      {"unknown key in a region", "region: P ; L=[1,1,1]; colour = red\n", {},
       "line 1[\\s\\S]*Region ID = P[\\s\\S]*Unknown parameters"},
      {"255 regions", kTooManyRegions.c_str(), {}, "255"},
      {"verbosity out of range", "verbose: geometry 9\n", {}, "Error in parsing directive  geometry 9"},
      {"malformed seed", "nprim = 10\n", {"-rseed", "abc"}, "wrong format for -rseed option"},
      {"material row too short", "matColumns: HU rho H O\nmat: 0 1 11\n", {},
       "expecting 4 parameters[\\s\\S]*mat: 0 1 11"},
      {"misspelled input key with its suggestion", "nprim = 10\nlWaterPhantm = t\n", {},
       "lWaterPhantm : possible matches in this context are[\\s\\S]*lWaterPhantom[\\s\\S]*"
       "invalid or unknown parameters in input file[\\s\\S]*lWaterPhantm : line 2 of \\./in\\.inp\n",
       {}, true},
      {"unknown particle", "nprim = 10\npb: 1 0 ; particle = unobtainium ; T = 100\n", {},
       "pencil beam with ID = 1 for field Field_0[\\s\\S]*unknown particle: unobtainium[\\s\\S]*pb: 1 0 ;"},
      {"negative energy", "nprim = 10\npb: 1 0 ; particle = proton ; T = -5\n", {},
       "pencil beam with ID = 1 for field Field_0[\\s\\S]*must be above 0; found -5 MeV[\\s\\S]*pb: 1 0 ;"},
      {"zero energy per nucleon", "nprim = 10\npb: 2 0 ; particle = C12 ; Eu = 0\n", {},
       "pencil beam with ID = 2 for field Field_0[\\s\\S]*must be above 0; found 0 MeV/u"},
      {"absurd energy", "nprim = 10\npb: 3 0 ; particle = proton ; T = 1e9\n", {},
       "pencil beam with ID = 3 for field Field_0[\\s\\S]*1e\\+09 MeV[\\s\\S]*above the stopping-power tables"},
      {"beam in an unknown field", "nprim = 10\npb: 1 7 ; particle = proton ; T = 100\n", {},
       "field with ID= Field_7 not found in field list for PB 1[\\s\\S]*pb: 1 7 ;"},
      {"region head with an assignment in place of the ID",
       "nprim = 10\nregion: ID=P ; L=[4,4,4] ; material=water\npb: 1 0 ; particle = proton ; T = 50\n", {},
       "Error in region definition starting at line 2 of \\./in\\.inp\n.*must be the region ID"},
      {"field head of two words", "nprim = 10\nfield: 1 2 ; O = [0,0,-50]\n", {},
       "Error in field definition starting at line 2 of \\./in\\.inp[\\s\\S]*must be the field ID"},
      // A one-line block that holds only definitions meets the head check too: the report does not stop
      // the run, the block's own reader judges it (here: a raster without directions).
      {"raster input read by its own reader",
       "nprim = 10\nrasterInput: file = r.txt ; columns = [ID,x,y,z,T,cx,cy] ; units = [#,cm,cm,cm,MeV,#,#] ; "
       "PID = [1:proton]\n",
       {}, "rasterInput: 1 particles were read from r\\.txt[\\s\\S]*cannot start the transport",
       {{"r.txt", "1 0 0 0 100 0 0\n"}}},
      {"unwritable output directory", "nprim = 10\n", {"-o", "afile/out"}, "cannot create the log folder afile/out/log",
       {{"afile", "a file, not a folder"}}},
  };
  ASSERT_GE(cases.size(), 20u);
  for (const MalformedCase& c : cases) {
    fs::remove_all(dir / "out");
    write("in.inp", c.input);
    for (const auto& [name, text] : c.files) write(name, text);
    std::vector<std::string> args = {"-f", "in.inp", "-V0"};
    if (!c.plugins) args.push_back("-noplugin");
    if (std::find(c.options.begin(), c.options.end(), "-o") == c.options.end()) args.insert(args.end(), {"-o", "out"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const brixtest::RunResult r = run(args);
    const std::string all = r.out + r.err;
    EXPECT_NE(r.status, 0) << c.name << "\n" << all;
    EXPECT_TRUE(std::regex_search(all, std::regex(c.message))) << c.name << "\n" << all;
    // Nothing was simulated, so no map exists anywhere under the output directory.
    if (fs::exists(dir / "out")) {
      for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
        EXPECT_NE(e.path().extension(), ".mhd") << c.name << ": " << e.path();
    }
  }
}

}  // namespace

namespace {

// An include directive that names something other than readable input says what it names (a folder; a
// pipe or a device such as /dev/null is input), with the file and line of the directive, rather than that no such file exists; a missing file
// is still "cannot find". Nested includes name the line of the file that holds the directive.
TEST_F(MalformedInput, AnIncludeThatIsNoReadableFileSaysWhatItIs) {
  fs::create_directories(dir / "conf" / "beams");
  write("conf/main.inp", "nprim = 10\n\ninclude: conf/beams\n");
  const struct {
    const char* name;
    const char* input;
    std::string message;
  } cases[] = {
      {"a folder", "nprim = 10\ninclude: conf\n",
       "Error in include: directives.\ncannot include ./conf (named on line 2 of ./in.inp): it is a folder; "
       "include: takes input files\n"},
      {"a folder named by an included file", "include: conf/main.inp\n",
       "cannot include ./conf/beams (named on line 3 of ./conf/main.inp): it is a folder"},
      {"a missing file", "include: nothere.inp\n",
       "cannot find file to be included: ./nothere.inp (named on line 1 of ./in.inp)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "out");
    write("in.inp", c.input);
    const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_NE(all.find(c.message), std::string::npos) << all;
    if (std::string(c.name) != "a missing file") {
      EXPECT_EQ(all.find("cannot find"), std::string::npos) << all;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "score")) << all;
  }
}

}  // namespace

namespace {

// Errors of the blocks whose readers judge them, and of the keys read outside the global set, name the
// line the user wrote (they named the block's text or the key alone): a repeated or unknown key in a
// varianceReduction or activation block, an unparsed definition, a model or ROI key that is not a number,
// an influence-matrix format the program cannot write, a spot grid of spacing 0.
TEST_F(MalformedInput, BlockAndKeyErrorsNameTheirLine) {
  const std::string phantom =
      "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = water ; "
      "score = [dose, activation]\npb: 1 0 ; T = 100 ; N = 1e6\n";
  const struct {
    const char* name;
    std::string input;
    const char* message;  // regular expression searched in the whole console output
  } cases[] = {
      {"repeated key of a variance-reduction block",
       "nprim = 10\n" + phantom + "varianceReduction: maxNumIterations = 3 ; DD = 1 ; DD = 2\n",
       "multiple definitions for parameter: DD[\\s\\S]*in the varianceReduction block starting at line 4 of \\./in\\.inp"},
      {"unknown key of a variance-reduction block",
       "nprim = 10\n" + phantom + "varianceReduction: maxNumIterations = 3 ; colour = red\n",
       "Error in varianceReduction block\nUnknown parameters[\\s\\S]*in the varianceReduction block starting at line 4 "
       "of \\./in\\.inp"},
      {"stray bracket in an activation block",
       "nprim = 10\n" + phantom + "activation<\n isotopes = [C11, O15] ]\nactivation>\n",
       "not an acceptable isotope name[\\s\\S]*in the activation block starting at line 4 of \\./in\\.inp"},
      {"RBE key that is no number", "RBE_Constant = nan\nnprim = 10\n" + phantom,
       "definition of parameter RBE_Constant is not correct \\(line 1 of \\./in\\.inp\\)"},
      {"organ-at-risk key that is no number",
       "lOptimizeOnly = t\nroiType = 1 ; roiP1 = 2 ; roiP2 = 2 ; roiP3 = 2 ; doseLevel = 2\noarType = 1 ; oarP1 = nan\n"
       "nprim = 10\n" + phantom,
       "definition of parameter oarP1 is not correct \\(line 3 of \\./in\\.inp\\)"},
      {"spot-grid spacing of 0",
       "nprim = 10\nlScanGrid = true\npbSpacing = 0\nregion: Phantom ; L = [5,5,4] ; voxels = [5,5,4] ; material = water\n"
       "field: 1 ; O = [0,0,-50] ; L = [10,10,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0]\n"
       "pbmaster: 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.3\n",
       "spacing is not a positive number for  Field_1[\\s\\S]*the spacing is set by pbSpacing = 0 \\(line 3 of "
       "\\./in\\.inp\\)"},
      {"influence-matrix format the program cannot write",
       "ijFormatVersion = 22\nlScoringij = t\nnprim = 10\n" + phantom,
       "influence matrix file format version 22 not implemented \\(ijFormatVersion, line 1 of \\./in\\.inp\\)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "out");
    write("in.inp", c.input);
    const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-numThreads", "4"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_TRUE(std::regex_search(all, std::regex(c.message))) << all;
    EXPECT_FALSE(fs::exists(dir / "out" / "score")) << all;
  }
}

}  // namespace
