/*
 * Tests how affine transformations are loaded from input text into the global list
 * brix::affineTransformations, and from a frame-of-reference file into the global
 * brix::ctAffineTransformation. The helper load parses text into a fresh list with the loader's
 * printout silenced, and map returns a point moved by a transform. Each test resets the globals it
 * changed, so later tests start from an empty list or the identity.
 */
#include "setup/affine_loading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "geometry/affine_transformation.h"
#include "support/temp_dir.h"

namespace {

using brix::vec3dRT;

vec3dRT map(const brix::AffineTransformation& t, vec3dRT p) {
  t.applyToPoint(p);
  return p;
}

// Clears the global list first, so each call sees only the definitions in text; the captured
// printout is thrown away.
void load(const std::string& text) {
  brix::ParsedBlock input;
  input.init("main", text, 1, 0);
  brix::affineTransformations.clear();
  testing::internal::CaptureStdout();
  brix::loadAffineTransformations(&input);
  testing::internal::GetCapturedStdout();
}

TEST(AffineLoading, DefinitionsInInputOrder) {
  load("affinetransformation: 3 ; Tr=[1,0,0]; Rz=90\n"
       "affinetransformation: 3 ; Rz=90; Tr=[1,0,0]\n"
       "affinetransformation: 7 ; Tr=[1,0,0]; Sc=[2,2,2]; Label=5\n"
       "affinetransformation: 8\n"
       "affinetransformation<\n9\nRx = 90\naffinetransformation>\n");
  ASSERT_EQ(brix::affineTransformations.size(), 5u);
  const auto& t = brix::affineTransformations;
  EXPECT_EQ(t[0].ID, 3);
  EXPECT_EQ(t[1].ID, 3);
  // Operations apply in written order: Tr then Rz sends the origin to (1,0,0) and then to (0,1,0),
  // while Rz then Tr leaves it at (1,0,0). Both ID 3 entries are kept.
  const vec3dRT a = map(t[0], vec3dRT(0, 0, 0)), b = map(t[1], vec3dRT(0, 0, 0));
  EXPECT_NEAR(a.x, 0, 1e-6);
  EXPECT_NEAR(a.y, 1, 1e-6);
  EXPECT_NEAR(b.x, 1, 1e-6);
  EXPECT_NEAR(b.y, 0, 1e-6);
  // Tr then Sc moves the origin to x = 1 and doubles it to 2.
  EXPECT_NEAR(map(t[2], vec3dRT(0, 0, 0)).x, 2, 1e-6);
  const brix::AffineTransformation identity;
  // A definition with no operations matches a default-constructed transform.
  EXPECT_EQ(0, std::memcmp(t[3].M, identity.M, sizeof(identity.M)));
  EXPECT_EQ(t[4].ID, 9);
  EXPECT_NEAR(map(t[4], vec3dRT(0, 1, 0)).z, 1, 1e-6);
  brix::affineTransformations.clear();
}

TEST(AffineLoading, MalformedDefinitionsStop) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"affinetransformation: 0 ; Tr=[1,0,0]\n", "ID must be a positive number.*Instead I've found:  0"},
      {"affinetransformation: ID=3 ; Tr=[1,0,0]\n", "first parameter must be the affine transformation ID"},
      {"affinetransformation: 4 ; Sc=[1,0,1]\n", "rescale parameters must be positive"},
      {"affinetransformation: 4 ; Tr\n", "Error in definition of affine transformation with ID = 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each bad definition must end the process with code 1 and a message matching the regex.
    EXPECT_EXIT(load(c.text), ::testing::ExitedWithCode(1), c.message);
  }
}

TEST(AffineLoading, FrameOfReferenceFile) {
  const brixtest::TempDir tmp;
  const std::filesystem::path dir = tmp.str();
  const std::string path = (dir / "FoR.txt").string();
  std::ofstream(path) << "Rx 90\n   \nFy\nZz 5\nTr 1 2\n";
  brix::ctAffineTransformation.identity();
  testing::internal::CaptureStdout();
  brix::loadFoRTransform(path);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Zz 5: "), std::string::npos);
  // Independent composition: (x, y, z) -> Rx90 -> (x, -z, y) -> Fy -> (x, z, y) -> + (1, 2, 0).
  const vec3dRT p = map(brix::ctAffineTransformation, vec3dRT(1, 2, 3));
  EXPECT_NEAR(p.x, 2, 1e-5);
  EXPECT_NEAR(p.y, 5, 1e-5);
  EXPECT_NEAR(p.z, 2, 1e-5);
  // No file: nothing changes.
  brix::loadFoRTransform((dir / "absent.txt").string());
  EXPECT_NEAR(map(brix::ctAffineTransformation, vec3dRT(1, 2, 3)).y, 5, 1e-5);
  // Restores the identity so later tests don't inherit this frame.
  brix::ctAffineTransformation.identity();
}

}  // namespace
