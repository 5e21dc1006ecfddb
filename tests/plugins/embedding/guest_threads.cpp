// A C++17 host that drives the engine from several threads at once: 4 threads each add 300 batches of 10
// protons and read the counts back, while a fifth adds regions and a sixth tracks the first protons again
// and again. The engine takes the calls one at a time: nothing is lost (12,000 protons, every region), and
// every call returns its documented code. It prints only "all checks passed" (or the failed checks).
// Argument: the installation directory; it runs in a scratch working directory.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "brix_embedding.h"
#include "host_checks.h"

namespace {

constexpr int kAdders = 4, kCalls = 300, kBatch = 10, kRegions = 40, kTrackings = 5;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  CHECK(brixRedirectOutput(nullptr, nullptr) == 0 && brixRedirectError(nullptr, nullptr) == 0);
  CHECK(brixInit(argv[1]) == 0);
  CHECK(waterColumn("Water", 20, 1) == 1);
  float first[kBatch * 7];
  fillRays(first, kBatch, 100);
  CHECK(brixAddRays(2212, kBatch, first) == 0);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kAdders; ++t)
    threads.emplace_back([&wrong] {
      float rays[kBatch * 7];
      fillRays(rays, kBatch, 100);
      for (int k = 0; k < kCalls; ++k) {
        if (brixAddRays(2212, kBatch, rays) != 0) ++wrong;
        if (brixGetNumRays() < kBatch || brix_NumRegions() < 2) ++wrong;
      }
    });
  threads.emplace_back([&wrong] {
    for (int k = 0; k < kRegions; ++k) {
      const std::string name = "Box" + std::to_string(k);
      const float L[3] = {1, 1, 1}, O[3] = {20.f + 2 * k, 0, 0};
      const int uid = brixAddRegion(name.c_str());
      if (uid < 2 || brixSetRegion_extent(uid, L) != 0 || brixSetRegion_origin(uid, O) != 0) ++wrong;
    }
  });
  threads.emplace_back([&wrong] {
    for (int k = 0; k < kTrackings; ++k)
      if (brixTrackRays(0, kBatch - 1) != 0) ++wrong;
  });
  for (std::thread& t : threads) t.join();

  CHECK(wrong.load() == 0);
  CHECK(brixGetNumRays() == kBatch + kAdders * kCalls * kBatch);
  CHECK(brix_NumRegions() == 2 + kRegions);
  CHECK(brixTrackRays(0, kBatch - 1) == 0);
  CHECK(brixClose() == 0);
  if (failures == 0) std::printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
