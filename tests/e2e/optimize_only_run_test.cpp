// The optimise-only mode on a plan without regions of interest: the run is set up, then stops with a clear
// message and a non-zero status before tracking anything, since the optimiser has no target to fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/program_runner.h"

namespace brixtest {
namespace {

class OptimizeOnlyRun : public ProgramRunTest {};

TEST_F(OptimizeOnlyRun, WithoutPlanningRoisStopsAfterTheSetUp) {
  write("brix.inp",
        "nprim = 100\n"
        "region: Phantom ; L = [10,10,20] ; pivot = [0.5,0.5,0] ; voxels = [1,1,20] ; material = water ; "
        "score = [dose]\n"
        "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n");
  const RunResult r = run({"-f", "brix.inp", "-o", "out", "-optimizeOnly"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string all = r.out + r.err;
  EXPECT_NE(all.find("the pencil-beam weight optimiser needs a planning target"), std::string::npos) << all;
  EXPECT_NE(r.out.find("Setting ionization potential of water"), std::string::npos) << r.out;  // set up
  EXPECT_EQ(r.out.find("Tracking particles"), std::string::npos) << r.out;                      // nothing tracked
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "score" / "Phantom.Dose.mhd"));
}

}  // namespace
}  // namespace brixtest
