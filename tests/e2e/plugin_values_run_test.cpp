// Whole runs on four threads with plugins that hand the engine values it cannot take: NaN, infinities,
// zeros, negative values and directions of no length, from every hook and step function that hands over a
// value (fixtures tests/plugins/fixtures/bad_values_plugin.cpp and bad_source_plugin.cpp). Each bad value is
// refused where it enters, with one warning naming the hook or function, and the run goes on as without it:
// status 0, every value of the dose and energy maps finite, the Bragg peak where PSTAR puts it. Where no
// sound way on exists (a primary energy that is not a number, a user-source particle that cannot be
// tracked) the run stops with status 1, naming the hook. These values crashed runs (a table read at a
// negative index), stopped them at "ciao at src/geometryStep:459" naming nothing, put inf into every map,
// or moved every primary's energy into the first millimetre, all silently.
//
// Also: tracks cut at the step cap are reported with what cut them (a plugin's short step limit, named;
// the engine's own limits), and UserHook_Edistrib sets the primaries' energy (70 MeV in place of a 150 MeV
// beam puts R80 at PSTAR's 4.08 cm).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/program_runner.h"
#include "support/depth_dose.h"
#include "support/metaimage.h"
#include "support/published_physics.h"

namespace brixtest {
namespace {

#ifdef BRIX_TEST_FIXTURE_PLUGINS

std::string valuesFixture(const std::string& name) {
  return std::string(BRIX_TEST_FIXTURE_PLUGINS) + "/" + name + ".so";
}

bool valuesHolds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t valuesCount(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// PSTAR CSDA range of protons of energy T in water [g/cm2] (the energies of the table only).
double pstarRange(double T) {
  for (const PstarRange& r : kPstarWaterRanges)
    if (r.T == T) return r.range;
  return NAN;
}

// A water phantom of 1 mm layers, 4 x 4 cm across and 10 cm deep, its entrance face at z = 0 on the axis of
// the built-in field, with a 100 MeV proton beam.
const std::string kValuesWater =
    "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,100] ; material = water ; "
    "score = [dose, edep, LETd]\n"
    "pb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n";

// The head CT (20 x 24 x 24 cm, 2 mm voxels) in a field looking along +z at its centre.
const std::string kValuesHeadCT =
    "region: Phantom ; CTscan = MrHead ; score = [dose, edep]\n"
    "field: 1 ; O = [0,0,-50] ; L = [20,20,30] ; pivot = [0.5,0.5,0.2] ; u = [0,1,0] ; look_at = [0,0,0] ; "
    "from_distance = 50\n"
    "pb: 1 1 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n";

class PluginValuesRun : public ProgramRunTest {
 protected:
  // A run of nprim primaries on four threads with the bad-values plugin handing over value from hook.
  RunResult runHook(const std::string& hook, const std::string& value, const std::string& phantom,
                    int nprim = 300, const std::string& extra = "") {
    write("brix.inp", "nprim = " + std::to_string(nprim) + "\n" + extra + "plugin<\n  badHook = " + hook +
                          "\n  badValue = " + value + "\nplugin>\n" + phantom);
    env["BRIXPLUGINS"] = valuesFixture("bad_values");
    return run({"-f", "brix.inp", "-o", "out", "-numThreads", "4"});
  }
  MetaImage scoreMap(const std::string& quantity) {
    return readMetaImage((dir / "out" / "score" / ("Phantom." + quantity + ".mhd")).string());
  }
  // Every value of the dose and energy maps, and of the LETd map where the run scores it, is a finite
  // number; returns the energy scored.
  double expectFiniteMaps(const std::string& what) {
    double edep = 0;
    for (const char* q : {"Dose", "Edep", "LETd"}) {
      if (std::string(q) == "LETd" && !std::filesystem::exists(dir / "out" / "score" / "Phantom.LETd.mhd"))
        continue;
      const MetaImage m = scoreMap(q);
      EXPECT_TRUE(m.ok) << what << ": " << m.error;
      std::size_t bad = 0;
      for (float v : m.values) bad += !std::isfinite(v);
      EXPECT_EQ(bad, 0u) << what << ": " << q << " holds values that are not finite";
      if (std::string(q) == "Edep")
        for (float v : m.values) edep += std::isfinite(v) ? v : 0;
    }
    return edep;
  }
};

// The warning of a refused value, and that it was given once, on a line of its own: no other thread's text
// runs into it.
void expectOneWarningLine(const RunResult& r, const std::string& head, const std::string& what) {
  const std::string console = r.out + r.err;
  EXPECT_EQ(valuesCount(console, head), 1u) << what << "\n" << console;
  std::istringstream lines(console);
  std::string line;
  while (std::getline(lines, line)) {
    if (valuesHolds(line, head)) {
      EXPECT_EQ(line.rfind(head, 0), 0u) << what << ": " << line;
    }
  }
}

struct BadValue {
  const char* hook;     // the bad-values plugin's badHook
  const char* value;    // its badValue
  const char* warning;  // the start of the one warning the run prints
  bool keepsRange;      // the run is as without the value: R80 at the beam's range
};

const char* const kCallback = "Warning: plugin callback ";

// Every bad value gets the error value of its hook or function and one warning; the run goes on as
// without it (the energy, direction, deposit or limit the engine has, its own scattering and straggling,
// no particle pushed, no plugin cross-section), so R80 stays at PSTAR's 7.718 cm within 2 mm (two layers:
// the interpolation between 1 mm layers and the noise of 300 protons' ranges). A primary energy of 0 or
// below from UserHook_Edistrib makes a primary of energy 0, which deposits nothing.
TEST_F(PluginValuesRun, EachBadValueIsRefusedWithOneWarningAndTheDoseStaysFinite) {
  const BadValue cases[] = {
      {"setKineticEnergy_B", "nan", "setKineticEnergy_B: the energy nan MeV is not finite", true},
      {"setKineticEnergy_B", "inf", "setKineticEnergy_B: the energy inf MeV is not finite", true},
      {"setKineticEnergy_B", "negative", "setKineticEnergy_B: the energy -1 MeV is negative", true},
      // Finite but beyond any table (1e39 and 1e300 overflowed the step's arithmetic into inf and NaN).
      {"setKineticEnergy_B", "1e300", "setKineticEnergy_B: the energy 1e+300 MeV is above the ", true},
      {"setKineticEnergy_B", "1e39", "setKineticEnergy_B: the energy 1e+39 MeV is above the ", true},
      {"setMomentum_B", "1e30", "setMomentum_B: the momentum 1e+30 MeV/c is too large", true},
      {"setMomentum_B", "nan", "setMomentum_B: the momentum nan MeV/c is not finite", true},
      {"setMomentum_B", "inf", "setMomentum_B: the momentum inf MeV/c is not finite", true},
      {"setMomentum_B", "negative", "setMomentum_B: the momentum -1 MeV/c is negative", true},
      {"setDirection_B", "nan",
       "setDirection_B: the direction (nan, 0, 1) has a component that is not finite", true},
      {"setDirection_B", "inf",
       "setDirection_B: the direction (inf, 0, 1) has a component that is not finite", true},
      {"setDirection_B", "zero", "setDirection_B: the direction (0, 0, 0) has no length", true},
      {"setLocallyDepositedEnergy", "nan", "setLocallyDepositedEnergy: the energy nan MeV is not finite",
       true},
      {"setLocallyDepositedEnergy", "inf", "setLocallyDepositedEnergy: the energy inf MeV is not finite",
       true},
      {"setLocallyDepositedEnergy", "negative", "setLocallyDepositedEnergy: the energy -1 MeV is negative",
       true},
      {"setLocallyDepositedEnergy", "3e38",
       "setLocallyDepositedEnergy: the energy 3e+38 MeV is more than the particle has", true},
      {"setNlambda", "nan", "setNlambda: nlambda is not a number", true},
      {"pushParticle", "nan", "pushParticle: the energy nan MeV is not finite; the result is -1", true},
      {"pushParticle", "inf", "pushParticle: the energy inf MeV is not finite; the result is -1", true},
      {"pushParticle", "negative", "pushParticle: the energy -1 MeV is negative; the result is -1", true},
      {"pushParticle", "3e38", "pushParticle: the energy 3e+38 MeV is above the ", true},
      {"pushParticleDirection", "nan", "pushParticle: the direction (nan, 0, 1) has a component", true},
      {"pushParticleDirection", "inf", "pushParticle: the direction (inf, 0, 1) has a component", true},
      {"pushParticleDirection", "zero", "pushParticle: the direction (0, 0, 0) has no length", true},
      {"UserHook_mcs_theta", "nan", "UserHook_mcs_theta", true},
      {"UserHook_mcs_theta", "inf", "UserHook_mcs_theta", true},
      {"UserHook_stepLimiter", "nan", "UserHook_stepLimiter", true},
      {"UserHook_stepLimiter", "inf", "UserHook_stepLimiter", true},
      {"UserHook_stepLimiter", "zero", "UserHook_stepLimiter", true},
      {"UserHook_stepLimiter", "negative", "UserHook_stepLimiter", true},
      {"UserHook_fluc", "nan", "UserHook_fluc", true},
      {"UserHook_fluc", "inf", "UserHook_fluc", true},
      {"UserHook_fluc", "negative", "UserHook_fluc", true},
      {"UserHook_Mass_Attenuation", "nan", "UserHook_Mass_Attenuation", true},
      {"UserHook_Mass_Attenuation", "inf", "UserHook_Mass_Attenuation", true},
      {"UserHook_Mass_Attenuation", "negative", "UserHook_Mass_Attenuation", true},
      {"UserHook_Edistrib", "zero", "UserHook_Edistrib", false},
      {"UserHook_Edistrib", "negative", "UserHook_Edistrib", false},
  };
  const std::string library = valuesFixture("bad_values");
  for (const BadValue& c : cases) {
    const std::string what = std::string(c.hook) + " " + c.value;
    SCOPED_TRACE(what);
    std::filesystem::remove_all(dir / "out");
    const RunResult r = runHook(c.hook, c.value, kValuesWater);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(valuesHolds(r.out + r.err, "ciao")) << r.out << r.err;
    // A hook's warning names its plugin library; a step function's names the function and the value.
    const bool isHook = std::string(c.hook).rfind("UserHook_", 0) == 0;
    const std::string head = isHook ? "Warning: plugin hook " + std::string(c.hook) + " (" + library + "): "
                                    : std::string(kCallback) + c.warning;
    expectOneWarningLine(r, head, what);
    const double edep = expectFiniteMaps(what);
    if (!c.keepsRange) {
      EXPECT_TRUE(valuesHolds(r.out + r.err, "plugin Edstrib returned negative or zero energy: ")) << r.out;
      EXPECT_EQ(edep, 0.0);
      continue;
    }
    const MetaImage dose = scoreMap("Dose");
    ASSERT_TRUE(dose.ok) << dose.error;
    EXPECT_NEAR(distalDepth(integratedDepthDose(dose), 0.8), pstarRange(100), 0.2);
  }
}

// The same refusals in a CT, the head CT with its bone and air cavities, on four threads: four hooks and
// step functions handing over NaN in one run, each warning once.
TEST_F(PluginValuesRun, BadValuesAreRefusedInTheHeadCt) {
  const RunResult r =
      runHook("setKineticEnergy_B,pushParticleDirection,UserHook_stepLimiter,UserHook_mcs_theta", "nan",
              kValuesHeadCT, 100);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string library = valuesFixture("bad_values");
  expectOneWarningLine(r, std::string(kCallback) + "setKineticEnergy_B: the energy nan MeV is not finite",
                       "CT");
  expectOneWarningLine(r, std::string(kCallback) + "pushParticle: the direction (nan, 0, 1) has a component",
                       "CT");
  expectOneWarningLine(r, "Warning: plugin hook UserHook_stepLimiter (" + library + "): ", "CT");
  expectOneWarningLine(r, "Warning: plugin hook UserHook_mcs_theta (" + library + "): ", "CT");
  EXPECT_FALSE(valuesHolds(r.out + r.err, "ciao")) << r.out << r.err;
  EXPECT_GT(expectFiniteMaps("CT"), 0.0);
}

// A primary energy from UserHook_Edistrib that is not a number, infinite or above the run's stopping-power
// tables (1e38 MeV) defines no beam: the run stops with status 1, naming the hook, its plugin and the value,
// and writes no dose.
TEST_F(PluginValuesRun, APrimaryEnergyThatIsNotANumberStopsTheRun) {
  const std::pair<const char*, const char*> values[] = {
      {"nan", "nan"}, {"inf", "inf"}, {"-inf", "-inf"}, {"1e38", "1e+38"}};
  for (const auto& [value, shown] : values) {
    SCOPED_TRACE(value);
    std::filesystem::remove_all(dir / "out");
    const RunResult r = runHook("UserHook_Edistrib", value, kValuesWater);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(valuesHolds(r.out + r.err, "Error: plugin hook UserHook_Edistrib (" +
                                               valuesFixture("bad_values") + "): returned the energy " +
                                               shown + " MeV for a primary"))
        << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "score" / "Phantom.Dose.mhd"));
  }
}

// A user source that hands over a particle the transport cannot take stops the run with status 1, naming
// the hook, the particle and its fault (a zero direction stopped the run at "ciao at src/geometryStep:459",
// an infinite energy put inf into every map); so does a beam standing for a count of particles that is not
// a finite number (every particle's weight).
TEST_F(PluginValuesRun, AUserSourceParticleThatCannotBeTrackedStopsTheRun) {
  struct Case {
    const char* param;
    const char* message;
    const char* hook = nullptr;  // the hook named; by default getPBinfo for the beam's values, else getParticles
  };
  const Case cases[] = {
      {"sourceBad = PIDZero",
       "particle 3 of pencil beam 0: the particle code 0 names no particle, which the run cannot transport"},
      {"sourceBad = EHuge", "particle 3 of pencil beam 0: the energy 3e+38 MeV is above the "},
      // Weights of 3e36 overflowed the LETd map's sums.
      {"sourceBeamN = 3e38", "pencil beam 0 (field 0, beam 1) stands for 3e+38 particles: a count of particles is finite, not negative and at most 1e20"},
      // Particles for a beam of no primaries weighed N / 0 = inf.
      {"sourceBeamNprim = 0\n  sourceHand = 10",
       "handed over 10 particles for pencil beam 0, which asks for 0 primaries", "UserHook_Source_getParticles"},
      {"sourceBad = xInf",
       "particle 3 of pencil beam 0: the position (inf, 0, 0) cm has a component that is not finite"},
      {"sourceBad = dirZero", "particle 3 of pencil beam 0: the direction (0, 0, 0) has no length"},
      {"sourceBad = dirInf",
       "particle 3 of pencil beam 0: the direction (0, inf, 1) has a component that is not finite"},
      {"sourceBad = dirNaN",
       "particle 3 of pencil beam 0: the direction (nan, 0, 1) has a component that is not finite"},
      {"sourceBad = EInf", "particle 3 of pencil beam 0: the energy inf MeV is not finite"},
      {"sourceBad = ENaN", "particle 3 of pencil beam 0: the energy nan MeV is not finite"},
      {"sourceBad = EZero", "particle 3 of pencil beam 0: the energy 0 MeV is not above 0"},
      {"sourceBad = genZero", "particle 3 of pencil beam 0: the generation 0 is not above 0"},
      {"sourceBeamN = nan", "UserHook_Source_getPBinfo ("},
      {"sourceBeamN = inf", "pencil beam 0 (field 0, beam 1) stands for inf particles"},
      {"sourceBeamN = negative", "pencil beam 0 (field 0, beam 1) stands for -1 particles"},
      {"sourceBeamNprim = 4294967295", "pencil beam 0 (field 0, beam 1) asks for 4294967295 primaries"},
  };
  const std::string library = valuesFixture("bad_source");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    std::filesystem::remove_all(dir / "out");
    write("brix.inp", std::string("nprim = 10\nplugin<\n  ") + c.param + "\nplugin>\n" +
                          "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,100] ; "
                          "material = water ; score = [dose]\n");
    env["BRIXPLUGINS"] = library;
    const RunResult r = run({"-f", "brix.inp", "-o", "out", "-numThreads", "4"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const bool beam = valuesHolds(c.param, "sourceBeamN");
    const char* hook =
        c.hook != nullptr ? c.hook : (beam ? "UserHook_Source_getPBinfo" : "UserHook_Source_getParticles");
    EXPECT_TRUE(valuesHolds(r.out + r.err, std::string("Error: plugin hook ") + hook + " (" + library + "): "))
        << r.out << r.err;
    EXPECT_TRUE(valuesHolds(r.out + r.err, c.message)) << r.out << r.err;
    EXPECT_FALSE(valuesHolds(r.out + r.err, "ciao")) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "score" / "Phantom.Dose.mhd"));
  }
}

