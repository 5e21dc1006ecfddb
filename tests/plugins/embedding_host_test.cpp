// What the author of a host program does: build a C program that embeds the engine against the
// installation, out of tree (with the kit's CMake package, or with the compiler alone as the embedding
// header shows), and run it. The sample host tracks protons in water and reports its Bragg peak, which
// must stand where the published ranges put it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string hostFileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value after "<label>: " in the host's report [cm], or -1.
double hostReportedDepth(const std::string& report, const std::string& label) {
  std::smatch m;
  if (!std::regex_search(report, m, std::regex(label + ": ([0-9.]+) cm"))) return -1;
  return std::stod(m[1].str());
}

// Copies the sample host of the kit into the folder host and builds it there with the compiler alone, as
// the embedding header shows; false when the build failed (its output in host/build.log).
bool builtSampleHostAlone(const std::string& kit, const fs::path& host) {
  fs::copy(kit + "/host", host, fs::copy_options::recursive);
  const std::string build = "cd '" + host.string() + "' && '" + BRIX_TEST_HOST_CC + "' myhost.c -o myhost -I'" + kit +
                            "/include' -L'" + kit + "/lib' -lBrix -Wl,-rpath,'" + kit + "/lib' > build.log 2>&1";
  return std::system(build.c_str()) == 0;
}

struct HostBuildWay {
  const char* how;
  std::string command;  // run in the copy of the sample host, with BRIXDIR set; makes the program `myhost`
};

TEST(EmbeddingHost, BuildsOutOfTreeAgainstTheInstallationAndPeaksWherePstarSays) {
  if (BRIX_TEST_HOST_SANITIZED) GTEST_SKIP() << "a sanitized engine library needs a sanitized host program";
  const std::string brixdir = BRIX_TEST_BRIXDIR;
  const std::string kit = brixdir + "/plugin-kit";
  ASSERT_TRUE(fs::exists(kit + "/lib/libBrix.so")) << "the installation holds no engine library";
  const HostBuildWay builds[] = {
      {"CMake package", std::string("'") + BRIX_TEST_CMAKE + "' -S . -B build -DBRIXDIR='" + brixdir +
                            "' -DCMAKE_C_COMPILER='" + BRIX_TEST_HOST_CC + "' && '" + BRIX_TEST_CMAKE +
                            "' --build build && cp build/myhost myhost"},
      {"compiler alone", std::string("'") + BRIX_TEST_HOST_CC + "' myhost.c -o myhost -I'" + kit + "/include' -L'" +
                             kit + "/lib' -lBrix -Wl,-rpath,'" + kit + "/lib'"},
  };
  // PSTAR (NIST) CSDA ranges of protons in water [g/cm2] (water: 1 g/cm3).
  const struct {
    const char* energy;  // [MeV]
    double csda;         // [cm]
  } beams[] = {{"100", 7.718}, {"150", 15.77}};
  for (const HostBuildWay& b : builds) {
    SCOPED_TRACE(b.how);
    brixtest::TempDir work;
    const fs::path host = fs::path(work.str()) / "myhost";
    fs::copy(kit + "/host", host, fs::copy_options::recursive);
    const std::string build = "cd '" + host.string() + "' && (" + b.command + ") > build.log 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << hostFileText(host / "build.log");
    for (const auto& beam : beams) {
      SCOPED_TRACE(beam.energy);
      // The host finds the data through BRIXDIR, as brix does; its working directory takes the geometry
      // check's scene.
      const std::string cmd = "cd '" + host.string() + "' && BRIXDIR='" + brixdir + "' ./myhost " + beam.energy +
                              " 1000 > report.txt 2> errors.txt";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << hostFileText(host / "report.txt") << hostFileText(host / "errors.txt");
      const std::string report = hostFileText(host / "report.txt");
      const double peak = hostReportedDepth(report, "Bragg peak depth");
      const double r80 = hostReportedDepth(report, "distal 80 % depth");
      // The distal 80 % point is the protons' mean range: within 1 % of PSTAR's CSDA range (0.08 cm at
      // 100 MeV, 0.16 cm at 150), an error a plan cannot carry; with 1000 protons it scatters by a few
      // hundredths of a millimetre. The peak stands before the range, rounded off by range straggling (a
      // sigma of about 1.2 % of the range): within five sigmas before it, and at most one 0.05 cm layer past.
      EXPECT_NEAR(r80, beam.csda, 0.01 * beam.csda) << report;
      EXPECT_LE(peak, beam.csda + 0.05) << report;
      EXPECT_GE(peak, beam.csda * (1 - 5 * 0.012)) << report;
      EXPECT_EQ(hostFileText(host / "errors.txt"), "");
    }
  }
}

