// Beams of ions that no nuclear model acts on (every ion but protons and carbon-12), in a run with
// nuclear interactions on: the run would track them as if no ion were ever lost to a nuclear reaction, so
// its set-up says so, once per species however many spots or beams carry it, on either engine. Runs with
// nuclear interactions off, and beams of protons or carbon ions, say nothing of the kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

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

// What a run does with the particle its beams ask for, beyond the nuclear models. A beam of a particle the
// engine cannot transport (photons, electrons without stopping-power tables of their own) stops the set-up
// naming the beam, its line and the particle, not an internal table. A scorer or RBE model that acts on
// protons only (LETd, track ends, the LETd-based RBE models) or on the rows of its table says once, naming
// itself and the particle, that it leaves out the beams of another particle, however many beams carry it,
// on either engine.
namespace {

// Water 4 x 4 x 20 cm in 5 mm layers, scoring dose, LETd and track ends.
constexpr const char* kParticleWaterBox =
    "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,40] ; material = water ; "
    "score = [dose, LETd, trackEnd]\n";

std::string particleDeckBeam(int id, const std::string& particle, const std::string& energy) {
  return "pb: " + std::to_string(id) + " 0 ; particle = " + particle + " ; " + energy +
         " ; Xsec = gauss ; FWHM = 0.6 ; N = 1e9\n";
}

std::size_t timesSaid(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class BeamParticleRun : public ProgramRunTest {
 protected:
  RunResult runDeck(const std::string& deck, bool gpu, const std::vector<std::string>& extra = {}) {
    const char* type = std::getenv("BGE_CL_DEVICE_TYPE");
    env["BRIX_GPU_AVAILABLE"] = gpu ? "1" : "0";
    env["BGE_CL_DEVICE_TYPE"] = type != nullptr && *type != '\0' ? type : "all";
    write("brix.inp", deck);
    std::vector<std::string> args = {"-f", "brix.inp", "-o", "out", "-noplugin", "-V0", "-rseed", "5",
                                     gpu ? "-gpuonly" : "-nogpu"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
};

// The LETd and track-end scorers and the LETd-based RBE models count protons only; a table-based RBE model
// counts the particles its table has rows for. Each says so once per particle of the beams it leaves out.
// A helium-4 beam (no nuclear model: it sets no proton in motion) leaves an LETd map of zeros.
TEST_F(BeamParticleRun, ScorersAndModelsThatLeaveOutABeamsParticleSaySoOnce) {
  const std::string letd = "the LETd of region Phantom leaves out the ";
  const std::string ends = "the track ends of region Phantom leave out the ";
  const std::string models = "the LETd-based RBE models (Carabe, Chen) leave out the ";
  const std::string table = "the RBE model LEMI leaves out the ";
  const std::string rbe = "lRBE_Carabe = t\nlRBE_Chen = t\n";
  std::filesystem::create_directories(dir / "inp");
  write("inp/LEMI.txt",
        "Particles = 1 \"proton\"\n"
        "KineticEnergyPerNucleon = 3 0 1 100\n"
        "proton/AlphaLEMI = 3 0.2 0.2 0.1\n"
        "proton/BetaLEMI = 3 0.05 0.05 0.05\n");
  const struct {
    const char* name;
    std::string deck;
    bool gpu;
    std::vector<std::string> warned;  // each exactly once
    std::vector<std::string> silent;  // never
    bool zeroLETd;
  } cases[] = {
      {"helium-4 with two LETd models",
       std::string(kParticleWaterBox) + rbe + particleDeckBeam(1, "He4", "Eu = 100") +
           particleDeckBeam(2, "He4", "Eu = 80"),
       false,
       {letd + "HELIUM4 beams of this run: LETd is scored for protons only, so of these beams only the protons they "
               "set in motion count there\n",
        ends + "HELIUM4 beams",
        models + "HELIUM4 beams of this run: these proton models take the LETd of protons only, so the RBE and the "
                 "RBE-weighted dose they give are not those of HELIUM4 beams\n"},
       {},
       true},
      {"helium-4 on the GPU engine", std::string(kParticleWaterBox) + rbe + particleDeckBeam(1, "He4", "Eu = 100"),
       true, {letd + "HELIUM4 beams", ends + "HELIUM4 beams", models + "HELIUM4 beams"}, {}, true},
      {"a 3 x 3 spot grid of carbon-12",
       std::string(kParticleWaterBox) + rbe +
           "pbmaster: 0 ; particle = C12 ; Eu = 150 ; Xsec = gauss ; FWHM = 1\n"
           "lScanGrid = true ; scanGridLx = 2 ; scanGridLy = 2 ; pbSpacing = 1\n",
       false,
       {letd + "CARBON12 beams", ends + "CARBON12 beams", models + "CARBON12 beams"},
       {"PROTON beams"},
       false},
      {"protons", std::string(kParticleWaterBox) + rbe + particleDeckBeam(1, "proton", "T = 100"), false, {},
       {"leaves out", "leave out"}, false},
      {"a table model without a carbon row, carbon-12 and protons",
       std::string(kParticleWaterBox) + "lRBE_LEMI = t\n" + particleDeckBeam(1, "proton", "T = 100") +
           particleDeckBeam(2, "C12", "Eu = 150"),
       false,
       {table + "CARBON12 beams of this run: its table (LEMI.txt) has no row for CARBON12, so their steps add "
                "nothing to its alpha and beta and the RBE and the RBE-weighted dose it gives are not those of "
                "CARBON12 beams\n",
        letd + "CARBON12 beams"},
       {table + "PROTON", "RBE models (", letd + "PROTON"},
       false},
      {"helium-4 on the head CT, LETd scored for RBE",
       "region: Phantom ; CTscan = MrHead ; pivot = [0.5,0.5,0.0] ; O = [0,0,0] ; score = [dose, LETd, RBE]\n"
       "lScore_LETd = t\n" +
           particleDeckBeam(1, "He4", "Eu = 100"),
       false,
       {letd + "HELIUM4 beams"},
       {ends},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "out");
    const RunResult r = runDeck("nprim = 200\n" + c.deck, c.gpu, {"-numThreads", "4"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_EQ(all.find("Error"), std::string::npos) << all;
    for (const std::string& w : c.warned) EXPECT_EQ(timesSaid(all, "Warning: " + w), 1u) << w << "\n" << all;
    for (const std::string& s : c.silent) EXPECT_EQ(all.find(s), std::string::npos) << s << "\n" << all;
    if (c.zeroLETd) {
      const MetaImage m = readMetaImage((dir / "out" / "score" / "Phantom.LETd.mhd").string());
      ASSERT_TRUE(m.ok) << m.error;
      EXPECT_EQ(*std::max_element(m.values.begin(), m.values.end()), 0.0f);
    }
  }
}

// Photons, which nothing in the engine acts on, and electrons and positrons, which have no stopping-power
// tables built in, are refused at the set-up naming the beam, its line and the particle the input asked
// for (it named the protons' missing tables instead), alone or beside a proton beam, on either engine.
// Neutrons, which the nuclear models act on, still run.
TEST_F(BeamParticleRun, BeamsOfParticlesTheEngineCannotTransportAreRefusedNamingThem) {
  const std::string box = "nprim = 10\n" + std::string(kParticleWaterBox);
  const std::string photon =
      "Error: pencil beam with ID = 1 for field Field_0 (line 3 of ./brix.inp) asks for PHOTON, a particle this "
      "engine cannot transport: no photon interaction is modelled, so photons would cross every region without "
      "depositing anything\n";
  const std::string electron =
      "Error: pencil beam with ID = 1 for field Field_0 (line 3 of ./brix.inp) asks for ELECTRON, a particle this "
      "engine cannot transport: there is no stopping-power table for ELECTRON in Water: the built-in tables are "
      "those of protons and ions";
  const std::string advice = "Please give the beams a particle the engine transports: protons or ions";
  const struct {
    const char* name;
    std::string deck;
    bool gpu;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"photons", box + particleDeckBeam(1, "photon", "T = 10"), false, 1, {photon, advice}},
      {"photons on the GPU engine", box + particleDeckBeam(1, "photon", "T = 10"), true, 1, {photon}},
      {"three photon beams beside a proton beam",
       box + particleDeckBeam(1, "photon", "T = 10") + particleDeckBeam(2, "proton", "T = 100") +
           particleDeckBeam(3, "photon", "T = 6") + particleDeckBeam(4, "photon", "T = 15"),
       false,
       1,
       {"Error: pencil beam with ID = 1 for field Field_0 (line 3 of ./brix.inp) and 2 more beams asks for PHOTON"}},
      {"photons given by the global beam keys", "nprim = 10\npbParticle = photon\n", false, 1,
       {"Error: the beam of field Field_0 given by pbParticle = photon (line 2 of ./brix.inp) asks for PHOTON"}},
      {"electrons", box + particleDeckBeam(1, "electron", "T = 10"), false, 1, {electron, advice}},
      {"positrons beside protons",
       box + particleDeckBeam(1, "positron", "T = 10") + particleDeckBeam(2, "proton", "T = 90"),
       false,
       1,
       {"asks for POSITRON, a particle this engine cannot transport: there is no stopping-power table for "
        "POSITRON in Water"}},
      {"neutrons", box + particleDeckBeam(1, "neutron", "T = 100"), false, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runDeck(c.deck, c.gpu);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::string all = r.out + r.err;
    for (const std::string& s : c.said) EXPECT_EQ(timesSaid(all, s), 1u) << s << "\n" << all;
    EXPECT_EQ(all.find("Missing stopping power table"), std::string::npos) << all;
    if (c.status != 0) {
      EXPECT_EQ(all.find("Start tracking"), std::string::npos) << all;
    }
  }
}

}  // namespace
}  // namespace brixtest
