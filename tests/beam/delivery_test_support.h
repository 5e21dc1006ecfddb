// Test support for the delivery manager: a fresh manager over a small region list, and checks of a
// region's pose.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "beam/delivery_manager.h"
#include "core/colors.h"
#include "geometry/geometry_test_support.h"
#include "geometry/region_manager.h"

namespace deliverytest {

// Poses are built from single-precision sines and cosines of whole degrees: 1e-5 cm leaves room for
// their rounding on boxes of a few cm.
inline constexpr float kPoseTol = 1e-5f;

//! Regions Room, Phantom (the default phantom) and those of the input text; a fresh delivery manager
//! without reports; slot 0 saved as the run set-up does.
inline void freshPlan(const std::string& regionText) {
  brix::disableOutputColoring();
  geomtest::freshRegions(true);
  if (!regionText.empty()) geomtest::importText(regionText);
  brix::deliveryManager = brix::DeliveryManager();
  brix::deliveryManager.lReport = false;
  brix::regManager.saveRegions(0);
}

inline brix::Region& region(const std::string& id) {
  brix::Region* r = brix::getRegion(id);
  EXPECT_NE(r, nullptr) << id;
  return *r;
}

inline void expectVec(const brix::vec3dRT& got, float x, float y, float z, const std::string& what) {
  EXPECT_NEAR(got.x, x, kPoseTol) << what;
  EXPECT_NEAR(got.y, y, kPoseTol) << what;
  EXPECT_NEAR(got.z, z, kPoseTol) << what;
}

//! The region's origin and axes, and its matrices agreeing with them (local point (1,2,3) through
//! local2global lands at O + 1 l + 2 u + 3 f).
inline void expectPose(const std::string& id, brix::vec3dRT O, brix::vec3dRT l, brix::vec3dRT u,
                       brix::vec3dRT f) {
  const brix::Region& r = region(id);
  expectVec(r.bbox.frame.O, O.x, O.y, O.z, id + " O");
  expectVec(r.bbox.frame.l, l.x, l.y, l.z, id + " l");
  expectVec(r.bbox.frame.u, u.x, u.y, u.z, id + " u");
  expectVec(r.bbox.frame.f, f.x, f.y, f.z, id + " f");
  brix::vec3dRT p(1, 2, 3);
  brix::applyTransformToPoint(&r.local2global, p);
  expectVec(p, O.x + l.x + 2 * u.x + 3 * f.x, O.y + l.y + 2 * u.y + 3 * f.y, O.z + l.z + 2 * u.z + 3 * f.z,
            id + " local2global");
}

}  // namespace deliverytest
