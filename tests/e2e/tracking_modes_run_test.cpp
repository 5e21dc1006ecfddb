// The diagnostic tracking modes in whole runs with few primaries, each file they write read back: the
// phantom-exit dump (on the CPU engine, and against the GPU engine on PoCL), the replay of a logged
// primary, the straight-line debug mode, the scattering test of a negative mcsMode, and a dumped primary
// list read back (and refused when corrupted).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

// One line of the phantom-exit dump.
struct ExitLine {
  int pdg = 0;
  double x[3] = {0, 0, 0}, v[3] = {0, 0, 0}, T = 0;
};

std::vector<ExitLine> readExitLines(const fs::path& file) {
  std::vector<ExitLine> lines;
  std::ifstream in(file);
  for (std::string l; std::getline(in, l);) {
    std::istringstream s(l);
    ExitLine e;
    s >> e.pdg >> e.x[0] >> e.x[1] >> e.x[2] >> e.v[0] >> e.v[1] >> e.v[2] >> e.T;
    EXPECT_TRUE(s && (s >> std::ws).eof()) << "malformed line: " << l;
    lines.push_back(e);
  }
  return lines;
}

// 100 MeV protons (sigma 2 mm) into a water box 6 x 6 x 2 cm whose front face is at z = 0: every proton
// that no nuclear event removes leaves it through the back face (z = 2), with the energy its range left.
const char* kExitDeck =
    "randSeedRoot = 20261215\n"
    "region: Phantom ; L = [6,6,2] ; pivot = [0.5,0.5,0] ; voxels = [30,30,10] ; material = water ; score = [Edep]\n"
    "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.471\n";

class TrackingModesRun : public ProgramRunTest {
 protected:
  RunResult runCpu(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-f", "brix.inp", "-V0", "-noplugin", "-nogpu"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
};

}  // namespace

// Residual energy after 2 cm of water: the CSDA range of 100 MeV protons is 7.718 g/cm2 (PSTAR); the
// 5.718 g/cm2 left is the range of 84.6 MeV protons (PSTAR, 80 and 90 MeV: 5.184 and 6.398 g/cm2, with
// R ~ E^1.77 between). The mean over 200 primaries is known to 0.1 MeV (straggling spreads single protons by
// ~1 MeV); 0.6 MeV (4 % of the 15.4 MeV lost) leaves room for the tables' interpolation, the path lengthened
// by scattering and the protons that lost energy in nuclear elastic events.
TEST_F(TrackingModesRun, PhantomExitDumpWritesEveryProtonLeavingThePhantom) {
  write("brix.inp", std::string("nprim = 200\nlDumpOnPhantomExit = t\n") + kExitDeck);
  const RunResult r = runCpu();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<ExitLine> lines = readExitLines(dir / "out" / "dumpOnPhantomExit.txt");
  int protons = 0;
  double sumT = 0;
  std::vector<double> vz;
  for (const ExitLine& e : lines) {
    const double r2 = e.x[0] * e.x[0] + e.x[1] * e.x[1];
    EXPECT_TRUE(std::fabs(e.x[0]) <= 3.0001 && std::fabs(e.x[1]) <= 3.0001 && e.x[2] >= -1e-4 && e.x[2] <= 2.0001)
        << "a point on the phantom's surface";
    EXPECT_NEAR(e.v[0] * e.v[0] + e.v[1] * e.v[1] + e.v[2] * e.v[2], 1.0, 1e-4);
    if (e.pdg != 2212 || e.T < 50) continue;  // secondary protons of nuclear events
    ++protons;
    sumT += e.T;
    EXPECT_NEAR(e.x[2], 2.0, 1e-4) << "primaries leave through the back face";
    EXPECT_LT(r2, 1.5 * 1.5);
    vz.push_back(e.v[2]);
  }
  // About 2 % of 100 MeV protons undergo a nonelastic event in 2 cm of water (ICRU 63): at least 190 of
  // 200 primaries leave as fast protons.
  EXPECT_GE(protons, 190);
  EXPECT_LE(protons, 200);
  EXPECT_NEAR(sumT / protons, 84.6, 0.6);
  // Multiple scattering over 2 cm of water spreads the directions by ~15 mrad (Highland): the median
  // proton leaves within 0.05 rad of the axis (nuclear elastic events deflect a few much further).
  std::nth_element(vz.begin(), vz.begin() + long(vz.size() / 2), vz.end());
  EXPECT_GT(vz[vz.size() / 2], std::cos(0.05));
  // A second run appends to the file.
  ASSERT_EQ(runCpu().status, 0);
  EXPECT_EQ(readExitLines(dir / "out" / "dumpOnPhantomExit.txt").size(), 2 * lines.size());
}

