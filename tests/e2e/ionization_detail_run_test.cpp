// A whole run scoring ionization detail with a small database written by the test: the run finds its
// scoring entry and writes the track-length map, positive in every layer the beam crosses.
#include <gtest/gtest.h>

#include <string>

#include "e2e/program_runner.h"
#include "support/metaimage.h"

namespace brixtest {
namespace {

class IonizationDetailRun : public ProgramRunTest {};

TEST_F(IonizationDetailRun, WritesPositiveMapsAlongTheBeam) {
  write("id.db", "2 2\nE Q\n1 5\n256 6\n");
  write("BRIXID_delta.db", "h\nh\n0.001 1 0.1\n0.1 2 0.2\n");
  write("brix.inp",
        "nprim = 100\n"
        "region: Phantom ; L = [10,10,10] ; pivot = [0.5,0.5,0] ; voxels = [1,1,10] ; material = water ; "
        "score = [ionizationDetail]\n"
        "pb: 1 0 ; particle = proton ; T = 150 ; Xsec = gauss ; FWHM = 0.942\n"
        "ionizationDetail<\n database = id.db\nionizationDetail>\n");
  const RunResult r = run({"-f", "brix.inp", "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* name : {"ID_Phi", "ID_gQ"}) {
    SCOPED_TRACE(name);
    const MetaImage m = readMetaImage((dir / "out" / "score" / ("Phantom." + std::string(name) + ".mhd")).string());
    ASSERT_TRUE(m.ok) << m.error;
    ASSERT_EQ(m.values.size(), 10u);
    for (float v : m.values) EXPECT_GT(v, 0.f);
  }
}

}  // namespace
}  // namespace brixtest
