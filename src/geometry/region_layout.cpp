// Material reindexing of the regions and the shared region arrays (densities, material indexes, scoring
// masks, scorer arena) that tracking and the GPU engine read.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <unordered_map>

#include "core/colors.h"
#include "core/environment.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/output_switches.h"
#include "core/phantom_grid.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "core/version.h"
#include "core/zero_pages.h"
#include "geometry/region_manager.h"
#include "input/string_tools.h"
#include "materials/material_manager.h"

namespace brix {

namespace {

uint64_t machineMemory() { return getTotalSystemMemory(); }

std::string memoryText(uint64_t bytes) { return humanReadableMemorySize(static_cast<unsigned long>(bytes)); }

void markUsed(int imat) {
  if (imat >= 0 && imat < matManager.nmat()) matManager.materials[static_cast<std::size_t>(imat)].isUsed = true;
}

}  // namespace

void RegionManager::reindexMaterials() {
  const bool verbose = Verbose[4] > 4;
  for (Region& r : regions) {
    const std::size_t v = static_cast<std::size_t>(r.nn.x) * r.nn.y * r.nn.z;
    if (r.hasHU) {
      const std::size_t n = r.isHomogeneous ? 1 : v;
      for (std::size_t j = 0; j < n; ++j) {
        const int i = matManager.huLink(r.Imat[j]).imat;
        r.Imat[j] = static_cast<int16_t>(i);
        r.rho[j] = matManager.getMat_rho(i);
        markUsed(i);
      }
      r.material = r.isHomogeneous ? matManager.getMat_ID(r.Imat[0]) : std::string("heterogeneous");
      r.hasHU = false;
      if (verbose) {
        std::cout << "ID => matID " << r.ID << " " << r.material;
        if (r.isHomogeneous) {
          std::cout << " : Imat, rho = " << r.Imat[0] << " " << r.rho[0] << "\n";
        } else {
          std::cout << " : non-uniform composition\n";
          int16_t lo = 0, hi = 0;
          if (n > 0) {
            lo = *std::min_element(r.Imat, r.Imat + n);
            hi = *std::max_element(r.Imat, r.Imat + n);
          }
          std::cout << "imat range = " << lo << "," << hi << "\n";
        }
      }
    } else if (r.isHomogeneous) {
      const int i = matManager.matID_to_idx(r.material);
      if (i < 0) continue;  // the material set-up has refused undefined materials before this step
      r.Imat[0] = static_cast<int16_t>(i);
      r.rho[0] = matManager.getMat_rho(i);
      markUsed(i);
      if (verbose)
        std::cout << "ID => matID " << r.ID << " " << r.material << " : Imat, rho = " << r.Imat[0] << " " << r.rho[0]
                  << "\n";
    } else {
      const std::vector<int16_t> codes(r.Imat, r.Imat + v);
      if (verbose) std::cout << "list of needed material associations:\nimat  ==>  matID ==>  \n" << std::flush;
      for (std::size_t l = 0; l < r.bomImat.size(); ++l) {
        const int i = matManager.matID_to_idx(r.bomMatID[l]);
        if (i < 0) continue;
        const float rho = matManager.getMat_rho(i);
        for (std::size_t k = 0; k < v; ++k)
          if (codes[k] == r.bomImat[l]) {
            r.Imat[k] = static_cast<int16_t>(i);
            r.rho[k] = rho;
            markUsed(i);
          }
        if (verbose) {
          std::printf("%5d ==>  %s  ==>  %5d (rho=%f)\n", r.bomImat[l], r.bomMatID[l].c_str(), i, rho);
          std::fflush(stdout);
        }
      }
    }
  }
}

int scorerBuffersPerSet() {
  if (numGPUDevAvail != 0) return 1;
  if (!lScoringij) return 1;
  // Influence-matrix scoring on the CPU gives every worker thread a scorer buffer of its own, and each
  // scorer keeps one flag byte per buffer: more threads than flag bytes would write past the flags.
  if (pthreads_max_num > kNumScorerBufferFlags) {
    std::cout << orangecolor << "Warning: influence-matrix scoring uses at most " << kNumScorerBufferFlags
              << " worker threads (one scorer buffer each); " << pthreads_max_num << " were asked for"
              << normalcolor << "\n";
    pthreads_max_num = kNumScorerBufferFlags;
  }
  return std::max(1, pthreads_max_num);
}

int memoryCheckLevel(uint64_t needed, uint64_t total) {
  if (needed >= total) return 2;
  if (double(needed) > 0.8 * double(total)) return 1;
  return 0;
}

uint64_t RegionManager::scorerMemoryNeeded(int buffers) {
  uint64_t S = 0, D = 0;
  for (Region& r : regions) {
    const uint64_t v = uint64_t(r.nn.x) * uint64_t(r.nn.y) * uint64_t(r.nn.z);
    r.scorerManager.resize(v, buffers);
    S += r.scorerManager.getNumScoringLocations();
    D += r.isHomogeneous ? 1 : v;
  }
  return 8 * S + 6 * D;
}

namespace {

// The scorer buffers per scorer that the layout will give, without the notices scorerBuffersPerSet prints.
int plannedScorerBuffers() {
  if (numGPUDevAvail != 0 || !lScoringij) return 1;
  return std::max(1, std::min(pthreads_max_num, kNumScorerBufferFlags));
}

std::string bytesText(double bytes) {
  char buf[64];
  const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  int u = 0;
  while (bytes >= 1024 && u < 6) {
    bytes /= 1024;
    ++u;
  }
  std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
  return buf;
}

}  // namespace

double RegionManager::gridBytes(const Region& r, int buffers) const {
  const double v = double(r.nn.x) * double(r.nn.y) * double(r.nn.z);
  const double entries = r.isHomogeneous ? 1.0 : v;
  double bytes = entries * double(sizeof(float) + sizeof(int16_t));  // densities and material indexes
  if (r.hasScoringMask) bytes += v * double(sizeof(uint32_t));
  const RegionScorerManager& m = r.scorerManager;
  double comps = 0;
  for (int i = 0; i < m.nScorers; ++i) comps += m.scorers[i].ncomp;
  const double locations = m.maskIndex ? double(m.NmaskOn) : v;
  bytes += comps * locations * double(buffers) * double(sizeof(double));
  // The phantom's grid also sizes the deposit and dose arrays of the phantom grid (and LETd when scored).
  if (icompare(r.ID, "Phantom")) bytes += v * double(sizeof(double)) * (lScore_LETd ? 3 : 2);
  return bytes;
}

// Each gridded region with its voxel counts and the bytes its grid takes, one line each.
void RegionManager::listGridMemory(std::ostream& out, int buffers) const {
  for (const Region& r : regions) {
    const double v = double(r.nn.x) * double(r.nn.y) * double(r.nn.z);
    if (v <= 1) continue;
    out << "\tregion " << r.ID << ": voxels = [" << r.nn.x << "," << r.nn.y << "," << r.nn.z << "] (" << v
        << " voxels) needs " << bytesText(gridBytes(r, buffers)) << "\n";
  }
}

void RegionManager::checkGridMemory() const {
  const int buffers = plannedScorerBuffers();
  const double machine = double(machineMemory());
  double total = 0;
  for (const Region& r : regions) total += gridBytes(r, buffers);
  if (machine <= 0 || total < machine) return;
  std::cout.flush();
  std::cerr << redcolor << "Error: the voxel grids of the regions need " << bytesText(total)
            << ", more than the memory of this machine (" << bytesText(machine) << ")\n";
  listGridMemory(std::cerr, buffers);
  std::cerr << "Please use fewer voxels or fewer scorers" << normalcolor << "\n" << std::flush;
  haltWithError();
}

void RegionManager::layoutContiguousArrays() {
  const int buffers = scorerBuffersPerSet();
  const uint64_t M = scorerMemoryNeeded(buffers);
  const uint64_t T = machineMemory();
  const int level = memoryCheckLevel(M, T);
  if (level == 2) {
    std::cerr << redcolor << "ERROR: memory needed for scorers exceeds system memory: " << memoryText(M) << " > "
              << memoryText(T) << "\n";
    listGridMemory(std::cerr, buffers);
    std::cerr << normalcolor << std::flush;
    haltWithError();
  }
  if (level == 1)
    std::cout << orangecolor << "Warning: memory needed for scorers exceeds 80% of system memory" << normalcolor
              << "\n";

  uint64_t S = 0, D = 0, K = 0;
  for (const Region& r : regions) {
    const uint64_t v = uint64_t(r.nn.x) * uint64_t(r.nn.y) * uint64_t(r.nn.z);
    S += r.scorerManager.getNumScoringLocations();
    D += r.isHomogeneous ? 1 : v;
    if (r.hasScoringMask) K += v;
  }
  // The new arrays are filled from the regions' current arrays (their own heap arrays, or the previous
  // shared arrays after an earlier layout) and replace the old ones only at the end; heap arrays are freed
  // once, after every region was copied, so regions that share an array all read it intact.
  std::vector<float> rhoAll(D);
  std::vector<int16_t> imatAll(D);
  std::vector<uint32_t> maskAll(std::max<uint64_t>(K, 1));
  // The arena starts at zero and a beam writes a small part of it: its pages are taken only when written.
  // The vector zeroes its elements when it is sized, which takes every page once: on large pages (marked
  // while the block is only reserved) that is one fault per large page, not one per small page, before
  // the pages are handed back.
  std::vector<double> scorersAll;
  scorersAll.reserve(S);
  preferLargePages(scorersAll.data(), S * sizeof(double));
  scorersAll.resize(S);
  releaseZeroedPages(scorersAll.data(), scorersAll.size() * sizeof(double));
  std::vector<const void*> toRelease;
  uint64_t dc = 0, mc = 0;
  double* sc = scorersAll.data();
  for (Region& r : regions) {
    const uint64_t v = uint64_t(r.nn.x) * uint64_t(r.nn.y) * uint64_t(r.nn.z);
    const uint64_t m = r.isHomogeneous ? 1 : v;
    std::copy(r.rho, r.rho + m, rhoAll.begin() + static_cast<std::ptrdiff_t>(dc));
    std::copy(r.Imat, r.Imat + m, imatAll.begin() + static_cast<std::ptrdiff_t>(dc));
    toRelease.push_back(r.rho);
    toRelease.push_back(r.Imat);
    r.rho = rhoAll.data() + dc;
    r.Imat = imatAll.data() + dc;
    if (r.hasScoringMask && r.scoringMaskIndex) {
      std::copy(r.scoringMaskIndex, r.scoringMaskIndex + v, maskAll.begin() + static_cast<std::ptrdiff_t>(mc));
      toRelease.push_back(r.scoringMaskIndex);
      r.scoringMaskIndex = maskAll.data() + mc;
      r.scoringMask_offset = mc;
      mc += v;
    } else {
      r.scoringMaskIndex = nullptr;
      r.scoringMask_offset = kNoScoringMaskOffset;
    }
    r.scorerManager.updateScoringMaskPointers(r.scoringMaskIndex);
    double* next = r.scorerManager.layoutBasePointers(sc);
    r.rho_offset = dc;
    r.Imat_offset = dc;
    r.scorerManager.base_offset = static_cast<uint64_t>(sc - scorersAll.data());
    r.scorerManager.layoutBaseOffsets();
    sc = next;
    dc += m;
  }
  for (const void* p : toRelease) releaseRegionArray(p);
  rhoAllRegions.swap(rhoAll);
  ImatAllRegions.swap(imatAll);
  ScoringMaskAllRegions.swap(maskAll);
  scorersAllRegions.swap(scorersAll);
  // The new arena holds zeroes already (and its pages are not to be touched): only the flags are reset.
  for (Region& r : regions)
    for (Scorer& s : r.scorerManager.scorers) s.resetFlags(-1);
}

}  // namespace brix
