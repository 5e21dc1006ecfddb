// Shared by the nuclear tests: the built-in materials and particles set up as the run does, the shipped
// parameter tables loaded from the build's data repository, and a writer of small synthetic event
// libraries.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/colors.h"
#include "core/data_manager.h"
#include "core/path_utils.h"
#include "core/physics_settings.h"
#include "core/verbosity.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "physics/nuclear_inelastic_data.h"

namespace brixtest {

struct LibFrag {
  int Z, A;
  float Ek, Cx, Cy, Cz;
};
struct LibEvent {
  float projEk, Q;
  std::vector<LibFrag> frags;
};

// Projectile and target of a library header, as (Z, A) pairs.
struct LibNuclei {
  int projZ, projA, targZ, targA;
};
inline constexpr LibNuclei kProtonOnC12{1, 1, 6, 12};

// A library image: header, then nbin x neventbin events of eventSize bytes (events repeat cyclically). The
// header names the nuclei of the slot the image fills (protons on carbon-12 unless given).
inline std::string eventLibraryImage(float Ekmin, float Ekmax, int nbin, int neventbin, int eventSize,
                                     const std::vector<LibEvent>& events, LibNuclei nuclei = kProtonOnC12) {
  std::string b(36 + static_cast<std::size_t>(nbin) * neventbin * eventSize, '\0');
  int32_t hi[4] = {nuclei.projA, nuclei.projZ, nuclei.targA, nuclei.targZ};
  std::memcpy(&b[0], hi, 16);
  std::memcpy(&b[16], &Ekmin, 4);
  std::memcpy(&b[20], &Ekmax, 4);
  std::memcpy(&b[24], &nbin, 4);
  std::memcpy(&b[28], &neventbin, 4);
  std::memcpy(&b[32], &eventSize, 4);
  for (int e = 0; e < nbin * neventbin; ++e) {
    const LibEvent& ev = events[e % events.size()];
    char* rec = &b[36 + static_cast<std::size_t>(e) * eventSize];
    int32_t nfrag = static_cast<int32_t>(ev.frags.size());
    std::memcpy(rec, &ev.projEk, 4);
    std::memcpy(rec + 4, &ev.Q, 4);
    std::memcpy(rec + 8, &nfrag, 4);
    for (int j = 0; j < nfrag; ++j) {
      const LibFrag& f = ev.frags[j];
      std::memcpy(rec + 12 + 24 * j, &f.Z, 4);
      std::memcpy(rec + 16 + 24 * j, &f.A, 4);
      std::memcpy(rec + 20 + 24 * j, &f.Ek, 4);
      std::memcpy(rec + 24 + 24 * j, &f.Cx, 4);
      std::memcpy(rec + 28 + 24 * j, &f.Cy, 4);
      std::memcpy(rec + 32 + 24 * j, &f.Cz, 4);
    }
  }
  return b;
}

class NuclearTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    brix::disableOutputColoring();
    for (int& v : brix::Verbose) v = 0;
    brix::particleManager.reset();
    brix::particleManager.init();
    brix::matManager.init();
    brix::matManager.activateAllMaterials();
    brix::matManager.buildMatTable();
    brix::lTracking_nuc_inel = true;
    brix::lTracking_nuc_el = true;
    brix::brixdir = "/nonexistent-brixdir";  // no libraries unless a test asks for them
  }
  void TearDown() override {
    brix::matManager.materials.clear();
    brix::particleManager.reset();
  }
  // Loads and prepares the shipped parameter tables (once per process).
  static void loadShippedTables() {
    static bool done = false;
    if (done) return;
    brix::dataManager.init(std::string(BRIX_TEST_BRIXDIR) + "/libBrix.data");
    testing::internal::CaptureStdout();
    ASSERT_EQ(brix::initInelasticNuclearInteractions(), 0);
    testing::internal::GetCapturedStdout();
    done = true;
  }
  int mat(const char* name) {
    const int i = brix::matManager.findMat(name);
    EXPECT_GE(i, 0) << name;
    return i;
  }
};

}  // namespace brixtest
