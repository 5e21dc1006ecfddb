// A C++17 host that drives the engine from several threads at once: 4 threads each add 300 batches of 10
// protons and read the counts back, while a fifth adds regions and a sixth tracks the first protons again
// and again. The engine takes the calls one at a time: nothing is lost (12,000 protons, every region), and
// every call returns its documented code. Then, with a plugin loaded, 4 tracking threads run its step hooks,
// which call the engine's exported counts (and once a call that would change it, refused) and print to the
// output sink (a file), while another host thread reads a getter: every call returns, the plugin's answers
// are the run's counts and every track's line is in the file. It prints only "all checks passed" (or the failed checks).
// Arguments: the installation directory and the plugin (tests/plugins/fixtures/embedded_guest_plugin.cpp);
// it runs in a scratch working directory.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "brix_embedding.h"
#include "host_checks.h"

namespace {

constexpr int kAdders = 4, kCalls = 300, kBatch = 10, kRegions = 40, kTrackings = 5;
constexpr int kPluginThreads = 4, kPluginTracks = 200, kReads = 100;

// Tracks the first protons on 4 threads with the plugin's hooks while another thread reads a getter.
void trackWithThePlugin(const char* plugin) {
  CHECK(setenv("BRIXPLUGINS", plugin, 1) == 0);
  CHECK(brixLoadPlugin() == 0);
  CHECK(brixPlugin_init() == 0);
  CHECK(brixSetPThreads(kPluginThreads) == 0);
  CHECK(brixRedirectOutput("plugin_output.txt", nullptr) == 0);
  std::atomic<int> wrong{0};
  std::thread reader([&wrong] {
    for (int k = 0; k < kReads; ++k)
      if (brixGetNumRays() != kBatch + kAdders * kCalls * kBatch) ++wrong;
  });
  CHECK(brixTrackRays(0, kPluginTracks - 1) == 0);
  reader.join();
  CHECK(wrong.load() == 0);
  CHECK(brixGetNumRays() == kBatch + kAdders * kCalls * kBatch);  // the plugin's brixResetRays was refused
  CHECK(brixRedirectOutput(nullptr, nullptr) == 0);
  void* library = dlopen(plugin, RTLD_LAZY | RTLD_NOLOAD);
  CHECK(library != nullptr);
  if (library == nullptr) return;
  auto* probeWrong = reinterpret_cast<int (*)()>(dlsym(library, "guestProbeWrong"));
  auto* probeAsked = reinterpret_cast<int (*)()>(dlsym(library, "guestProbeAsked"));
  CHECK(probeWrong != nullptr && probeAsked != nullptr);
  if (probeWrong != nullptr && probeAsked != nullptr) {
    CHECK(probeWrong() == 0);
    CHECK(probeAsked() > kPluginTracks);
  }
  // Every line the hooks printed is whole, among the engine's own: one per step that asked, one per track
  // that ended.
  std::ifstream printed("plugin_output.txt");
  int steps = 0, tracks = 0;
  for (std::string line; std::getline(printed, line);) {
    if (line == "a step, from a plugin hook") ++steps;
    const std::size_t n = line.size();
    if (line.rfind("track ", 0) == 0 && n > 12 && line.compare(n - 6, 6, " ended") == 0) ++tracks;
  }
  CHECK(tracks >= kPluginTracks);
  if (probeAsked != nullptr) CHECK(steps == probeAsked());
  dlclose(library);
  CHECK(brixPlugin_close() == 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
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
  // A box between its brixAddRegion and its placement lies in the water: a tracking call that comes then is
  // refused by the geometry check (1), as documented; every other call tracks (0).
  threads.emplace_back([&wrong] {
    for (int k = 0; k < kTrackings; ++k) {
      const int r = brixTrackRays(0, kBatch - 1);
      if (r != 0 && r != 1) ++wrong;
    }
  });
  for (std::thread& t : threads) t.join();

  CHECK(wrong.load() == 0);
  CHECK(brixGetNumRays() == kBatch + kAdders * kCalls * kBatch);
  CHECK(brix_NumRegions() == 2 + kRegions);
  CHECK(brixTrackRays(0, kBatch - 1) == 0);
  trackWithThePlugin(argv[2]);
  CHECK(brixClose() == 0);
  if (failures == 0) std::printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