// The sample host reports a peak only where one lies in its 32 cm column: 300 MeV protons (CSDA range 51.9
// cm, PSTAR) reach past its end, and it says so; protons of 1e9 MeV, far above the engine's tables, are
// refused with the reason on the standard error stream and status 1.
TEST(EmbeddingHost, TheSampleHostSaysWhenNoPeakLiesInItsColumn) {
  if (BRIX_TEST_HOST_SANITIZED) GTEST_SKIP() << "a sanitized engine library needs a sanitized host program";
  const std::string brixdir = BRIX_TEST_BRIXDIR;
  const std::string kit = brixdir + "/plugin-kit";
  brixtest::TempDir work;
  const fs::path host = fs::path(work.str()) / "myhost";
  ASSERT_TRUE(builtSampleHostAlone(kit, host)) << hostFileText(host / "build.log");
  const std::string run = "cd '" + host.string() + "' && BRIXDIR='" + brixdir + "' ./myhost ";
  ASSERT_EQ(std::system((run + "300 100 > past.txt 2>&1").c_str()), 0) << hostFileText(host / "past.txt");
  const std::string past = hostFileText(host / "past.txt");
  EXPECT_NE(past.find("no Bragg peak in the 32 cm of water"), std::string::npos) << past;
  EXPECT_EQ(past.find("Bragg peak depth"), std::string::npos) << past;
  EXPECT_NE(std::system((run + "1e9 10 > report.txt 2> errors.txt").c_str()), 0);
  const std::string errors = hostFileText(host / "errors.txt");
  EXPECT_NE(errors.find("above the 10072.7 MeV"), std::string::npos) << errors;
  EXPECT_NE(errors.find("myhost: brixAddRays returned -50"), std::string::npos) << errors;
  EXPECT_EQ(hostFileText(host / "report.txt").find("Bragg peak depth"), std::string::npos);
}

// Runs a command in the folder; its output (standard output and error together) and exit status.
std::string hostCommandOutput(const fs::path& dir, const std::string& command, int& status) {
  const std::string cmd = "cd '" + dir.string() + "' && (" + command + ") > output.txt 2>&1";
  status = std::system(cmd.c_str());
  return hostFileText(dir / "output.txt");
}