// The two engines on the same deck and seed, with the transport made deterministic (no scattering, no
// straggling, no nuclear events): the same primaries leave along the same straight lines with the same
// energy loss, so the two dumps hold the same records, line for line once sorted.
TEST_F(TrackingModesRun, PhantomExitDumpsOfTheCpuAndGpuEnginesAgree) {
  write("brix.inp", std::string("nprim = 100\nlDumpOnPhantomExit = t\nlTracking_mcs = f\nlTracking_fluc = f\n"
                                "lTracking_nuc = f\n") +
                        kExitDeck);
  env["BGE_CL_DEVICE_TYPE"] = "all";
  const RunResult cpu = run({"-f", "brix.inp", "-o", "cpu", "-V0", "-noplugin", "-nogpu"});
  ASSERT_EQ(cpu.status, 0) << cpu.out << cpu.err;
  env["BRIX_GPU_AVAILABLE"] = "1";
  const RunResult gpu = run({"-f", "brix.inp", "-o", "gpu", "-V0", "-noplugin", "-gpuonly"});
  ASSERT_EQ(gpu.status, 0) << gpu.out << gpu.err;
  std::vector<ExitLine> a = readExitLines(dir / "cpu" / "dumpOnPhantomExit.txt");
  std::vector<ExitLine> b = readExitLines(dir / "gpu" / "dumpOnPhantomExit.txt");
  ASSERT_EQ(a.size(), 100u);
  ASSERT_EQ(b.size(), a.size());
  auto byPlace = [](const ExitLine& p, const ExitLine& q) {
    return std::make_pair(p.x[0], p.x[1]) < std::make_pair(q.x[0], q.x[1]);
  };
  std::sort(a.begin(), a.end(), byPlace);
  std::sort(b.begin(), b.end(), byPlace);
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b[i].pdg, a[i].pdg);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(b[i].x[k], a[i].x[k], 1e-4);
      EXPECT_NEAR(b[i].v[k], a[i].v[k], 1e-5);
    }
    // Single-precision stepping on either side: 1 keV of 85 MeV.
    EXPECT_NEAR(b[i].T, a[i].T, 1e-3);
  }
}

// Every process on: the engines draw differently, so the dumps agree as samples. Of 400 primaries the
// same share leaves as fast protons (2 % are lost to nonelastic events: the counts differ by a few), with
// the same mean energy within 0.2 MeV (the spread of one proton's exit energy is ~1 MeV: the means of 400
// are known to 0.05 MeV each).
TEST_F(TrackingModesRun, PhantomExitDumpsOfBothEnginesAgreeWithEveryProcessOn) {
  write("brix.inp", std::string("nprim = 400\nlDumpOnPhantomExit = t\n") + kExitDeck);
  env["BGE_CL_DEVICE_TYPE"] = "all";
  ASSERT_EQ(run({"-f", "brix.inp", "-o", "cpu", "-V0", "-noplugin", "-nogpu"}).status, 0);
  env["BRIX_GPU_AVAILABLE"] = "1";
  ASSERT_EQ(run({"-f", "brix.inp", "-o", "gpu", "-V0", "-noplugin", "-gpuonly"}).status, 0);
  double mean[2] = {0, 0};
  int count[2] = {0, 0};
  for (int e = 0; e < 2; ++e) {
    for (const ExitLine& l : readExitLines(dir / (e ? "gpu" : "cpu") / "dumpOnPhantomExit.txt")) {
      if (l.pdg != 2212 || l.T < 50) continue;
      mean[e] += l.T;
      ++count[e];
    }
    ASSERT_GE(count[e], 380) << (e ? "gpu" : "cpu");
    mean[e] /= count[e];
  }
  EXPECT_NEAR(count[1], count[0], 12);
  EXPECT_NEAR(mean[1], mean[0], 0.2);
}

