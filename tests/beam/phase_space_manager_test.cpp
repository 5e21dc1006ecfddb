// Beam-line phase-space source: parameters file, machine file, per-energy files and sampling.
#include "beam/phase_space_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "beam/machine.h"
#include "support/regex_literal.h"
#include "support/temp_dir.h"

using brix::machine;
using brix::PhaseSpaceManager;
using brix::phaseSpaceEntry_t;

namespace {

struct PhaseSpaceFixture : ::testing::Test {
  brixtest::TempDir tmp;
  PhaseSpaceManager m;

  PhaseSpaceFixture() {
    machine = brix::Machine();
    m.rootDir = tmp.str() + "/";
  }
  ~PhaseSpaceFixture() override { machine = brix::Machine(); }

  void write(const std::string& name, const std::string& text) { brixtest::writeFile(tmp.file(name), text); }

  // Parameters for a machine file with the given columns and units.
  void parameters(const std::string& columns, const std::string& units, const std::string& more = "") {
    write("phasespace.txt", "machineFile = machine.txt\ncolumns = [" + columns + "]\nunits = [" + units +
                                "]\ncomments = [#]\n" + more + "stub = beam\n");
  }

  // A phase-space file: header and records.
  void phsp(int index, int32_t declared, const std::vector<phaseSpaceEntry_t>& recs, float exitDistance = -30) {
    std::string bytes(20, '\0');
    const float head[4] = {0.97f, exitDistance, 1.5f, 0.25f};
    std::memcpy(bytes.data(), &declared, 4);
    std::memcpy(bytes.data() + 4, head, 16);
    bytes += brixtest::bytesOf(recs.data(), recs.size());
    write("beam_" + std::to_string(index + 1) + ".phsp", bytes);
  }

  std::string init() {
    testing::internal::CaptureStdout();
    m.init(nullptr);
    return testing::internal::GetCapturedStdout();
  }
};

using PhaseSpaceDeathTest = PhaseSpaceFixture;

}  // namespace

TEST_F(PhaseSpaceFixture, ReadsTheMachineFileWithItsUnits) {
  parameters("Eidx, E, extra, Eu, BP, FWHMiso", "#, MeV, #, MeV/u, mm, mm", "numSkipNonEmpty = 1\n");
  write("machine.txt", "this line is skipped\n# a comment\n  1 100 7 100 77.2 12\n\n2 150 7 150 157.0 8.5\n");
  const std::string out = init();
  ASSERT_EQ(machine.size(), 2);
  EXPECT_DOUBLE_EQ(machine.BP[1], 15.7);
  EXPECT_DOUBLE_EQ(machine.FWHMiso[1], 0.85);
  EXPECT_EQ(machine.E[0], 100);
  EXPECT_EQ(machine.Eu[1], 150);
  EXPECT_EQ(m.Eidx, (std::vector<int>{1, 2}));
  EXPECT_EQ(m.E, (std::vector<float>{100, 150}));
  EXPECT_EQ(m.stub, "beam");
  EXPECT_EQ(m.samples.size(), 2u);
  EXPECT_EQ(m.transmission.size(), 2u);
  EXPECT_EQ(m.exitDistance.size(), 2u);
  EXPECT_NE(out.find("0 : machineFile = machine.txt\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Adding entries to machine:\n"), std::string::npos);
  EXPECT_NE(out.find("PhaseSpaceManager:\n\n"), std::string::npos);
}

// Files written on Windows: a parameters file and a machine file with CRLF line ends read as their LF twins
// (the carriage return is no part of the last number of a row nor of a key's value).
TEST_F(PhaseSpaceFixture, CrlfFilesReadAsLf) {
  const std::string machineText = "Eidx E Eu BP FWHMiso\n# a comment\n1 100 100 77.2 12\n\n2 150 150 157.0 8.5\n";
  auto crlf = [](std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    return text;
  };
  parameters("Eidx, E, Eu, BP, FWHMiso", "#, MeV, MeV/u, mm, mm", "numSkipNonEmpty = 1\n");
  write("phasespace.txt", crlf(brixtest::readFile(tmp.file("phasespace.txt"))));
  write("machine.txt", crlf(machineText));
  init();
  ASSERT_EQ(machine.size(), 2);
  EXPECT_DOUBLE_EQ(machine.BP[1], 15.7);
  EXPECT_DOUBLE_EQ(machine.FWHMiso[1], 0.85);
  EXPECT_EQ(m.Eidx, (std::vector<int>{1, 2}));
  EXPECT_EQ(m.stub, "beam");
}

