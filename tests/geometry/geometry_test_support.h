// Test support for the geometry tests: a scratch folder, region import from input text, a region list in
// a known state, and small grid files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/verbosity.h"
#include "formats/mhd_writer.h"
#include "geometry/region_manager.h"
#include "input/parsed_block.h"
#include "support/temp_dir.h"

namespace geomtest {

using brixtest::TempDir;
using brixtest::writeFile;

//! Imports every "region" block, then every "field" block, of the input text into brix::regManager.
inline void importText(const std::string& text) {
  brix::ParsedBlock root;
  root.init("test", text, 1, 0);
  for (const char* kind : {"region", "field"})
    for (brix::ParsedBlock* b = root.getNamedBlock(kind, nullptr); b; b = root.getNamedBlock(kind, b))
      brix::regManager.importRegion(b, false);
}

//! The region list after reset and the default phantom, all verbosity off.
inline void freshRegions(bool withPhantom = true) {
  for (int& v : brix::Verbose) v = 0;
  brix::regManager.fields.clear();
  brix::regManager.reset();
  if (withPhantom) brix::regManager.addDefaultPhantom();
}

//! A MetaImage of MET_SHORT values with the data in the header file; voxel size 1 mm... as given by box.
inline void writeShortMhd(const std::string& path, const std::vector<short>& values, brix::i3d dims,
                          const brix::Box3D& box) {
  std::string text = brix::mhdHeaderText(dims, box, "MET_SHORT");
  text.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(short));
  writeFile(path, text);
}

inline brix::Box3D cornerBox(brix::vec3dRT corner, brix::vec3dRT L) {
  brix::Box3D b;
  b.frame.O = corner;
  b.frame.l = brix::vec3dRT(1, 0, 0);
  b.frame.u = brix::vec3dRT(0, 1, 0);
  b.frame.f = brix::vec3dRT(0, 0, 1);
  b.pivot = brix::vec3dRT(0, 0, 0);
  b.L = L;
  return b;
}

//! A one-set-up layout array for the given regions (their own placements), hooked into every region.
inline void singleSetup(std::vector<brix::GeometryLayout_s>& layouts) {
  auto& regs = brix::regManager.regions;
  layouts.resize(regs.size());
  for (std::size_t i = 0; i < regs.size(); ++i) layouts[i] = brix::layoutOf(regs[i]);
  for (brix::Region& r : regs) {
    r.geometries = layouts.data();
    r.ngeom = 1;
  }
}

}  // namespace geomtest