// A logged primary tracked alone takes the same track as in the run that logged it: with one thread and
// no nuclear events each primary writes one exit line, in list order, so the replay of UID 1 appends
// the second line of the logging run again.
TEST_F(TrackingModesRun, ReplayTracksTheLoggedPrimaryAloneAndEnds) {
  const std::string deck = std::string("lDumpOnPhantomExit = t\nlTracking_nuc = f\n") + kExitDeck;
  write("brix.inp", "nprim = 3\nlWritePrimaryRasterBin = t\n" + deck);
  ASSERT_EQ(runCpu({"-numThreads", "1"}).status, 0);
  const std::vector<ExitLine> logged = readExitLines(dir / "out" / "dumpOnPhantomExit.txt");
  ASSERT_EQ(logged.size(), 3u);
  fs::copy_file(dir / "out" / "primary.bin", dir / "primary.bin");
  write("brix.inp", "nprim = 3\nreplayUIDFromPrimaryLog = 1\n" + deck);
  const RunResult r = runCpu({"-numThreads", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Tracking primary with UID 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exit to system\n"), std::string::npos);
  const std::vector<ExitLine> after = readExitLines(dir / "out" / "dumpOnPhantomExit.txt");
  ASSERT_EQ(after.size(), 4u) << "one primary tracked";
  EXPECT_EQ(after[3].T, logged[1].T);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(after[3].x[k], logged[1].x[k]);
  // A UID the log does not hold.
  write("brix.inp", "nprim = 3\nreplayUIDFromPrimaryLog = 99\n" + deck);
  const RunResult missing = runCpu();
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE((missing.out + missing.err).find("UID 99 not found in primary.bin"), std::string::npos) << missing.err;
  EXPECT_EQ(readExitLines(dir / "out" / "dumpOnPhantomExit.txt").size(), 4u) << "nothing tracked";
}

TEST_F(TrackingModesRun, StraightLineDebugModeRunsInPlaceOfTracking) {
  write("brix.inp", std::string("nprim = 20\ntrackingDebugMode = 2\n") + kExitDeck);
  const RunResult r = runCpu();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\t\t Tracking PBs in debug mode!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t\t 2) score Dose in each voxel using 1-based PBindex\n"), std::string::npos);
  EXPECT_EQ(r.out.find("not available in this build"), std::string::npos);
  // Nothing was transported: the phantom's energy-deposit map is empty.
  const MetaImage m = readMetaImage((dir / "out" / "score" / "Phantom.Edep.mhd").string());
  ASSERT_TRUE(m.ok) << m.error;
  double sum = 0;
  for (int k = 0; k < m.dims[2]; ++k)
    for (int j = 0; j < m.dims[1]; ++j)
      for (int i = 0; i < m.dims[0]; ++i) sum += m.at(i, j, k);
  EXPECT_EQ(sum, 0.0);
}

// mcsMode -1000: Highland's Gaussian (model 0) for 100 MeV protons over one voxel depth of the legacy
// phantom grid (nz = 400 over 10 cm: 0.025 cm) of water. The projected angles of 4000 trials have the
// Highland width the test prints within 5 % (the standard error of an rms from 4000 draws is 1.1 %), and
// mean zero.
TEST_F(TrackingModesRun, ScatteringTestWritesItsTableAndEnds) {
  write("brix.inp", std::string("nprim = 4000\nmcsMode = -1000\n") + kExitDeck);
  const RunResult r = runCpu();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("MCS test mode"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("projectile: PROTON\n"), std::string::npos);
  EXPECT_NE(r.out.find("step dz: 0.025 cm\n"), std::string::npos);
  EXPECT_NE(r.out.find("mode: 0 => "), std::string::npos);
  const std::string key = "Highland theta0: ";
  const std::size_t at = r.out.find(key);
  ASSERT_NE(at, std::string::npos);
  const double theta0 = std::stod(r.out.substr(at + key.size()));
  // Highland (Lynch-Dahl form) for 100 MeV protons, pv = 190.4 MeV, over x/X0 = 0.025/36.08:
  // 13.6/190.4 * sqrt(x/X0) * (1 + 0.038 ln(x/X0)) = 1.36 mrad.
  EXPECT_NEAR(theta0, 1.36e-3, 0.02e-3);
  std::ifstream in(dir / "mcs.txt");
  int n = 0;
  double s2 = 0, s1 = 0;
  for (std::string l; std::getline(in, l);) {
    std::istringstream s(l);
    double x, y, z, vx, vy, vz, T, dz;
    ASSERT_TRUE(s >> x >> y >> z >> vx >> vy >> vz >> T >> dz) << l;
    EXPECT_EQ(T, 100.0);
    EXPECT_EQ(dz, 0.025);
    s1 += vx;
    s2 += vx * vx;
    ++n;
  }
  ASSERT_EQ(n, 4000);
  EXPECT_NEAR(std::sqrt(s2 / n), theta0, 0.05 * theta0);
  EXPECT_NEAR(s1 / n, 0.0, 4 * theta0 / std::sqrt(double(n)));
  EXPECT_FALSE(fs::exists(dir / "out" / "score" / "Phantom.Edep.mhd")) << "the test ends the run";
}

// The same primaries tracked twice: once as generated (and dumped), once read back from the dump. On one
// thread the two runs score the same energy deposit, voxel for voxel.
TEST_F(TrackingModesRun, AnUndumpedPrimaryListTracksLikeTheDumpedOne) {
  write("brix.inp", std::string("nprim = 30\nlDumpPrimaryList = t\n") + kExitDeck);
  const RunResult dumped = run({"-f", "brix.inp", "-o", "a", "-V0", "-noplugin", "-nogpu", "-numThreads", "1"});
  ASSERT_EQ(dumped.status, 0) << dumped.out << dumped.err;
  ASSERT_EQ(fs::file_size(dir / "dumpRayCPU.bin"), 30u * 192u);
  write("brix.inp", std::string("nprim = 30\nlUndumpPrimaryList = t\n") + kExitDeck);
  const RunResult undumped = run({"-f", "brix.inp", "-o", "b", "-noplugin", "-nogpu", "-numThreads", "1"});
  ASSERT_EQ(undumped.status, 0) << undumped.out << undumped.err;
  EXPECT_NE(undumped.out.find("30 rays have been undumped back into the primary list\n"), std::string::npos)
      << undumped.out;
  EXPECT_EQ(slurp(dir / "a" / "score" / "Phantom.Edep.raw"), slurp(dir / "b" / "score" / "Phantom.Edep.raw"));
}

// Primaries read back from a dump bring their UIDs: the secondaries made in the run take UIDs after theirs.
TEST_F(TrackingModesRun, SecondariesOfAnUndumpedListTakeUidsOfTheirOwn) {
  const std::string deck =
      "nprim = 60\nrandSeedRoot = 7\n"
      "region: Phantom ; L = [6,6,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,20] ; material = water ; "
      "score = [Edep]\npb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.471\n";
  write("brix.inp", "lDumpPrimaryList = t\n" + deck);
  ASSERT_EQ(run({"-f", "brix.inp", "-o", "a", "-V0", "-noplugin", "-nogpu", "-numThreads", "1"}).status, 0);
  write("brix.inp", "lUndumpPrimaryList = t\nlWriteEachUID = t\n" + deck);
  // One thread: the notices are not cut by another thread's progress marks.
  const RunResult r = run({"-f", "brix.inp", "-o", "b", "-V0", "-noplugin", "-nogpu", "-numThreads", "1"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<long long> uids;
  std::istringstream lines(r.out);
  const std::string head = "tracking now (UID,jpb) ";
  for (std::string l; std::getline(lines, l);)
    if (const std::size_t at = l.find(head); at != std::string::npos) uids.push_back(std::stoll(l.substr(at + head.size())));
  ASSERT_GT(uids.size(), 60u) << "no secondaries: the test shows nothing";
  std::sort(uids.begin(), uids.end());
  EXPECT_EQ(std::adjacent_find(uids.begin(), uids.end()), uids.end()) << "a UID tracked twice";
  EXPECT_EQ(uids.front(), 0);
}

// Corrupted dumps: each refused naming the file, the record and the field, status 1, nothing tracked.
TEST_F(TrackingModesRun, ACorruptedDumpIsRefusedBeforeAnythingIsTracked) {
  write("brix.inp", std::string("nprim = 5\nlDumpPrimaryList = t\n") + kExitDeck);
  ASSERT_EQ(runCpu().status, 0);
  const std::string good = slurp(dir / "dumpRayCPU.bin");
  ASSERT_EQ(good.size(), 5u * 192u);
  const struct {
    const char* what;
    std::size_t offset;  // within record 3
    std::string bytes;
    const char* field;
  } cases[] = {
      {"region index", 118, std::string("\x2c\x01", 2), "region index 300 is not a region of this run"},
      {"particle code", 128, std::string("\xc8", 1), "particle code 200 is not in the particle table"},
      {"set-up index", 116, std::string("\x07\x00", 2), "geometry set-up index 7"},
      {"pencil-beam index", 112, std::string("\x05\x00\x00\x00", 4), "pencil-beam index 5"},
      {"energy", 72, std::string("\x00\x00\x00\x00\x00\x00\xf8\x7f", 8), "energy T is not a finite number"},
      {"direction", 96, std::string("\x00\x00\x80\x7f", 4), "direction ("},
      {"weight -3", 108, std::string("\x00\x00\x40\xc0", 4), "weight -3 is not above 0"},
      {"weight 1e38", 108, std::string("\x99\x76\x96\x7e", 4), "weight 1e+38 is above the 1 that the generator gives"},
      {"energy 1e9 MeV", 72, std::string("\x00\x00\x00\x00\x65\xcd\xcd\x41", 8),
       "energy T = 1e+09 MeV lies above the stopping-power tables of particle"},
      {"direction 0", 92, std::string(12, '\0'), "direction (0 0 0) is not of unit length"},
      // Fields the tracking takes as they are: a particle without tables in the run's materials, or none,
      // and the random state 0 (a fixed point of the generator).
      {"no particle", 128, std::string("\x00", 1), "particle code 0 (NOPARTICLE) is not a particle this run transports"},
      {"electron", 128, std::string("\x04", 1), "particle code 4 (ELECTRON) is not a particle this run transports"},
      {"boron 11", 128, std::string("\x16", 1), "particle code 22 (BORON11) is not a particle this run transports"},
      {"random state 0", 64, std::string(8, '\0'), "random state is 0"},
  };
  write("brix.inp", std::string("nprim = 5\nlUndumpPrimaryList = t\n") + kExitDeck);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad.replace(3 * 192 + c.offset, c.bytes.size(), c.bytes);
    write("dumpRayCPU.bin", bad);
    fs::remove_all(dir / "out");
    const RunResult r = runCpu();
    EXPECT_EQ(r.status, 1);
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find("dump file dumpRayCPU.bin, record 3 (counted from 0, of 5): " + std::string(c.field)),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("% tracked"), std::string::npos) << all;
    EXPECT_FALSE(fs::exists(dir / "out" / "score" / "Phantom.Edep.mhd"));
  }
  // Random bytes, and a dump cut inside a record.
  std::string noise(1000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  write("dumpRayCPU.bin", noise);
  RunResult r = runCpu();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("holds 1000 bytes, not a whole number of 192-byte records"), std::string::npos);
  write("dumpRayCPU.bin", noise.substr(0, 960));
  r = runCpu();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("dump file dumpRayCPU.bin, record 0"), std::string::npos) << r.out << r.err;
  // An empty dump holds nothing to track: refused, not a run that ends well having tracked nothing.
  write("dumpRayCPU.bin", "");
  r = runCpu();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("dump file dumpRayCPU.bin holds no record"), std::string::npos) << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir / "out" / "score" / "Phantom.Edep.mhd"));
}

}  // namespace brixtest

