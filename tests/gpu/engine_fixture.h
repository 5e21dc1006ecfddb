// A small run case for the GPU engine's own tests: one water-like material, the 29 particle types, one
// voxel region in one geometry set-up, a handful of primaries. The engine's tests link the engine's
// objects directly and run them on the OpenCL devices selected with BGE_CL_DEVICE_TYPE=all (PoCL's CPU
// device; the test program's environment asks PoCL for two of them).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "support/temp_dir.h"

namespace brixtest {

//! Engine state back to what the library has at load, and the device-type choice set for PoCL.
inline void resetEngine() {
  using namespace brix;
  // A death test runs its statement in a fresh copy of the test program. A fork of this one would carry
  // none of the OpenCL runtime's worker threads: the copy would start with whatever locks they held, and its
  // leak check at exit would find everything only those threads' stacks refer to.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two PoCL devices, so that selection and queue layout are seen over more than one device; PoCL reads
  // this when the platform is first asked for, which is after the first reset.
  setenv("POCL_DEVICES", "pthread pthread", 1);
  setenv("BGE_CL_DEVICE_TYPE", "all", 1);
  for (const char* v : {"BGE_CL_PLATFORM", "BGE_CL_GPULIST", "BGE_CL_GPUTRACKINGLOAD", "BGE_CL_NQUEUEDEV",
                        "BGE_PRIMARY_MAX_BATCH", "BGE_SECONDARY_MULT_FACTOR", "BGE_CL_PROGRAM_FILE"})
    unsetenv(v);
  // The profiling events hold their commands' buffers: released before the context, as bge_cleanup does.
  for (cl_event e : ev_timing)
    if (e) clReleaseEvent(e);
  ev_timing.clear();
  if (context) clCleanup();
  verbLevel = 0;
  debugLev = 0;
  selectedPlatform = 0;
  selectedGPU.clear();
  gpuTrackingLoad.clear();
  configuredTrackingLoad.clear();
  nqueuedev = 6;
  NPrimBatchMax = 1000000;
  secMultFactor = 1;
  NRayBufferMax = 1000000;
  device_id.clear();
  clDeviceCount = 0;
  numActiveGPU = 0;
  std::memset(static_cast<void*>(&runProperties), 0, offsetof(RunProperties_s, pbStart));
  std::memset(reinterpret_cast<char*>(&runProperties) + offsetof(RunProperties_s, VAVLUT), 0,
              sizeof(RunProperties_s) - offsetof(RunProperties_s, VAVLUT));
}

//! The host data of the small case; fill() points the engine's record at it.
struct SmallCase {
  static constexpr int kNpart = 29;
  static constexpr int kNcol = 16;  // 10 header cells and one element
  std::vector<brix::pdata_s> pdata;
  std::vector<brix::MatPartProperties_struct> matPart;
  std::vector<float> matTable;
  std::vector<brix::Region_s> regions;
  std::vector<float> rho{1.0f};
  std::vector<int16_t> imat{0};
  std::vector<uint32_t> mask{0};
  std::vector<double> scorers{0.0};
  std::vector<brix::GeometryLayout_s> layouts;
  std::vector<float> residual = std::vector<float>(100, 1.0f);
  std::vector<brix::RayGPU_s> primaries;
  std::string outputDir;

  explicit SmallCase(const std::string& out, int nprim = 8) : outputDir(out) {
    pdata.resize(kNpart);
    for (int j = 0; j < kNpart; ++j) pdata[j] = brix::pdata_s{j, 938.272f, 1.0073f, 1, 1, 0, 1, 1.0f};
    matPart.resize(kNpart);
    std::memset(static_cast<void*>(matPart.data()), 0, matPart.size() * sizeof(matPart[0]));
    matTable.assign(kNcol, 0.0f);
    auto setInt = [&](int cell, int32_t v) { std::memcpy(&matTable[cell], &v, sizeof v); };
    setInt(0, 17);  // material identifier
    matTable[2] = 75.0f;
    matTable[3] = 1.0f;
    setInt(9, 1);    // one element
    setInt(10, 7708);  // its identifier
    matTable[11] = 8.0f;
    regions.resize(1);
    std::memset(static_cast<void*>(regions.data()), 0, sizeof(brix::Region_s));
    layouts.resize(1);
    std::memset(static_cast<void*>(layouts.data()), 0, sizeof(brix::GeometryLayout_s));
    primaries.resize(nprim);
    for (int i = 0; i < nprim; ++i) {
      brix::RayGPU_s& r = primaries[i];
      std::memset(static_cast<void*>(&r), 0, sizeof r);
      r.T = 100.0 + i;
      r.iray = 2;
      r.wei = 1;
      r.ireg = 255;
      r.generation = 1;
      r.randState = 1234567u + i;
    }
    std::filesystem::create_directories(out + "/log");
  }

  void fill() {
    brix::RunProperties_s& rp = brix::runProperties;
    rp.WaterIonizPotential = 75.0f;
    rp.lTracking_mcs = 1;
    rp.lTracking_fluc = 1;
    rp.recalculationMode = 1;  // no influence matrix: the batch is one pool of primaries
    rp.Nmat = 1;
    rp.Npart = kNpart;
    rp.Nreg = 1;
    rp.Nglayout = 1;
    rp.PData = &pdata;
    rp.matTable = matTable.data();
    rp.ncolPerMat = kNcol;
    rp.matPartMatrix = matPart.data();
    rp.iregPhantom = -1;
    rp.regions = &regions;
    rp.rhoAllRegions = &rho;
    rp.ImatAllRegions = &imat;
    rp.scorerArray = &scorers;
    rp.ScoringMaskAllRegions = &mask;
    rp.glayouts = &layouts;
    rp.RESIDUALPROTONLET_TAB = residual.data();
    rp.RESIDUALPROTONRANGE_TAB = residual.data();
    rp.RESIDUALPROTONEVSRANGE_TAB = residual.data();
    rp.primaryList = &primaries;
    rp.outputDir = outputDir.c_str();
    rp.mcsSigmaCRescaleFactor = 1.0f;
    rp.stopPowDtMax = 0.1f;
  }
};

//! Captures standard output while alive.
class CaptureCout {
 public:
  CaptureCout() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  ~CaptureCout() { std::cout.rdbuf(old_); }
  std::string str() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

}  // namespace brixtest
