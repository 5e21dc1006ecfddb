// Test support for the beam model: a run's fields and beam lists built from input text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../geometry/geometry_test_support.h"
#include "beam/pencil_beam.h"
#include "beam/pencil_beams.h"
#include "core/beam_settings.h"
#include "core/primary_counters.h"
#include "core/verbosity.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"
#include "materials/particle_table.h"

namespace beamtest {

//! Fresh regions, the fields of the input text (or the default field), one geometry set-up, empty beam
//! lists and masters, the particle table; all verbosity off.
struct FieldsFixture {
  std::vector<brix::GeometryLayout_s> layouts;

  explicit FieldsFixture(const std::string& text = "") {
    brix::particleManager.init();
    geomtest::freshRegions(false);
    brix::penbeams.clear();
    brix::penbeams_all.clear();
    brix::pbmasters.clear();
    brix::pbdefault = brix::PencilBeam();
    brix::lNprimIsSet = false;
    brix::lUseUserSource = false;
    brix::gBRIX = brix::ParsedBlock();
    brix::gBRIX.init("test", text, 1, 0);
    brix::loadFields();
    geomtest::singleSetup(layouts);
  }
};

//! A beam read from a definition line on a copy of the default beam.
inline brix::PencilBeam beamFrom(const std::string& line) {
  brix::PencilBeam b = brix::pbdefault;
  b.init(line);
  return b;
}

}  // namespace beamtest
