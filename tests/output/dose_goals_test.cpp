#include "output/dose_goals.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/phantom_grid.h"
#include "core/roi_settings.h"
#include "geometry/roi.h"

namespace {

// Three ROIs: two targets (bits 1 and 4, listed in that order) and an organ at risk (bit 2).
class DoseGoals : public ::testing::Test {
 protected:
  void SetUp() override {
    t1.bit = 1;
    t1.plannedDose = 2.0f;
    oar.bit = 2;
    oar.maxDose = 0.5f;
    t2.bit = 4;
    t2.plannedDose = 3.0f;
    brix::Rois = {&t1, &oar, &t2};
    brix::ptvMask = 1 | 4;
    brix::oarMask = 2;
    brix::oarDefaultWeight = 50.0f;
  }
  void TearDown() override {
    brix::Rois.clear();
    brix::ptvMask = brix::oarMask = 0;
    brix::ROI = brix::Arr3d<int>();
  }
  brix::Roi t1, oar, t2;
};

TEST_F(DoseGoals, TargetsFirstThenOrgans) {
  // Voxels: 0 none, 1 target 1, 2 target and organ, 3 both targets, 4 target 2 only, 5 organ, 6 a target
  // bit no listed ROI owns (8 is in no mask either).
  const std::vector<int> labels = {0, 1, 1 | 2, 1 | 4, 4, 2, 8};
  brix::ROI.resize(int(labels.size()), 1, 1);
  for (std::size_t k = 0; k < labels.size(); ++k) brix::ROI.data[k] = labels[k];
  brix::ptvMask |= 8;

  std::vector<int> vox = {42};
  std::vector<double> goal = {1.0};
  std::vector<float> w = {9.0f};
  int nptv = 7;
  for (int call = 0; call < 2; ++call) {  // a second call gives the same lists
    brix::buildDgoal(vox, goal, w, nptv);
    EXPECT_EQ(nptv, 4);
    EXPECT_EQ(vox, (std::vector<int>{1, 2, 3, 4, 2, 5}));
    EXPECT_EQ(goal, (std::vector<double>{2.0, 2.0, 2.0, 3.0, 0.5, 0.5}));
    EXPECT_EQ(w, (std::vector<float>{1, 1, 1, 1, 50, 50}));
  }
}

TEST_F(DoseGoals, EmptyGridOrNoROIsGiveNothing) {
  std::vector<int> vox = {1};
  std::vector<double> goal = {1.0};
  std::vector<float> w = {1.0f};
  int nptv = 3;
  brix::buildDgoal(vox, goal, w, nptv);
  EXPECT_TRUE(vox.empty() && goal.empty() && w.empty());
  EXPECT_EQ(nptv, 0);
  brix::ROI.resize(2, 1, 1);
  brix::ROI.data[0] = brix::ROI.data[1] = 1;
  brix::Rois.clear();
  brix::buildDgoal(vox, goal, w, nptv);
  EXPECT_TRUE(vox.empty());
  EXPECT_EQ(nptv, 0);
}

}  // namespace