namespace brixtest {
namespace {

// A dumped or logged record's energy replaced by a double, little-endian as the files hold it.
std::string withEnergy(std::string records, std::size_t record, double T) {
  char bytes[sizeof T];
  std::memcpy(bytes, &T, sizeof T);
  records.replace(record * 192 + 72, sizeof T, bytes, sizeof T);
  return records;
}

// Energies a primary cannot start with: refused naming the file, the record and the value, in a dump read
// back and in the log the replay of one primary reads; status 1, nothing tracked.
TEST_F(TrackingModesRun, EnergiesOutsideTheTablesInADumpOrALogAreRefusedWithTheirValue) {
  write("brix.inp", std::string("nprim = 5\nlDumpPrimaryList = t\nlWritePrimaryRasterBin = t\n") + kExitDeck);
  ASSERT_EQ(runCpu({"-numThreads", "1"}).status, 0);
  const std::string dump = slurp(dir / "dumpRayCPU.bin"), log = slurp(dir / "out" / "primary.bin");
  ASSERT_EQ(dump.size(), 5u * 192u);
  ASSERT_EQ(log.size(), 5u * 192u);
  const struct {
    double T;
    const char* text;
  } cases[] = {
      {-1, "energy T = -1 MeV is not above 0"},
      {0, "energy T = 0 MeV is not above 0"},
      {1e-300, "energy T = 1e-300 MeV lies below the stopping-power tables of particle PROTON, which start at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write("dumpRayCPU.bin", withEnergy(dump, 3, c.T));
    write("brix.inp", std::string("nprim = 5\nlUndumpPrimaryList = t\n") + kExitDeck);
    fs::remove_all(dir / "out");
    RunResult r = runCpu();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.out + r.err).find(std::string("dump file dumpRayCPU.bin, record 3 (counted from 0, of 5): ") + c.text),
              std::string::npos)
        << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "score" / "Phantom.Edep.mhd"));
    // The log holds the primaries with UIDs 0 to 4 in list order: record 3 is UID 3.
    write("primary.bin", withEnergy(log, 3, c.T));
    write("brix.inp", std::string("nprim = 5\nreplayUIDFromPrimaryLog = 3\n") + kExitDeck);
    r = runCpu();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.out + r.err).find(std::string("primary log primary.bin, record 3 (counted from 0): ") + c.text),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("Tracking primary with UID 3"), std::string::npos) << r.out;
  }
}