// A machine file that cannot be read as a table stops the run after its report: a source without its energy
// table would go on with no machine row for any beam.
TEST_F(PhaseSpaceDeathTest, MachineFileErrorsEndTheRun) {
  struct Case {
    const char* columns;
    const char* units;
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"Eidx, E, Eu, BP", "#, MeV, MeV/u, cm", "1 100 100 7.7\n", "Error: mandatory parameter not found: FWHMiso\n"},
      {"Eidx, E, Eu, BP, FWHMiso", "#, MeV, MeV/u, cm", "1 100 100 7.7 1\n",
       "number of columns and number of units do not match: \ncolumns = Eidx, E, Eu, BP, FWHMiso\n"
       "units   = #, MeV, MeV/u, cm\n"},
      {"Eidx, E, Eu, BP, FWHMiso", "#, MeV, MeV/u, cm, cm", "1 100 100 7.7 1\n2 150a 150 15.7 0.8\n3 160 160 17 1\n",
       "wrong numeric format in line: \nline 2 of @: 2 150a 150 15.7 0.8\n(column 2, E = \"150a\" is not a number)\n"},
      {"Eidx, E, Eu, BP, FWHMiso", "#, MeV, MeV/u, cm, cm", "1 100 100 7.7 1\n2 150 150 15.7\n",
       "wrong number of columns in line: \nline 2 of @: 2 150 150 15.7\n(4 values for the 5 columns Eidx, E, Eu, "
       "BP, FWHMiso)\n"},
      {"Eidx, E, Eu, BP, FWHMiso", "#, MeV, MeV/u, s, cm", "1 100 100 7.7 1\n",
       "User and internal units are not compatible!\ns <=> cm\nCheck user unit for column no. 4\n"},
      {"Eidx, E, Eu, BP, FWHMiso", "#, MeV, MeV/u, furlong, cm", "1 100 100 7.7 1\n", "User unit not found!\nfurlong\n"},
  };
  for (const Case& c : cases) {
    m = PhaseSpaceManager();
    m.rootDir = tmp.str() + "/";
    parameters(c.columns, c.units);
    write("machine.txt", c.file);
    std::string message = c.message;
    if (const std::size_t at = message.find('@'); at != std::string::npos)
      message.replace(at, 1, tmp.file("machine.txt"));
    EXPECT_EXIT(init(), ::testing::ExitedWithCode(1), brixtest::literal(message)) << c.units;
  }
  // In a run the report names the key that asked for the machine table.
  m = PhaseSpaceManager();
  m.rootDir = tmp.str() + "/";
  m.requestedBy = "lBeamlinePhaseSpace = true (line 4 of ./brix.inp)";
  parameters(cases[3].columns, cases[3].units);
  write("machine.txt", cases[3].file);
  std::string message = cases[3].message;
  message.replace(message.find('@'), 1, tmp.file("machine.txt"));
  EXPECT_EXIT(init(), ::testing::ExitedWithCode(1),
              brixtest::literal(message + "\tasked for by lBeamlinePhaseSpace = true (line 4 of "
                                "./brix.inp), which reads the machine energy table from " + m.rootDir + "phasespace.txt"));
}