// A valid but short plugin step limit: 5 um steps end every 150 MeV proton after 10,000 steps, 5 cm into
// the water, where its remaining energy is deposited (the Bragg peak moved from 15.8 to 5 cm). The run
// ends with status 0 - the limit is the plugin's to choose - and the end of the run says how many tracks
// were cut, the energy they left, and that the step limit of UserHook_stepLimiter cut them. Tracks cut by
// the engine's own limits (1 um steps from userStepMaxLimiter) are reported as such, naming no hook; a run
// that cuts nothing says nothing.
TEST_F(PluginValuesRun, TracksCutAtTheStepCapAreReportedWithWhatCutThem) {
  const std::string phantom =
      "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [4,4,200] ; material = water ; "
      "score = [dose, edep]\npb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.5\n";
  const RunResult byPlugin = runHook("UserHook_stepLimiter", "0.0005", phantom, 40);
  ASSERT_EQ(byPlugin.status, 0) << byPlugin.out << byPlugin.err;
  const std::string console = byPlugin.out + byPlugin.err;
  EXPECT_TRUE(valuesHolds(console,
                          " tracks were cut at 10000 steps, the energy left in them deposited where it "
                          "stood: "))
      << console;
  // Every track cut was cut by the plugin's limit: the primaries but the few that a nuclear event ended
  // in the first 5 cm (about 5 %), and a few secondaries of such events.
  const std::size_t at = console.find(" cut by the step limit of plugin hook UserHook_stepLimiter (" +
                                      valuesFixture("bad_values") + ")");
  ASSERT_NE(at, std::string::npos) << console;
  const std::size_t lineStart = console.rfind('\n', at) + 1;
  const long cutByPlugin = std::stol(console.substr(lineStart, at - lineStart));
  EXPECT_GE(cutByPlugin, 30) << console.substr(lineStart, at - lineStart);
  EXPECT_TRUE(valuesHolds(console, "Warning: " + std::to_string(cutByPlugin) + " tracks were cut"))
      << console;
  EXPECT_FALSE(valuesHolds(console, "cut by the engine's own step limits")) << console;
  EXPECT_FALSE(valuesHolds(console, "Warning: plugin hook UserHook_stepLimiter"))
      << "a valid limit is no fault";
  // The energy cut short is in the dose: the peak stands where the tracks were cut, 5 cm deep.
  const MetaImage dose = scoreMap("Dose");
  ASSERT_TRUE(dose.ok) << dose.error;
  EXPECT_NEAR(findPeak(integratedDepthDose(dose)).depth, 5.0, 0.3);

  std::filesystem::remove_all(dir / "out");
  const RunResult byEngine = runHook("", "nan", phantom, 5, "userStepMaxLimiter = 0.0001\n");
  ASSERT_EQ(byEngine.status, 0) << byEngine.out << byEngine.err;
  EXPECT_TRUE(valuesHolds(byEngine.out + byEngine.err, " cut by the engine's own step limits"))
      << byEngine.out;
  EXPECT_FALSE(valuesHolds(byEngine.out + byEngine.err, "cut by the step limit of plugin hook"))
      << byEngine.out;

  std::filesystem::remove_all(dir / "out");
  const RunResult none = runHook("", "nan", phantom, 40);
  ASSERT_EQ(none.status, 0) << none.out << none.err;
  EXPECT_FALSE(valuesHolds(none.out + none.err, "cut at 10000 steps")) << none.out;
}