// A dump holds the last batch of the run that wrote it, and a run tracks it in place of each of its batches.
// A dump of another plan (one beam of the three), or of a run whose batches differ (its last batch is not its
// first), is refused before anything is tracked; batches that all plan what the dump holds replay it, and
// the run says once that it tracks the same primaries in each. Three threads.
TEST_F(TrackingModesRun, ADumpOfAnotherPlanOrAnotherBatchIsRefused) {
  const std::string slab =
      "randSeedRoot = 5\n"
      "region: Phantom ; L = [6,6,2] ; pivot = [0.5,0.5,0] ; voxels = [3,3,2] ; material = water ; score = [Edep]\n";
  const std::string beam1 = "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n";
  const std::string beams23 = "pb: 2 0 ; particle = proton ; T = 90 ; Xsec = gauss ; FWHM = 0.5 ; P = [1,0,0]\n"
                              "pb: 3 0 ; particle = proton ; T = 80 ; Xsec = gauss ; FWHM = 0.5 ; P = [-1,0,0]\n";
  const std::vector<std::string> threads = {"-numThreads", "3"};
  auto replay = [&](const std::string& deck) {
    write("brix.inp", "lDumpPrimaryList = t\n" + deck);
    EXPECT_EQ(runCpu(threads).status, 0);
    write("brix.inp", "lUndumpPrimaryList = t\n" + deck);
    fs::remove_all(dir / "out");
    return runCpu(threads);
  };

  // 20 primaries of beam 1 replayed by a plan of three beams of 20.
  write("brix.inp", "lDumpPrimaryList = t\nnprim = 20\n" + slab + beam1);
  ASSERT_EQ(runCpu(threads).status, 0);
  write("brix.inp", "lUndumpPrimaryList = t\nnprim = 20\n" + slab + beam1 + beams23);
  fs::remove_all(dir / "out");
  RunResult r = runCpu(threads);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("dump file dumpRayCPU.bin holds 20 primaries: 20 of pencil beam 1 (ID 1 of Field_0); "
                                 "batch 1 of this run, which it would replace, plans 60 primaries: 20 of pencil beam 1 "
                                 "(ID 1 of Field_0), 20 of pencil beam 2 (ID 2 of Field_0), 20 of pencil beam 3"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("lUndumpPrimaryList = true (line 1 of ./brix.inp)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "out" / "score" / "Phantom.Edep.mhd"));

  // Three beams of 20 in batches of 25: the dump holds the last batch (10 of beam 3), not the first.
  r = replay("nprim = 20\nmaxPrimaryPerBatch = 25\n" + slab + beam1 + beams23);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("dump file dumpRayCPU.bin holds 10 primaries: 10 of pencil beam 3 (ID 3 of Field_0); "
                                 "batch 1 of this run"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(fs::exists(dir / "out" / "score" / "Phantom.Edep.mhd"));

  // One beam of 60 in three batches of 20: each plans what the dump holds.
  r = replay("nprim = 60\nmaxPrimaryPerBatch = 20\n" + slab + beam1);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string all = r.out + r.err;
  const std::string told = "Warning: lUndumpPrimaryList = true (line 1 of ./brix.inp) replays the one batch "
                           "dumpRayCPU.bin holds in each of this run's 3 batches";
  EXPECT_NE(all.find(told), std::string::npos) << all;
  EXPECT_EQ(all.find(told), all.rfind(told)) << "said once";
  EXPECT_EQ(all.find("Error"), std::string::npos) << all;
}

// The text raster lists the primaries the run tracks: those of the user's range (iprim_min, iprim_max), which
// here starts in the first batch of 8 and ends in the second, each once, by its index in the run; on either
// engine (the GPU engine's primaries are listed from its own records, on PoCL's device here).
TEST_F(TrackingModesRun, PrimaryRasterListsOnlyTheUsersRangeOfPrimaries) {
  write("brix.inp", std::string("nprim = 20\nmaxPrimaryPerBatch = 8\niprim_min = 5\niprim_max = 12\n"
                                "lWritePrimaryRasterTxt = t\n") +
                        kExitDeck);
  std::vector<long> range;
  for (long k = 5; k <= 12; ++k) range.push_back(k);
  for (const bool gpu : {false, true}) {
    SCOPED_TRACE(gpu ? "GPU engine" : "CPU engine");
    fs::remove_all(dir / "out");
    RunResult r;
    if (gpu) {
      env["BRIX_GPU_AVAILABLE"] = "1";
      const char* type = std::getenv("BGE_CL_DEVICE_TYPE");
      env["BGE_CL_DEVICE_TYPE"] = type != nullptr && *type != '\0' ? type : "all";
      r = run({"-f", "brix.inp", "-V0", "-noplugin", "-gpuonly"});
    } else {
      r = runCpu({"-numThreads", "3"});
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<long> listed;
    std::istringstream lines(slurp(dir / "out" / "primary.txt"));
    for (std::string l; std::getline(lines, l);) listed.push_back(std::stol(l));
    EXPECT_EQ(listed, range);
  }
}

}  // namespace
}  // namespace brixtest
