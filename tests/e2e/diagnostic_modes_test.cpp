// The diagnostic one-shot modes run as a user runs them: the thread-performance scan and the error finder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"

namespace {

using brixtest::ProgramRunTest;
using brixtest::RunResult;

class DiagnosticModesTest : public ProgramRunTest {};

}  // namespace

TEST_F(DiagnosticModesTest, ThreadScanReportsRatesStoresTheChoiceAndEnds) {
  // A small benchmark batch; the user accepts the suggestion and then hits return.
  const RunResult r = run({"-performance", "-benchmark", "50", "-V0"}, "\n\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Running on 1 thread\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Running on 2 threads\n"), std::string::npos);
  EXPECT_NE(r.out.find("Average tracking rate  "), std::string::npos);
  const std::size_t report = r.out.find("Pthread performance scaling report:");
  ASSERT_NE(report, std::string::npos);
  EXPECT_NE(r.out.find("       1   :   ", report), std::string::npos);
  const std::string key = "maximum performance on this system is achieved for numThreads = ";
  const std::size_t at = r.out.find(key);
  ASSERT_NE(at, std::string::npos);
  const int suggested = std::stoi(r.out.substr(at + key.size()));
  const std::string rc = brixtest::slurp(dir / ".brixrc");
  EXPECT_NE(rc.find("export BRIX_MAX_THREADS=" + std::to_string(suggested) + "\n"), std::string::npos) << rc;
  EXPECT_NE(rc.find("export BRIX_FORCE_RESOURCE_SCAN=0\n"), std::string::npos) << rc;
}

TEST_F(DiagnosticModesTest, ErrorFinderNarrowsAPlantedFaultToItsPrimary) {
  write("brix.inp",
        "nprim = 250\npbE = 100\npbXsec = gauss\npbFWHM = 1\nrandSeedRoot = 7\n"
        "lErrorFinderMode = true\nerrorBatchProbability = 1\n");
  const RunResult first = run({"-V0"});
  EXPECT_EQ(first.status, 1) << "the planted fault stops the run";
  const std::string key = "Seeding an error in primary ";
  const std::size_t at = first.out.find(key);
  ASSERT_NE(at, std::string::npos) << first.out;
  const int planted = std::stoi(first.out.substr(at + key.size()));
  EXPECT_NE(first.out.find("Entering error finder mode sequence:"), std::string::npos);
  EXPECT_NE(first.out.find("checking 0 -> 9\n"), std::string::npos);
  const std::string chunk = "10 " + std::to_string(planted / 10 * 10) + "\n";
  std::string log = brixtest::slurp(dir / "errorFinder.log");
  EXPECT_EQ(log.substr(log.size() - chunk.size()), chunk) << log;
  // The same run again resumes at that chunk one primary at a time and stops at the planted one.
  const RunResult second = run({"-V0"});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.out.find("previous step: " + chunk.substr(0, chunk.size() - 1)), std::string::npos) << second.out;
  log = brixtest::slurp(dir / "errorFinder.log");
  const std::string last = "\n1 " + std::to_string(planted) + "\n";
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
  EXPECT_NE((second.out + second.err).find("has a zero random state and cannot be tracked"), std::string::npos)
      << second.out << second.err;
}