// UserHook_Edistrib sets each primary's energy: a plugin returning 70 MeV for a 150 MeV beam puts the
// distal 80 % of the depth dose at the CSDA range of 70 MeV protons (PSTAR 4.080 g/cm2), within 1 mm: R80
// of a proton beam lies at its CSDA range within a few tenths of a per cent, the 1 mm layers are
// interpolated, and 300 protons leave the distal edge little noise; the 150 MeV beam's 15.77 cm and a beam
// 2 MeV away (0.12 cm) fall outside.
TEST_F(PluginValuesRun, AnEnergyHookSetsThePrimariesEnergy) {
  const RunResult r = runHook("UserHook_Edistrib", "70",
                              "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [4,4,200] ; "
                              "material = water ; score = [dose]\n"
                              "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.5\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(valuesHolds(r.out + r.err, "Warning: plugin hook")) << r.out << r.err;
  const MetaImage dose = scoreMap("Dose");
  ASSERT_TRUE(dose.ok) << dose.error;
  EXPECT_NEAR(distalDepth(integratedDepthDose(dose), 0.8), pstarRange(70), 0.1);
}

// The pushes the bad-values plugin counted: "pushed N refused M result R".
struct PushCount {
  long pushed = -1, refused = -1;
  int result = 0;
};
PushCount readPushCount(const std::filesystem::path& file) {
  PushCount c;
  std::istringstream in(slurp(file));
  std::string word;
  in >> word >> c.pushed >> word >> c.refused >> word >> c.result;
  return c;
}

// A proton pushed from any hook that holds a step is tracked, in every such hook: one 50 MeV proton along
// +z per primary (at its first call of the hook) adds the same energy to a 20 cm water phantom whichever hook
// pushed it, as every pushed proton stops inside (its 2.2 cm range from at most the primaries' 7.7 cm). The
// totals differ by the noise of the nuclear losses of 300 primaries and 300 pushed protons: each history's
// deposit varies by some 15 MeV (one in ten 100 MeV protons loses some 50 MeV to a nuclear event), so the
// sum of 600 varies by about 370 MeV, 1 % of the 42,000 MeV deposited; a tolerance of 4 % is over 4 sigma of
// the difference of two runs. Pushes that were dropped (as those from the scoring, crossing, initial and
// final hooks were) leave the 15,000 MeV of the pushed protons out. The scattering hook pushes at B before
// the navigation has moved B into its next voxel; the step limiter pushes at A. Pushes from hooks that hold
// no step of a track - UserHook_Edistrib with the step it is handed, Plugin_beforeTracingRays and
// UserHook_init with none (in UserHook_init the particle table does not exist yet: the missing step is what
// the result says, -5, not an unknown particle code) - return -5, warn once, and leave the dose as without
// them. So does a push at B from UserHook_stepLimiter: the step's end is not chosen yet there (such pushes
// started at the phantom's edge, and deposited 12.5 of their 50 MeV).
TEST_F(PluginValuesRun, AParticlePushedFromAHookThatHoldsAStepIsTracked) {
  const std::string deep =
      "region: Phantom ; L = [4,4,20] ; pivot = [0.5,0.5,0] ; voxels = [4,4,200] ; material = water ; "
      "score = [dose, edep]\npb: 1 0 ; particle = proton ; T = 100 ; Xsec = gauss ; FWHM = 0.5\n";
  auto runPushing = [&](const std::string& hook) {
    std::filesystem::remove_all(dir / "out");
    write("brix.inp", "nprim = 300\nrandSeedRoot = 7\nplugin<\n  pushFrom = " + hook + "\nplugin>\n" + deep);
    env["BRIXPLUGINS"] = valuesFixture("bad_values");
    return run({"-f", "brix.inp", "-o", "out", "-numThreads", "4"});
  };
  const RunResult none = runPushing("none");
  ASSERT_EQ(none.status, 0) << none.out << none.err;
  const double withoutPushes = expectFiniteMaps("no pushes");
  const RunResult aft = runPushing("UserHook_step_aft");
  ASSERT_EQ(aft.status, 0) << aft.out << aft.err;
  const double fromStepAft = expectFiniteMaps("UserHook_step_aft");
  EXPECT_EQ(readPushCount(dir / "out" / "pushes.txt").pushed, 300);
  // 300 pushed protons of 50 MeV beside 300 of 100 MeV: half as much again, less the few per cent more the
  // faster ones lose to nuclear events (about 0.52).
  EXPECT_NEAR((fromStepAft - withoutPushes) / withoutPushes, 0.52, 0.04);

  for (const char* hook : {"UserHook_step_initial", "UserHook_Edep_Scorer", "UserHook_region_boundary_crossing",
                           "UserHook_step_final", "UserHook_mcs_aft", "UserHook_stepLimiter_atA"}) {
    SCOPED_TRACE(hook);
    const RunResult r = runPushing(hook);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const PushCount c = readPushCount(dir / "out" / "pushes.txt");
    EXPECT_EQ(c.pushed, 300);
    EXPECT_EQ(c.refused, 0);
    EXPECT_FALSE(valuesHolds(r.out + r.err, "Warning: plugin callback pushParticle")) << r.out << r.err;
    EXPECT_NEAR(expectFiniteMaps(hook), fromStepAft, 0.04 * fromStepAft);
  }

  for (const char* hook : {"UserHook_Edistrib", "Plugin_beforeTracingRays", "UserHook_init", "UserHook_stepLimiter"}) {
    SCOPED_TRACE(hook);
    const RunResult r = runPushing(hook);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const PushCount c = readPushCount(dir / "out" / "pushes.txt");
    EXPECT_EQ(c.pushed, 0);
    EXPECT_GT(c.refused, 0);
    EXPECT_EQ(c.result, -5);
    expectOneWarningLine(r, std::string(kCallback) + "pushParticle: ", hook);
    EXPECT_TRUE(valuesHolds(r.out + r.err, "; the result is -5")) << r.out << r.err;
    // Nothing was pushed and no random number drawn: the run is the run without the plugin's pushes (the
    // same seed; only the order in which the threads add to a voxel may round differently).
    EXPECT_NEAR(expectFiniteMaps(hook), withoutPushes, 1e-9 * withoutPushes);
  }
}

// Tracks cut at the step cap are blamed on the hook whose values shaped most of their steps: a plugin
// cross-section of 1e10 cm2/g puts an interaction every 1e-10 cm; an angle of 3 rad from UserHook_mcs_theta
// turns every step back, so that the phantom's 1 um steps (maxStepSize) keep the tracks where they are. Each
// run ends with status 0 (the values are the plugin's to choose) and says which hook of which library cut
// its tracks, not the engine's own limits. Angles that turn back steps of the engine's usual length cut
// nothing: each step still loses its share of the energy.
TEST_F(PluginValuesRun, TracksCutAtTheStepCapNameTheHookWhoseValuesCutThem) {
  std::string shortSteps = kValuesWater;
  shortSteps.replace(shortSteps.find("material = water ;"), 18, "material = water ; maxStepSize = 0.0001 ;");
  struct Case {
    const char* hook;
    const char* value;
    const std::string& phantom;
    const char* line;  // after the count of tracks; null: no track is cut
  };
  const Case cases[] = {
      {"UserHook_Mass_Attenuation", "1e10", kValuesWater,
       " cut by the cross-section of plugin hook UserHook_Mass_Attenuation ("},
      {"UserHook_mcs_theta", "3", shortSteps, " cut by the scattering angles of plugin hook UserHook_mcs_theta ("},
      {"UserHook_mcs_theta", "3", kValuesWater, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hook) + (c.line == nullptr ? " (no cut)" : ""));
    std::filesystem::remove_all(dir / "out");
    const RunResult r = runHook(c.hook, c.value, c.phantom, 8);
    if (c.line == nullptr) {
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_FALSE(valuesHolds(r.out + r.err, "cut at 10000 steps")) << r.out << r.err;
      expectFiniteMaps(c.hook);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string console = r.out + r.err;
    EXPECT_TRUE(valuesHolds(console, std::string(c.line) + valuesFixture("bad_values") + ")")) << console;
    EXPECT_TRUE(valuesHolds(console, "most of its steps were ")) << console;
    EXPECT_FALSE(valuesHolds(console, "cut by the engine's own step limits")) << console;
    expectFiniteMaps(c.hook);
  }
}

// Directions are the source's to scale: (0, 0, 3e38) and (1e-32, 0, 1e-30) are directions of non-zero
// length, which the engine makes unit vectors without overflow or underflow (the first stopped the run
// at "ciao at src/geometryStep:459", the second left every particle without a direction and the dose 0).
// The protons go along them: the huge one along the field axis to the 100 MeV Bragg peak at 7.7 cm.
TEST_F(PluginValuesRun, AUserSourceDirectionOfAnySizeIsTracked) {
  for (const char* direction : {"huge", "tiny"}) {
    SCOPED_TRACE(direction);
    std::filesystem::remove_all(dir / "out");
    write("brix.inp", std::string("nprim = 100\nplugin<\n  sourceDir = ") + direction + "\nplugin>\n" +
                          "region: Phantom ; L = [4,4,10] ; pivot = [0.5,0.5,0] ; voxels = [4,4,100] ; "
                          "material = water ; score = [dose, edep, LETd]\n");
    env["BRIXPLUGINS"] = valuesFixture("bad_source");
    const RunResult r = run({"-f", "brix.inp", "-o", "out", "-numThreads", "4"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(valuesHolds(r.out + r.err, "ciao")) << r.out << r.err;
    EXPECT_GT(expectFiniteMaps(direction), 0.0);
    if (std::string(direction) == "huge") {
      const MetaImage dose = scoreMap("Dose");
      ASSERT_TRUE(dose.ok) << dose.error;
      EXPECT_NEAR(distalDepth(integratedDepthDose(dose), 0.8), pstarRange(100), 0.2);
    }
  }
}

#endif  // BRIX_TEST_FIXTURE_PLUGINS

}  // namespace
}  // namespace brixtest
