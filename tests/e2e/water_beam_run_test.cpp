// Whole runs of the program on a proton pencil beam in water, read back from the MetaImage maps it writes
// (with the independent reader) and measured as a physicist would: the run as a user makes it, from the
// input deck to the written dose, must put the Bragg peak where published ranges say and keep the energy.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "e2e/program_runner.h"
#include "support/depth_dose.h"
#include "support/metaimage.h"
#include "support/published_physics.h"

namespace brixtest {
namespace {

class WaterBeamRun : public ProgramRunTest {
 protected:
  //! Runs a 150 MeV pencil beam (sigma 4 mm) of n primaries into 20 cm of water scored in 1 mm layers over
  //! 10 x 10 cm; extra lines go into the deck.
  void runBeam(int n, const std::string& extra = "") {
    std::ostringstream deck;
    deck << "nprim = " << n << "\n"
         << extra
         << "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,200] ; material = water ; "
            "score = [Edep, dose]\n"
         << "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n";
    write("brix.inp", deck.str());
    const RunResult r = run({"-f", "brix.inp", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    edep = readMetaImage((dir / "out" / "score" / "Phantom.Edep.mhd").string());
    dose = readMetaImage((dir / "out" / "score" / "Phantom.Dose.mhd").string());
    ASSERT_TRUE(edep.ok) << edep.error;
    ASSERT_TRUE(dose.ok) << dose.error;
    ASSERT_EQ(edep.values.size(), 200u);
  }
  double totalEdep() const {
    double s = 0;
    for (float v : edep.values) s += v;
    return s;
  }
  MetaImage edep, dose;
};

// Every process on. R80 of the written depth dose within 0.5 % of the PSTAR CSDA range (15.77 g/cm2): the
// range accuracy a plan needs, half the 1 % error this run must catch; with 600 primaries R80 scatters by
// ~0.1 mm (Bohr sigma 1.7 mm / sqrt(600)). The dose map is the deposit over the voxel's mass:
// D = E x 1.602e-10 / (rho V) Gy per primary, to float precision.
TEST_F(WaterBeamRun, BraggPeakOfTheWrittenDepthDoseLiesAtThePstarRange) {
  runBeam(600);
  const DepthDose idd = integratedDepthDose(edep);
  EXPECT_NEAR(idd.dz, 0.1, 1e-6);
  EXPECT_NEAR(distalDepth(idd, 0.8), 15.77, 0.005 * 15.77);
  const Peak p = findPeak(idd);
  EXPECT_GT(p.depth, 15.0);
  EXPECT_LT(p.depth, distalDepth(idd, 0.8));
  // Per primary, 95 % of the beam's energy stays in the phantom (the rest leaves with neutrons, photons
  // not emitted and nuclear binding): between 90 and 99 %.
  EXPECT_GT(totalEdep(), 0.90 * 150);
  EXPECT_LT(totalEdep(), 0.99 * 150);
  const double mass = 10 * 10 * 0.1;  // [g] water layer
  for (std::size_t k = 0; k < 200; ++k)
    EXPECT_NEAR(dose.values[k], edep.values[k] * kMeVToGyGram / mass, 1e-5 * dose.values[k] + 1e-30) << k;
}

// Nuclear interactions off: nothing leaves 20 cm of water laterally wide 10 cm, so the written deposit per
// primary is the beam's 150 MeV. 1e-5 is the float precision of the written layers' sum, a thousand times
// below a 1 % loss.
TEST_F(WaterBeamRun, WithoutNuclearInteractionsTheWrittenDepositIsTheBeamEnergy) {
  runBeam(300, "lTracking_nuc = f\n");
  EXPECT_NEAR(totalEdep(), 150.0, 1e-5 * 150);
}

}  // namespace
}  // namespace brixtest
