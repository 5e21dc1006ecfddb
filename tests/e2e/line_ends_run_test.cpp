// Text files as their writers meant them: every kind of text file a run reads, written with CRLF line ends
// (as an editor on Windows writes it), runs with the dose of its LF twin; form feeds, vertical tabs and a
// byte-order mark starting a file are the writer's, while a control byte in the input, or a byte-order mark
// inside it, is refused naming the file, the line and the column; an activation table ends at its first
// empty line; the line numbers of messages count from 1, as an editor shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/data_manager.h"
#include "e2e/own_installation.h"
#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace {

namespace fs = std::filesystem;

const std::string kEndsPhantom =
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; material = water ; "
    "score = [dose]\n";
const std::string kEndsBeam = "pb: 1 0 ; particle = proton ; T = 100\n";

// The text with every LF preceded by a CR.
std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A MetaImage of the 4 x 4 x 10 phantom grid (1 cm voxels) with its values in the header file.
template <typename T>
std::string endsGridImage(const char* type, T value) {
  std::string text = std::string("ObjectType = Image\nNDims = 3\nDimSize = 4 4 10\nElementSpacing = 10 10 10\n") +
                     "Offset = -15 -15 5\nElementType = " + type + "\nElementDataFile = LOCAL\n";
  for (int k = 0; k < 4 * 4 * 10; ++k) text.append(reinterpret_cast<const char*>(&value), sizeof value);
  return text;
}

// A proton stopping-power table of water, 20 points per decade from 1 keV to 1 GeV, interpolated log-log
// between the electronic stopping powers of NIST PSTAR at each decade [MeV cm2/g]: dense enough for the
// curve the engine draws through a user's table.
std::string endsWaterTable() {
  const double decades[7] = {176.9, 499.6, 816.1, 260.8, 45.67, 7.289, 2.211};  // 1e-3 ... 1e3 MeV
  std::string table = "# E [MeV/u]  S [MeV cm2/g]\n";
  for (int k = 0; k <= 120; ++k) {
    const int d = std::min(k / 20, 5);
    const double f = (k - 20.0 * d) / 20.0;
    const double e = std::pow(10.0, -3.0 + k / 20.0);
    const double sp = std::exp((1 - f) * std::log(decades[d]) + f * std::log(decades[d + 1]));
    char row[64];
    std::snprintf(row, sizeof row, "%.6g %.6g\n", e, sp);
    table += row;
  }
  return table;
}

struct LineEndCase {
  std::string what;
  std::map<std::string, std::string> files;  // every file of the run, in.inp included, with LF line ends
  std::vector<std::string> crlf;             // the files written with CRLF in the second run
  std::vector<std::string> maps;             // result maps under out/ that must not move
  std::map<std::string, std::string> env;
};

class LineEndRun : public brixtest::ProgramRunTest {
 protected:
  // The values of the case's maps after a run with the files as given (CRLF where asked).
  std::vector<std::vector<float>> runCase(const LineEndCase& c, bool crlf) {
    fs::remove_all(dir / "out");
    for (const auto& [name, text] : c.files) {
      fs::create_directories((dir / name).parent_path());
      const bool convert = crlf && std::find(c.crlf.begin(), c.crlf.end(), name) != c.crlf.end();
      std::ofstream(dir / name, std::ios::binary) << (convert ? withCrlf(text) : text);
    }
    for (const auto& [k, v] : c.env) env[k] = v;
    const brixtest::RunResult r =
        run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-numThreads", "1", "-rseed", "4321"});
    for (const auto& [k, v] : c.env) env.erase(k);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 0) << (crlf ? "CRLF: " : "LF: ") << all;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    std::vector<std::vector<float>> values;
    for (const std::string& m : c.maps) {
      const brixtest::MetaImage image = brixtest::readMetaImage((dir / "out" / m).string());
      EXPECT_TRUE(image.ok) << m << ": " << image.error;
      values.push_back(image.values);
    }
    return values;
  }
};