TEST_F(DiagnosticModesTest, ErrorFinderEndsHappilyWithoutAFault) {
  write("brix.inp", "nprim = 30\npbE = 100\npbXsec = gauss\npbFWHM = 1\nlErrorFinderMode = true\n");
  const RunResult r = run({"-V0"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Happy ending: no tracking error found!"), std::string::npos);
  const std::string ended = "10 0\n10 10\n10 20\n# search ended: no tracking error found\n";
  EXPECT_EQ(brixtest::slurp(dir / "errorFinder.log"), ended);
  // The same run again has no failed chunk to resume at: it searches anew, from the first primary.
  const RunResult again = run({"-V0"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("starting a new search for an error"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("continue search"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("checking 0 -> 9\n"), std::string::npos) << again.out;
  EXPECT_EQ(brixtest::slurp(dir / "errorFinder.log"), ended);
}

TEST_F(DiagnosticModesTest, TrackFilesAndNoticeLinesOfATrackedRun) {
  write("brix.inp", "nprim = 3\npbE = 100\npbXsec = gauss\npbFWHM = 1\nrandSeedRoot = 7\nlplotray = true\n"
                    "lWriteEachUID = true\n");
  const RunResult r = run({"-V0"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("tracking now (UID,jpb) 0 0\n"), std::string::npos) << r.out;
  const auto tracks = dir / "out" / "geom" / "geom0" / "tracks";
  const std::string primary = brixtest::slurp(tracks / "primary.txt");
  const std::string initial = brixtest::slurp(tracks / "initialPoint.txt");
  const std::string final = brixtest::slurp(tracks / "finalPoint.txt");
  ASSERT_FALSE(primary.empty());
  // Three primaries: three tracks, each closed by an empty line; every particle has a start point.
  std::size_t blank = 0;
  for (std::size_t at = primary.find("\n\n"); at != std::string::npos; at = primary.find("\n\n", at + 1)) ++blank;
  EXPECT_EQ(blank, 3u);
  EXPECT_EQ(initial.substr(0, initial.find('\n')), primary.substr(0, primary.find('\n')));
  EXPECT_FALSE(final.empty());
  float x = 0, y = 0, z = 0;
  EXPECT_EQ(std::sscanf(primary.c_str(), "%f %f %f", &x, &y, &z), 3);
}

TEST_F(DiagnosticModesTest, EveryParticleOfARunOfSeveralBatchesHasItsOwnUid) {
  // Six batches of 10 protons of 150 MeV in water: about one in six has a nuclear interaction, so most
  // batches end on secondaries. The first primary takes UID 0, and no two particles of the run share one,
  // the first primary of a batch and the last secondary of the batch before included.
  write("brix.inp", "nprim = 60\nmaxPrimaryPerBatch = 10\npbE = 150\npbXsec = gauss\npbFWHM = 1\n"
                    "randSeedRoot = 7\nlWriteEachUID = true\n");
  // One thread: the notices are not cut by another thread's progress marks.
  const RunResult r = run({"-V0", "-numThreads", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<long long> uids = brixtest::announcedUids(r.out);
  const std::set<long long> distinct(uids.begin(), uids.end());
  ASSERT_GT(uids.size(), 60u) << "no secondaries: the test shows nothing";
  EXPECT_EQ(distinct.size(), uids.size());
  EXPECT_EQ(*distinct.begin(), 0);
}

TEST_F(DiagnosticModesTest, DiscreteInteractionTestWritesItsTable) {
  write("brix.inp", "nprim = 20\npbE = 100\npbXsec = gauss\npbFWHM = 1\nrandSeedRoot = 7\nlTest_dint = true\n");
  const RunResult r = run({"-V0"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Num of generated events: 20\n"), std::string::npos);
  const std::string table = brixtest::slurp(dir / "out" / "dint_events.txt");
  EXPECT_EQ(table.substr(0, table.find('\n')), "# Projectile: PROTON Ekin = 100 MeV  = 99.2782 MeV/u");
  EXPECT_NE(table.find("# Target at rest: H ["), std::string::npos);
  EXPECT_NE(table.find("#    event         ID Ekin (MeV)        v.x        v.y        v.z p.x (MeV/c)        p.y        p.z \n"),
            std::string::npos)
      << table;
  // Every event conserves the projectile's energy within what its products carry: no row above 100 MeV.
  std::istringstream rows(table);
  std::string line;
  int n = 0;
  while (std::getline(rows, line)) {
    if (line.empty() || line[0] == '#') continue;
    long j = 0;
    int id = 0;
    double T = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%ld %d %lf", &j, &id, &T), 3) << line;
    EXPECT_LE(T, 100.0 + 1e-3) << line;
    EXPECT_GE(j, 0);
    EXPECT_LT(j, 20);
    ++n;
  }
  EXPECT_GE(n, 20);
  // No event: the two header lines alone.
  write("brix.inp", "nprim = 0\npbE = 100\npbXsec = gauss\npbFWHM = 1\nlTest_dint = true\n");
  ASSERT_EQ(run({"-V0"}).status, 0);
  const std::string empty = brixtest::slurp(dir / "out" / "dint_events.txt");
  EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 2) << empty;
}

TEST_F(DiagnosticModesTest, DiscreteInteractionTestTakesTheRunsFirstBeam) {
  // The projectile is the particle and energy of the run's first pencil beam, whether the input names it on
  // a beam line or on a master the skimmer would spread into beams: never the built-in 100 MeV proton.
  struct Case {
    const char* beams;
    const char* header;
    double maxT;  // [MeV] no product carries more than the projectile brought
  };
  const Case cases[] = {
      {"pb: 1 0 ; particle = C12 ; Eu = 290 ; Xsec = gauss ; FWHM = 0.6\n"
       "pb: 2 0 ; particle = proton ; T = 70 ; Xsec = gauss ; FWHM = 0.6\n",
       "# Projectile: CARBON12 Ekin = 3480 MeV  = 290 MeV/u", 3480},
      {"pbmaster: 0 ; particle = C12 ; Eu = 200 ; Xsec = gauss ; FWHM = 0.6\n",
       "# Projectile: CARBON12 Ekin = 2400 MeV  = 200 MeV/u", 2400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beams);
    write("brix.inp", std::string("nprim = 10\nrandSeedRoot = 7\nlTest_dint = true\n") +
                          "region: Phantom ; L = [4,4,4] ; voxels = [1,1,4] ; material = water\n" + c.beams);
    const RunResult r = run({"-V0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string table = brixtest::slurp(dir / "out" / "dint_events.txt");
    EXPECT_EQ(table.rfind(c.header, 0), 0u) << table;
    std::istringstream rows(table);
    std::string line;
    int products = 0;
    while (std::getline(rows, line)) {
      if (line.empty() || line[0] == '#') continue;
      long j = 0;
      int id = 0;
      double T = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%ld %d %lf", &j, &id, &T), 3) << line;
      EXPECT_LE(T, c.maxT + 1e-3) << line;
      ++products;
    }
    EXPECT_GE(products, 10) << table;
  }
}

TEST_F(DiagnosticModesTest, UidTraceFollowsOnlyTheParticlesOfItsWindow) {
  write("brix.inp", "nprim = 3\npbE = 100\npbXsec = gauss\npbFWHM = 1\nrandSeedRoot = 7\n");
  const RunResult quiet = run({"-V0"});
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out.find("new ray="), std::string::npos) << "the default window traces nobody";
  write("brix.inp", "nprim = 3\npbE = 100\npbXsec = gauss\npbFWHM = 1\nrandSeedRoot = 7\n"
                    "trackingDebugMinUID = 1\ntrackingDebugMaxUID = 1\n");
  // One thread: with several, thread 0's progress marks ("#") can land inside the traced lines.
  const RunResult r = run({"-V0", "-numThreads", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t start = r.out.find("new ray=");
  ASSERT_NE(start, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("new ray=", start + 1), std::string::npos) << "one particle in the window";
  std::size_t at = start;
  for (const char* line : {"Initial step: \nstart tracking...\nbegin new step:\nregions for A and B: ", "ray B =",
                           "ray A =", "before take step\n", "region A = ", "after take step\n", "ray B =",
                           "begin region navigation\n", "end   region navigation\n", "nstep = 1\n", "nstep = 2\n",
                           "Bye from UID 1\n"}) {
    at = r.out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line;
  }
  // The beam leaves its field into the room and enters the phantom, each told, frame by frame, between the
  // navigation bounds.
  auto inOrder = [&](std::size_t from, std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
      from = r.out.find(line, from);
      EXPECT_NE(from, std::string::npos) << line;
      if (from == std::string::npos) return from;
    }
    return from;
  };
  const std::size_t out = r.out.find("region: GOING OUT!!!\nold reg stepper FoR: ", start);
  ASSERT_NE(out, std::string::npos);
  const std::size_t outEnd = inOrder(out, {"global FoR: ", "bfr locate region A = Field_0\n", "navigator: stepping out ",
                                           "     i.e.  stepping out Field_0 into Room\n", "global pos/dir wrt regB ",
                                           "new reg stepper FoR: ", "new reg stepper FoR after reset: ",
                                           "end   region navigation\n"});
  ASSERT_NE(outEnd, std::string::npos);
  const std::size_t in = r.out.find("region: entro nuova region!!!!\nold / new ireg: 0 ", out);
  ASSERT_NE(in, std::string::npos);
  const std::size_t inEnd = inOrder(in, {"old reg stepper FoR: ", "global FoR: ", "new reg idx ", "new reg stepper FoR: ",
                                         "new reg stepper FoR after reset: ", "end   region navigation\n"});
  ASSERT_NE(inEnd, std::string::npos);
  // Nothing of another crossing inside either block.
  EXPECT_GT(r.out.find("region: ", out + 1), outEnd);
  EXPECT_GT(r.out.find("region: ", in + 1), inEnd);
  EXPECT_NE(r.out.find("idx in => idx out: 0 INSIDE => 0 INSIDE\n", start), std::string::npos);
}

TEST_F(DiagnosticModesTest, BeamLinePhaseSpaceSwitchReadsTheMachineFileAtSetUp) {
  std::filesystem::create_directories(dir / "inp" / "PHASESPACE");
  write("inp/PHASESPACE/phasespace.txt",
        "machineFile = machine.txt\ncolumns = [Eidx, Eu, E, BP, FWHMiso]\nunits = [#, MeV/u, MeV, mm, mm]\n"
        "stub = line\n");
  write("inp/PHASESPACE/machine.txt", "1 100 100 77.2 12\n2 150 150 157.0 8.5\n");
  write("brix.inp", "nprim = 5\npbE = 100\npbXsec = gauss\npbFWHM = 1\nlBeamlinePhaseSpace = true\n");
  const RunResult r = run({"-V0"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Adding entries to machine:\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PhaseSpaceManager:\n"), std::string::npos);
  // The key acts in part: it says what it does, once, and not that it does nothing.
  const std::string said = "Warning: the key lBeamlinePhaseSpace (line 5 of ./brix.inp) acts in part: it reads the "
                           "beam line's machine energy table from inp/PHASESPACE/phasespace.txt and the machine file "
                           "it names; no particle is drawn from the phase-space files";
  const std::string all = r.out + r.err;
  EXPECT_NE(all.find(said), std::string::npos) << all;
  EXPECT_EQ(all.find(said, all.find(said) + 1), std::string::npos) << all;
  EXPECT_EQ(all.find("lBeamlinePhaseSpace (line 5 of ./brix.inp) is read but not acted on"), std::string::npos);
  // Its errors name it: a parameters file without a stub, then none at all.
  const std::string named = "\tasked for by lBeamlinePhaseSpace = true (line 5 of ./brix.inp), which reads the "
                            "machine energy table from inp/PHASESPACE/phasespace.txt";
  write("inp/PHASESPACE/phasespace.txt", "machineFile = machine.txt\ncolumns = [Eidx, Eu, E, BP, FWHMiso]\n");
  const RunResult noStub = run({"-V0"});
  EXPECT_EQ(noStub.status, 1);
  EXPECT_NE((noStub.out + noStub.err).find("\tError: stub for phasespace files is not defined\n" + named),
            std::string::npos)
      << noStub.out << noStub.err;
  std::filesystem::remove(dir / "inp" / "PHASESPACE" / "phasespace.txt");
  const RunResult missing = run({"-V0"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE((missing.out + missing.err)
                .find("Error: could not open parameters file: inp/PHASESPACE/phasespace.txt\n" + named),
            std::string::npos)
      << missing.out << missing.err;
  // Set to false it asks for nothing and says nothing.
  write("brix.inp", "nprim = 5\npbE = 100\npbXsec = gauss\npbFWHM = 1\nlBeamlinePhaseSpace = false\n");
  const RunResult off = run({"-V0"});
  EXPECT_EQ(off.status, 0) << off.out << off.err;
  EXPECT_EQ((off.out + off.err).find("lBeamlinePhaseSpace"), std::string::npos) << off.out << off.err;
}
