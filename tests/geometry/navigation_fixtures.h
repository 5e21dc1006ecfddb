// Hand-built region tables for the navigation, set-up and result tests: regions placed directly (no
// input blocks), linked into the tree and recorded as geometry set-ups in brix::regManager.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "geometry/region_manager.h"

namespace brix::regiontest {

// Dose of 1 MeV deposited in 1 mm3 of water (1 mg): 1.602176462e-13 J / 1e-6 kg [Gy].
constexpr double kDoseOfOneMeVInOneCubicMillimetre = 1.602176462e-7;

struct BoxSpec {
  std::string id;
  vec3dRT O{0, 0, 0};
  vec3dRT L{1, 1, 1};
  i3d nn{1, 1, 1};
  vec3dRT pivot{0.5f, 0.5f, 0.5f};
  vec3dRT l{1, 0, 0};
  vec3dRT u{0, 1, 0};
  vec3dRT f{0, 0, 1};
};

// A region list holding only a Room of 100 cm, emptied set-ups and fresh save slots.
class RegionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegionManager& m = regManager;
    m.regions.clear();
    m.fields.clear();
    m.glayouts.clear();
    m.customRegions.clear();
    m.regionSlots.assign(101, {});
    m.fieldSlots.assign(101, {});
    m.slotSaved.assign(101, false);
    BoxSpec room;
    room.id = "Room";
    room.L = {100, 100, 100};
    add(room, kNoRegion);
  }
  void TearDown() override {
    regManager.regions.clear();
    regManager.fields.clear();
    regManager.glayouts.clear();
    regManager.customRegions.clear();
  }

  // Appends the region under parent (255: none) and returns its UID.
  static int add(const BoxSpec& s, int parent = 0) {
    Region r;
    r.ID = s.id;
    r.bbox.frame.O = s.O;
    r.bbox.frame.l = s.l;
    r.bbox.frame.u = s.u;
    r.bbox.frame.f = s.f;
    r.bbox.pivot = s.pivot;
    r.setExtent(s.L);
    r.setVoxels(s.nn);
    r.updateTransformations();
    const int uid = static_cast<int>(regManager.regions.size());
    r.ireg = static_cast<uint8_t>(uid);
    r.parIdx = static_cast<uint8_t>(parent);
    regManager.regions.push_back(r);
    if (parent != kNoRegion) {
      Region& p = regManager.regions[parent];
      p.children[p.nchild++] = static_cast<uint8_t>(uid);
    }
    return uid;
  }

  static Region& region(int uid) { return regManager.regions[uid]; }

  // Records the current placement as one set-up and consolidates (one set-up in all).
  static void consolidate() {
    regManager.addGeometrySetup();
    regManager.consolidateGeometrySetups();
  }
};

}  // namespace brix::regiontest