// The engine library is a guest in its host's process. Hosts in C99 and C++17, each built with the compiler
// alone against the installation as a host author builds one, each end with status 0 and the documented
// codes: one whose globals bear the names of the engine's former data symbols, one giving frames huge axes,
// one handing in protons above the tables' end, one calling from six threads at once (and tracking on four
// threads a plugin whose step hooks call the interface, which once hung the host: run under a timeout).
TEST(EmbeddingHost, GuestHostsEndWellWithTheDocumentedCodes) {
  if (BRIX_TEST_HOST_SANITIZED) GTEST_SKIP() << "a sanitized engine library needs a sanitized host program";
  const std::string brixdir = BRIX_TEST_BRIXDIR;
  const std::string kit = brixdir + "/plugin-kit";
  const std::string sources = BRIX_TEST_EMBEDDING_SOURCES;
  const std::string guestPlugin = std::string(BRIX_TEST_FIXTURE_PLUGINS) + "/embedded_guest.so";
  const struct {
    const char* source;
    std::string compiler;   // with its language standard
    std::string arguments;  // after the installation directory
  } hosts[] = {
      {"guest_data_names.c", std::string("'") + BRIX_TEST_HOST_CC + "' -std=c99", ""},
      {"guest_huge_axes.c", std::string("'") + BRIX_TEST_HOST_CC + "' -std=c99", ""},
      {"guest_above_ceiling.c", std::string("'") + BRIX_TEST_HOST_CC + "' -std=c99", ""},
      {"guest_threads.cpp", std::string("'") + BRIX_TEST_HOST_CXX + "' -std=c++17 -pthread", " '" + guestPlugin + "'"},
  };
  for (const auto& h : hosts) {
    SCOPED_TRACE(h.source);
    brixtest::TempDir work;
    const fs::path dir(work.str());
    int status = 0;
    const std::string build = h.compiler + " -Wall -Wextra -Werror '" + sources + "/" + h.source + "' -o host -I'" +
                              sources + "' -I'" + kit + "/include' -L'" + kit + "/lib' -lBrix -lm -Wl,-rpath,'" + kit +
                              "/lib'";
    const std::string built = hostCommandOutput(dir, build, status);
    ASSERT_EQ(status, 0) << built;
    const std::string out = hostCommandOutput(dir, "./host '" + brixdir + "'" + h.arguments, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "all checks passed\n");
  }
}

// The library exports the functions of its header and nothing else: no data symbol (the engine's console
// sinks once were) can meet a host's global of the same name.
TEST(EmbeddingHost, TheLibraryExportsExactlyTheFunctionsOfItsHeader) {
  const std::string kit = std::string(BRIX_TEST_BRIXDIR) + "/plugin-kit";
  std::set<std::string> declared;
  const std::string header = hostFileText(kit + "/include/brix_embedding.h");
  const std::regex declaration(R"((^|\n)int ([A-Za-z_0-9]+)\()");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it)
    declared.insert((*it)[2].str());
  ASSERT_GT(declared.size(), 70u);
  brixtest::TempDir work;
  int status = 0;
  const std::string listing =
      hostCommandOutput(work.str(), "nm -D --defined-only '" + kit + "/lib/libBrix.so'", status);
  if (status != 0 && listing.find("not found") != std::string::npos) GTEST_SKIP() << "nm is not installed";
  ASSERT_EQ(status, 0) << listing;
  std::set<std::string> exported;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string address, kind, name;
    if (words >> address >> kind >> name) exported.insert(name.substr(0, name.find('@')));
    else ADD_FAILURE() << "unexpected line of nm: " << line;
  }
  EXPECT_EQ(exported, declared);
}

// Without an installation the host says why instead of running: brixInit(NULL) with BRIXDIR unset.
TEST(EmbeddingHost, WithoutBrixdirTheHostSaysSo) {
  if (BRIX_TEST_HOST_SANITIZED) GTEST_SKIP() << "a sanitized engine library needs a sanitized host program";
  const std::string kit = std::string(BRIX_TEST_BRIXDIR) + "/plugin-kit";
  brixtest::TempDir work;
  const fs::path host = fs::path(work.str()) / "myhost";
  ASSERT_TRUE(builtSampleHostAlone(kit, host)) << hostFileText(host / "build.log");
  const std::string run = "cd '" + host.string() + "' && env -u BRIXDIR ./myhost > report.txt 2> errors.txt";
  EXPECT_NE(std::system(run.c_str()), 0);
  const std::string errors = hostFileText(host / "errors.txt");
  EXPECT_NE(errors.find("BRIXDIR is not set"), std::string::npos) << errors;
  EXPECT_NE(errors.find("myhost: brixInit returned -11"), std::string::npos) << errors;
}

}  // namespace