// A machine-file row whose values no beam line delivers stops the run naming the file, the line (counted in
// the file, with the skipped, comment and blank lines) and the value in the internal units: energies and
// depths above 0 and rising from row to row (the look-ups take the columns as rising), within the
// stopping-power tables and the depths of such beams; spot widths 0 to 1 m; energy indices whole numbers.
TEST_F(PhaseSpaceDeathTest, MachineFileValuesOutsideTheirRangesEndTheRun) {
  const std::string head = "skipped\n# a comment\n1 100 100 77.2 12\n\n";  // the row under test on line 5
  struct Case {
    const char* row;
    const char* message;
  };
  const Case cases[] = {
      {"2 150 150 nan 8.5", "BP = nan cm is not a finite number"},
      {"2 150 150 -157 8.5", "BP = -15.7 cm lies outside 0 (exclusive) to 10000 cm"},
      {"2 150 150 1e30 8.5", "BP = 1e+29 cm lies outside 0 (exclusive) to 10000 cm"},
      {"2 0 150 157 8.5", "Eu = 0 MeV/u lies outside 0 (exclusive) to 10000 MeV/u"},
      {"2 150 1e30 157 8.5", "E = 1e+30 MeV lies outside"},
      {"2 150 150 157 -1", "FWHMiso = -0.1 cm lies outside 0 to 100 cm"},
      {"2 150 150 157 1e4", "FWHMiso = 1000 cm lies outside 0 to 100 cm"},
      {"2.5 150 150 157 8.5", "Eidx = 2.5 is not a whole number of 0 or more"},
      {"-1 150 150 157 8.5", "Eidx = -1 is not a whole number"},
      {"2 90 150 157 8.5", "Eu = 90 MeV/u does not rise above the row before (100 MeV/u)"},
      {"2 150 100 157 8.5", "E = 100 MeV does not rise above the row before (100 MeV)"},
      {"2 150 150 70 8.5", "BP = 7 cm does not rise above the row before (7.72 cm)"},
  };
  for (const Case& c : cases) {
    m = PhaseSpaceManager();
    m.rootDir = tmp.str() + "/";
    parameters("Eidx, Eu, E, BP, FWHMiso", "#, MeV/u, MeV, mm, mm", "numSkipNonEmpty = 1\n");
    write("machine.txt", head + c.row + "\n");
    EXPECT_EXIT(init(), ::testing::ExitedWithCode(1),
                brixtest::literal("Error in reading machine file for input PhaseSpace\nline 5 of " +
                                  tmp.file("machine.txt") + ": " + c.row + "\n") +
                    ".*" + brixtest::literal(c.message))
        << c.row;
  }
  // The edges run.
  m = PhaseSpaceManager();
  m.rootDir = tmp.str() + "/";
  parameters("Eidx, Eu, E, BP, FWHMiso", "#, MeV/u, MeV, mm, mm");
  write("machine.txt", "0 10000 3e6 1e5 0\n");
  init();
  EXPECT_EQ(machine.size(), 1);
}

// The machine file the parameters file names must be a readable file: a folder or a missing file stops the
// run naming the key, its line in the parameters file and the path.
TEST_F(PhaseSpaceDeathTest, MachineFileThatIsNoFileEndsTheRun) {
  parameters("Eidx, E, Eu, BP, FWHMiso", "#, MeV, MeV/u, cm, cm");
  EXPECT_EXIT(init(), ::testing::ExitedWithCode(1),
              brixtest::literal("Error: machineFile = machine.txt (line 1 of " + tmp.file("phasespace.txt") +
                                ") names " + tmp.file("machine.txt") + ", which does not exist"));
  std::filesystem::create_directory(tmp.file("machine.txt"));
  EXPECT_EXIT(init(), ::testing::ExitedWithCode(1),
              brixtest::literal("names " + tmp.file("machine.txt") + ", which is a folder"));
}

TEST_F(PhaseSpaceDeathTest, MissingParametersOrStubEndTheRun) {
  EXPECT_EXIT(m.init(nullptr), ::testing::ExitedWithCode(1),
              brixtest::literal("\tError: could not open parameters file: " + tmp.file("phasespace.txt")));
  write("phasespace.txt", "machineFile = machine.txt\ncolumns = [Eidx, Eu, E, BP, FWHMiso]\nunits = [#, MeV/u, MeV, cm, cm]\n");
  write("machine.txt", "1 100 100 7.7 1\n");
  EXPECT_EXIT(m.init(nullptr), ::testing::ExitedWithCode(1), "\tError: stub for phasespace files is not defined");
}

