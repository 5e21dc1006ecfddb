// Beams of ions that no nuclear model acts on (every ion but protons and carbon-12), in a run with
// nuclear interactions on: the run would track them as if no ion were ever lost to a nuclear reaction, so
// its set-up says so, once per species however many spots or beams carry it, on either engine. Runs with
// nuclear interactions off, and beams of protons or carbon ions, say nothing of the kind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/program_runner.h"

namespace brixtest {
namespace {

constexpr const char* kNoModel = " beams have no nuclear interaction model";
constexpr const char* kWhole =
    "Warning: HELIUM4 beams have no nuclear interaction model (only protons and carbon-12 ions have one): none of "
    "their ions is lost to nuclear reactions and no fragments are made, so the Bragg peak stands higher against "
    "the plateau than in a real beam\n";

// Water 4 x 4 x 20 cm in 5 mm layers; a few primaries per beam are enough: the warning comes from the
// set-up.
constexpr const char* kWaterBox =
    "nprim = 10\n"
    "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,40] ; material = water ; score = [dose]\n";

std::string beam(int id, const std::string& particle, const std::string& energy) {
  return "pb: " + std::to_string(id) + " 0 ; particle = " + particle + " ; " + energy +
         " ; Xsec = gauss ; FWHM = 0.6\n";
}

class NuclearModelWarningRun : public ProgramRunTest {
 protected:
  static std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(NuclearModelWarningRun, OneWarningPerIonSpeciesWithoutModelWhileNuclearIsOn) {
  const std::string helium = beam(1, "He4", "Eu = 150") + beam(2, "He4", "Eu = 120");
  const struct {
    const char* name;
    std::string deck;
    bool gpu;
    std::vector<std::string> warned;  // species names, each warned exactly once
  } cases[] = {
      {"two helium-4 beams", helium, false, {"HELIUM4"}},
      {"helium-4 on the GPU engine", helium, true, {"HELIUM4"}},
      {"a 3 x 3 helium-4 spot grid",
       "pbmaster: 0 ; particle = He4 ; Eu = 100 ; Xsec = gauss ; FWHM = 1\n"
       "lScanGrid = true ; scanGridLx = 2 ; scanGridLy = 2 ; pbSpacing = 1\n",
       false,
       {"HELIUM4"}},
      {"helium-4, nuclear interactions off", helium + "lTracking_nuc = false\n", false, {}},
      {"helium-4, nuclear elastic interactions alone on",
       helium + "lTracking_nuc = false\nlTracking_nuc_el = true\n", false, {"HELIUM4"}},
      {"protons", beam(1, "proton", "T = 100") + beam(2, "proton", "T = 150"), false, {}},
      {"carbon-12", beam(1, "C12", "Eu = 100"), false, {}},
      {"helium-3, helium-4, deuterons, protons and carbon-12 in one run",
       beam(1, "He4", "Eu = 100") + beam(2, "He3", "Eu = 100") + beam(3, "D", "Eu = 100") +
           beam(4, "proton", "T = 100") + beam(5, "C12", "Eu = 100") + beam(6, "He4", "Eu = 120"),
       false,
       {"HELIUM4", "HELIUM3", "DEUTERON"}},
  };
  const char* type = std::getenv("BGE_CL_DEVICE_TYPE");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env["BRIX_GPU_AVAILABLE"] = c.gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = type != nullptr && *type != '\0' ? type : "all";
    write("brix.inp", std::string(kWaterBox) + c.deck);
    const RunResult r = run({"-f", "brix.inp", "-o", "out", "-noplugin", "-V0", "-rseed", "3",
                             c.gpu ? "-gpuonly" : "-nogpu"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string all = r.out + r.err;
    EXPECT_EQ(countOf(all, kNoModel), c.warned.size()) << all;
    for (const std::string& species : c.warned)
      EXPECT_EQ(countOf(all, "Warning: " + species + kNoModel), 1u) << species << "\n" << all;
    if (!c.warned.empty() && c.warned[0] == "HELIUM4") {
      EXPECT_NE(all.find(kWhole), std::string::npos) << all;
    }
  }
}

}  // namespace
}  // namespace brixtest