// Each kind of text file, written with CRLF, gives the dose of its LF twin, bit for bit (one thread, one seed).
TEST_F(LineEndRun, CrlfFilesRunWithTheDoseOfTheirLfTwins) {
  const std::string dose = "score/Phantom.Dose.mhd";
  const std::string spTable = endsWaterTable();
  const std::string lem = "\n# alpha and beta of a test tissue\nKineticEnergyPerNucleon = 4 0 1 10 100\n"
                          "proton/AlphaLEMI = 4 0.5 0.4 0.2 0.1\nproton/BetaLEMI = 4 0.04 0.04 0.05 0.05\n"
                          "Particles = 2 \"proton\" \"carbon\"\ncarbon/AlphaLEMI = 4 0.3 0.3 0.3 0.3\n"
                          "carbon/BetaLEMI = 4 0.3 0.3 0.3 0.3\n";
  const std::vector<LineEndCase> cases = {
      {"the deck and the plan it includes",
       {{"in.inp", "nprim = 200\n" + kEndsPhantom + "include: plan.in\n"},
        {"plan.in",
         "pb: 1 0 ; particle = proton ; T = 100 ; N = 2e9\npb: 2 0 ; particle = proton ; T = 90 ; N = 1e9\n"}},
       {"in.inp", "plan.in"},
       {dose},
       {}},
      {"an HU calibration",
       {{"in.inp", "nprim = 200\ninclude: calib.inp\n" +
                       std::string("region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; "
                                   "material = HU0 ; score = [dose]\n") +
                       kEndsBeam},
        {"calib.inp", "matColumns: HU rho Lrad H O\nmat: -1024 0.0012 36.6 11.19 88.81\n"
                      "mat: 0 1 36.08 11.19 88.81\nmat: 3071 2.9 30 3.4 96.6\n"}},
       {"calib.inp"},
       {dose},
       {}},
      {"a stopping-power table and its material properties",
       {{"in.inp", "nprim = 200\n" + kEndsPhantom + kEndsBeam},
        {"tables/Water/dEds_Z_1.dat", spTable},
        {"tables/Water/mat_prop.dat", "Ipot = 75\nrho = 1\nZoverA = 0.5550841\n"}},
       {"tables/Water/dEds_Z_1.dat", "tables/Water/mat_prop.dat"},
       {dose},
       {{"BRIXSPTABLES", "tables/Water/dEds_Z_1.dat"}}},
      {"a folder of stopping-power tables",
       {{"in.inp", "nprim = 200\nfSPTablesDir = sp\n" + kEndsPhantom + kEndsBeam},
        {"sp/Water/dEds_Z_1.dat", spTable},
        {"sp/Water/mat_prop.dat", "Ipot = 75\nrho = 1\nZoverA = 0.5550841\n"}},
       {"sp/Water/dEds_Z_1.dat", "sp/Water/mat_prop.dat"},
       {dose},
       {}},
      {"the beam line's parameters and machine files",
       {{"in.inp", "nprim = 200\nlBeamlinePhaseSpace = true\n" + kEndsPhantom + kEndsBeam},
        {"inp/PHASESPACE/phasespace.txt",
         "machineFile = machine.txt\ncolumns = [Eidx, Eu, E, BP, FWHMiso]\nunits = [#, MeV/u, MeV, mm, mm]\n"
         "comments = [#]\nstub = line\n"},
        {"inp/PHASESPACE/machine.txt", "# Eidx Eu E BP FWHM\n1 100 100 77.2 12\n2 150 150 157.0 8.5\n"}},
       {"inp/PHASESPACE/phasespace.txt", "inp/PHASESPACE/machine.txt"},
       {dose},
       {}},
      {"an RBE table",
       {{"in.inp", "LEMItable = LEMI.txt\nlUseInternalHU2Mat = t\nnprim = 200\n"
                   "region: Phantom ; CTscan = ct.mhd ; score = [dose] ; alphaBetaX = [ax.mhd, bx.mhd]\n" +
                       kEndsBeam},
        {"inp/LEMI.txt", lem},
        {"ct.mhd", endsGridImage<int16_t>("MET_SHORT", 0)},
        {"ax.mhd", endsGridImage<float>("MET_FLOAT", 0.1f)},
        {"bx.mhd", endsGridImage<float>("MET_FLOAT", 0.05f)}},
       {"inp/LEMI.txt"},
       {dose, "RBE/Phantom.DoseBio_LEMI.mhd"},
       {}},
      {"a bill of materials",
       {{"in.inp", "nprim = 200\nregion: Phantom ; ImatMap = [imat.mhd, bom.txt] ; score = [dose]\n" + kEndsBeam},
        {"imat.mhd", endsGridImage<int16_t>("MET_SHORT", 2)},
        {"bom.txt", "# index material\n1 water\n2 PMMA\n"}},
       {"bom.txt"},
       {dose},
       {}},
      {"a user's activation table",
       {{"in.inp", "nprim = 200\n" +
                       std::string("region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,10] ; "
                                   "material = water ; score = [dose, activation]\n") +
                       kEndsBeam + "activation: isotopes = [O15] ; userCSPolicy = only ; userCSPath = cs\n"},
        {"cs/cs_O_O15.txt", "20 10\n50 60\n100 40\n200 30\n"}},
       {"cs/cs_O_O15.txt"},
       {dose, "score/Phantom.Activation_O15.mhd"},
       {}},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lf = runCase(c, false);
    const auto crlf = runCase(c, true);
    ASSERT_EQ(lf.size(), crlf.size());
    for (std::size_t m = 0; m < lf.size(); ++m) {
      EXPECT_FALSE(lf[m].empty()) << c.maps[m];
      double total = 0;
      for (float v : lf[m]) total += v;
      EXPECT_GT(total, 0) << c.maps[m] << ": the run scored nothing";
      EXPECT_EQ(lf[m], crlf[m]) << c.maps[m];
    }
  }
}