TEST_F(PhaseSpaceFixture, LoadsAnEnergyOnceAndSamplesItsRecords) {
  parameters("Eidx, Eu, E, BP, FWHMiso", "#, MeV/u, MeV, cm, cm");
  write("machine.txt", "1 100 100 7.7 1\n2 150 150 15.7 0.9\n3 200 200 25.9 0.8\n");
  init();
  std::vector<phaseSpaceEntry_t> recs;
  for (int k = 0; k < 10; ++k) recs.push_back({0.1f * k, -0.1f * k, 140.0f + k, 0.01f, 0.0f});
  recs[5] = {0, 0, 150, 0.5f, 0.5f};  // 45 degrees off axis: beyond 25 degrees, discarded
  phsp(1, 10, recs);
  brix::Ray r = brix::blankRay();
  testing::internal::CaptureStdout();
  m.sample(r, 1, 0.9999);  // loads on demand
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Loading phasespace for E-index = 2 => E = 150\nfile: " + tmp.file("beam_2.phsp") +
                     "\nNum of samples: 10\nPrimary transmission ratio: 0.97\n"
                     "Exit point distance from IsoCenter : -30 cm\n"
                     "Radial profile coefficients a,b : 1.5 MeV/cm, 0.25 MeV/cm^2\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(r.T, 149.0) << "u = 0.9999 of 10 records picks the last";
  EXPECT_FLOAT_EQ(r.x.x, 0.9f);
  EXPECT_FLOAT_EQ(r.x.y, -0.9f);
  EXPECT_EQ(r.x.z, 30.0f) << "the exit distance's magnitude";
  EXPECT_NEAR(r.v.z, std::sqrt(1 - 0.01 * 0.01), 1e-6);
  EXPECT_NEAR(r.v.x * r.v.x + r.v.y * r.v.y + r.v.z * r.v.z, 1.0, 1e-6);
  m.sample(r, 1, 0.0);
  EXPECT_EQ(r.T, 140.0);
  m.sample(r, 1, 0.5);  // k = trunc(10 * 0.5 + 0.5) = 5
  EXPECT_FLOAT_EQ(r.v.z, std::sqrt(0.5f));
  EXPECT_EQ(r.T, brix::kRayFinishedT);
  EXPECT_FLOAT_EQ(m.transmission[1], 0.97f);
  // An energy whose file holds no record gives nothing to start.
  phsp(2, 0, {});
  testing::internal::CaptureStdout();
  r.T = 100;
  m.sample(r, 2, 0.3);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.T, brix::kRayFinishedT);
  EXPECT_EQ(m.idxForEnergy(150.01f), 1);
  EXPECT_EQ(m.idxForEnergy(150.03f), -1);
  EXPECT_EQ(m.idxForEnergy(100.0f), 0);
}

TEST_F(PhaseSpaceDeathTest, RecordCountIsCheckedAgainstTheFileSizeBeforeAnythingIsAllocated) {
  parameters("Eidx, Eu, E, BP, FWHMiso", "#, MeV/u, MeV, cm, cm");
  write("machine.txt", "1 100 100 7.7 1\n");
  init();
  const std::vector<phaseSpaceEntry_t> two = {{0, 0, 100, 0, 0}, {0, 0, 101, 0, 0}};
  struct Case {
    int32_t declared;
    const char* why;
  };
  const Case cases[] = {
      {2000000000, "the header declares 2000000000 records (40000000020 bytes) but the file holds 60 bytes"},
      {3, "the header declares 3 records (80 bytes) but the file holds 60 bytes"},
      {-5, "the header declares -5 records (20 bytes) but the file holds 60 bytes"},
  };
  for (const Case& c : cases) {
    phsp(0, c.declared, two);
    EXPECT_EXIT(m.loadPhaseSpace(0), ::testing::ExitedWithCode(1),
                brixtest::literal("Error in loading phasespace file" + tmp.file("beam_1.phsp") + "\n" + c.why));
  }
  write("beam_1.phsp", "short");
  EXPECT_EXIT(m.loadPhaseSpace(0), ::testing::ExitedWithCode(1), "shorter than its 20-byte header");
  EXPECT_EXIT(m.loadPhaseSpace(1), ::testing::ExitedWithCode(1), "the machine table has 1 energies");
  std::filesystem::remove(tmp.file("beam_1.phsp"));
  EXPECT_EXIT(m.loadPhaseSpace(0), ::testing::ExitedWithCode(1),
              brixtest::literal("Error in loading phasespace file" + tmp.file("beam_1.phsp")));
}