// The installation's text tables (the HU calibration, the scattering, nuclear and activation tables), packed
// with CRLF line ends into an installation of the user's own, give the dose and activity of the build's.
TEST_F(LineEndRun, InstallationTextTablesWithCrlfGiveTheSameDose) {
  brix::DataManager repository;
  std::string error;
  ASSERT_TRUE(repository.tryInit(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data", error)) << error;
  std::map<std::string, std::string> entries;
  for (const std::string& name : repository.names)
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
      entries[name] = withCrlf(brixtest::installedRepositoryEntry(name));
  ASSERT_TRUE(entries.count("data/mat/HU2Materials.txt")) << "no text table in the repository";
  const fs::path inst = dir / "inst";
  const std::vector<std::string> args = brixtest::ownInstallationPackArguments(inst, dir / "entries", entries);
  ASSERT_FALSE(args.empty());
  const brixtest::RunResult packed = runProgram(std::string(BRIX_TEST_BINARY_DIR) + "/bin/brix_pack", args);
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;

  LineEndCase c{"the installation's tables",
                {{"in.inp", "nprim = 200\nlUseInternalHU2Mat = true\n"
                            "region: Phantom ; CTscan = ct.mhd ; score = [dose, activation]\n" +
                                kEndsBeam + "activation: isotopes = [O15, C11]\n"},
                 {"ct.mhd", endsGridImage<int16_t>("MET_SHORT", 0)}},
                {},
                {"score/Phantom.Dose.mhd", "score/Phantom.Activation_O15.mhd"},
                {}};
  const auto built = runCase(c, false);
  env["BRIXDIR"] = inst.string();
  const auto own = runCase(c, false);
  env["BRIXDIR"] = BRIX_TEST_BRIXDIR;
  ASSERT_EQ(built.size(), own.size());
  for (std::size_t m = 0; m < built.size(); ++m) {
    EXPECT_FALSE(built[m].empty()) << c.maps[m];
    EXPECT_EQ(built[m], own[m]) << c.maps[m];
  }
}

// A control byte in the deck or a file it includes would cut its line ("T = 1<NUL>00" ran a 1 MeV beam), and a
// byte-order mark inside the text would hide in a word: the run stops naming the file, the line and the
// column, and tracks nothing.
TEST_F(LineEndRun, ControlBytesAreRefusedWhereTheyStand) {
  struct Case {
    std::string what, deck, include, said;
  } cases[] = {
      {"NUL in a value", "nprim = 1" + std::string(1, '\0') + "00\n" + kEndsPhantom + kEndsBeam, "",
       "control byte 0x00 (NUL) in ./in.inp at line 1, column 10"},
      {"NUL in the beam energy", "nprim = 10\n" + kEndsPhantom + "pb: 1 0 ; particle = proton ; T = 1" +
                                     std::string(1, '\0') + "00\n",
       "", "control byte 0x00 (NUL) in ./in.inp at line 3, column 36"},
      {"escape in an include", "nprim = 10\ninclude: beam.inp\n" + kEndsPhantom, "\n\npb: 1 0 ; T = \x1b" "100\n",
       "control byte 0x1B (ESC) in ./beam.inp at line 3, column 15"},
      {"bell after a CRLF line", "nprim = 10\r\n\a" + kEndsPhantom + kEndsBeam, "",
       "control byte 0x07 (BEL) in ./in.inp at line 2, column 1"},
      // A byte-order mark is the writer's mark at the start of a file only: inside a line it is an
      // invisible character in a word.
      {"byte-order mark in mid-line", "nprim = 10\n" + kEndsPhantom + "pb: 1 0 ; particle = \xEF\xBB\xBFproton\n",
       "", "byte-order mark (U+FEFF, bytes EF BB BF) in ./in.inp at line 3, column 22"},
      {"byte-order mark starting an include's second line", "\xEF\xBB\xBFnprim = 10\ninclude: beam.inp\n" + kEndsPhantom,
       "\xEF\xBB\xBF\n\xEF\xBB\xBF" + kEndsBeam, "byte-order mark (U+FEFF, bytes EF BB BF) in ./beam.inp at line 2, column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "out");
    std::ofstream(dir / "in.inp", std::ios::binary) << c.deck;
    if (!c.include.empty()) std::ofstream(dir / "beam.inp", std::ios::binary) << c.include;
    const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_NE(all.find("Error: " + c.said), std::string::npos) << all;
    EXPECT_EQ(all.find("Tracking particles"), std::string::npos) << all;
    EXPECT_FALSE(fs::exists(dir / "out" / "score")) << "results were written";
  }
  // Tabs, form feeds (an editor's page break), vertical tabs and CRLF line ends are text, and so is a
  // byte-order mark at the start of the deck and of an include.
  std::ofstream(dir / "in.inp", std::ios::binary)
      << withCrlf("\xEF\xBB\xBFnprim = 10\t\n\f\n" + kEndsPhantom + "\v\ninclude: beam.inp\f\n");
  std::ofstream(dir / "beam.inp", std::ios::binary) << "\xEF\xBB\xBF" + kEndsBeam;
  const brixtest::RunResult ok = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
}

// An empty line ends a two-column activation table: a measured table's note after it is no part of the
// table, and rows after it are not read either, which the run says, naming the lines; the activation is
// that of the table cut there. A bad number inside the rows stays refused, naming its line.
TEST_F(LineEndRun, AnActivationTableEndsAtItsFirstEmptyLine) {
  const std::string deck = "nprim = 100\n" + kEndsPhantom.substr(0, kEndsPhantom.find("score")) +
                           "score = [activation]\n" + kEndsBeam +
                           "activation: isotopes = [O15] ; userCSPolicy = only ; userCSPath = cs\n";
  std::ofstream(dir / "in.inp", std::ios::binary) << deck;
  fs::create_directories(dir / "cs");
  const auto runTable = [&](const std::string& table, std::vector<float>& map) {
    fs::remove_all(dir / "out");
    std::ofstream(dir / "cs" / "cs_O_O15.txt", std::ios::binary) << table;
    const brixtest::RunResult r =
        run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out", "-numThreads", "1", "-rseed", "4321"});
    map = brixtest::readMetaImage((dir / "out" / "score" / "Phantom.Activation_O15.mhd").string()).values;
    return r;
  };
  std::vector<float> cut, split, noted;
  ASSERT_EQ(runTable("20 10\n50 60\n", cut).status, 0);
  const brixtest::RunResult r = runTable("20 10\n50 60\n\n100 40\n200 30\n", split);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(cut.empty());
  EXPECT_EQ(split, cut);
  EXPECT_NE((r.out + r.err).find("Warning: activation cross-section table cs/cs_O_O15.txt: line 3 holds no row "
                                 "(it is empty or lacks two numbers) and ends the table, so line 4, which reads as "
                                 "a row, and the lines after it are not read: the table ends at 50 MeV"),
            std::string::npos)
      << r.out << r.err;
  const brixtest::RunResult note = runTable("20 10\n50 60\n\n# source: measured 2019, 4 rows of 2018 left out\n", noted);
  ASSERT_EQ(note.status, 0) << note.out << note.err;
  EXPECT_EQ(noted, cut);
  EXPECT_EQ((note.out + note.err).find("Warning: activation"), std::string::npos) << note.out << note.err;

  const brixtest::RunResult bad = runTable("20 10\n50 x60 3.5\n100 40 2.1\n", noted);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE((bad.out + bad.err)
                .find("Error: activation cross-section table cs/cs_O_O15.txt, line 2 (x60): Encountered non "
                      "numerical value"),
            std::string::npos)
      << bad.out << bad.err;
}

// Messages name lines as an editor numbers them: the fault of each file stands on a known line.
TEST_F(LineEndRun, MessagesCountLinesFromOne) {
  struct Case {
    std::string what;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> env;
    std::string said;
  } cases[] = {
      {"a stopping-power row of three columns on line 4",
       {{"in.inp", "nprim = 10\n" + kEndsPhantom + kEndsBeam},
        {"tables/Water/dEds_Z_1.dat", "# E S\n0.001 176.9\n1 260.8\n10 45.67 3\n100 7.289\n1000 2.211\n"},
        {"tables/Water/mat_prop.dat", "Ipot = 75\nrho = 1\nZoverA = 0.5550841\n"}},
       {{"BRIXSPTABLES", "tables/Water/dEds_Z_1.dat"}},
       "two columns needed: check tables/Water/dEds_Z_1.dat at line 4"},
      {"the same row, CRLF",
       {{"in.inp", "nprim = 10\n" + kEndsPhantom + kEndsBeam},
        {"tables/Water/dEds_Z_1.dat", withCrlf("# E S\n0.001 176.9\n1 260.8\n10 45.67 3\n100 7.289\n1000 2.211\n")},
        {"tables/Water/mat_prop.dat", "Ipot = 75\nrho = 1\nZoverA = 0.5550841\n"}},
       {{"BRIXSPTABLES", "tables/Water/dEds_Z_1.dat"}},
       "two columns needed: check tables/Water/dEds_Z_1.dat at line 4"},
      {"a machine row with a word on line 3",
       {{"in.inp", "nprim = 10\nlBeamlinePhaseSpace = true\n" + kEndsPhantom + kEndsBeam},
        {"inp/PHASESPACE/phasespace.txt",
         withCrlf("machineFile = machine.txt\ncolumns = [Eidx, Eu, E, BP, FWHMiso]\n"
                  "units = [#, MeV/u, MeV, mm, mm]\ncomments = [#]\nstub = line\n")},
        {"inp/PHASESPACE/machine.txt", withCrlf("# Eidx Eu E BP FWHM\n1 100 100 77.2 12\n2 150 150 x 8.5\n")}},
       {},
       "line 3 of inp/PHASESPACE/machine.txt: 2 150 150 x 8.5\n(column 4, BP = \"x\" is not a number)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "out");
    fs::remove_all(dir / "tables");
    fs::remove_all(dir / "inp");
    for (const auto& [name, text] : c.files) {
      fs::create_directories((dir / name).parent_path());
      std::ofstream(dir / name, std::ios::binary) << text;
    }
    for (const auto& [k, v] : c.env) env[k] = v;
    const brixtest::RunResult r = run({"-f", "in.inp", "-V0", "-noplugin", "-o", "out"});
    for (const auto& [k, v] : c.env) env.erase(k);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_NE(all.find(c.said), std::string::npos) << all;
  }
}

}  // namespace
