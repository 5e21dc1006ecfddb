/*
 * Reads results of the region "Phantom" out of its scorers and scorer accumulators for whole-run
 * steps. The LETd and alpha/beta maps go through phantomMap, which sizes and zeroes the output,
 * and then readScorer, which fills only the voxels that the scoring mask maps to a slot. The dose
 * path finds the energy-deposit scorer through getRegionScorerByName and the scorerAccumulator
 * table. buildPhantomDoseAndStoreEdep converts the deposits to Gy, adds them to a running sum and
 * zeroes the accumulator. restorePhantomEdepAccumulator copies that sum back, and resetPhantomEdep
 * clears the accumulator and the scorer. A missing region or scorer only leaves a map empty, but
 * ends the run on the dose path.
 */
#include "output/phantom_results.h"

#include <iostream>
#include <stdexcept>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "geometry/region_manager.h"
#include "input/string_tools.h"
#include "output/scorer_accumulator.h"

namespace brix {

namespace {

// MeV per gram -> Gy: 1.602176462e-13 J per MeV times 1000 g per kg.
constexpr double kMeVPerGramToGy = 1.602176462e-10;
// scoringMaskIndex returns this value for a voxel that has no scoring slot; such voxels keep the 0
// set by phantomMap.
constexpr uint32_t kNotScored = 0xFFFFFFFFu;

Region* findPhantom() { return getRegion(std::string("Phantom")); }

// The last scorer slot of the type, -1 when none.
int lastScorerOfType(const Region& r, int type) {
  // When slots repeat a type, the last one wins. getRegionScorerByName instead returns the first
  // slot of the type.
  int found = -1;
  for (int i = 0; i < r.scorerManager.nScorers; ++i)
    if (r.scorerManager.scorers[i].type == type) found = i;
  return found;
}

// out sized to the Phantom's grid and zeroed; the region, or null (with a message) when there is none.
Region* phantomMap(Arr3d<double>& out) {
  Region* r = findPhantom();
  if (!r) {
    std::cerr << redcolor << "no region \"Phantom\": its result map stays empty" << normalcolor << "\n";
    out.resize(0, 0, 0);
    return nullptr;
  }
  out.resize(r->nn.x, r->nn.y, r->nn.z);
  for (int64_t j = 0; j < out.N; ++j) out.data[j] = 0.0;
  return r;
}

// Copies component c of buffer ibuf of the scorer into out, voxel by voxel.
void readScorer(const Scorer& s, int c, int ibuf, Arr3d<double>& out) {
  if (!s.base) return;
  for (int64_t j = 0; j < out.N; ++j) {
    const uint32_t loc = s.scoringMaskIndex(static_cast<uint32_t>(j));
    if (loc == kNotScored) continue;
    // The layout is buffer-major, then slot, then component. For example, ibuf 1, slot 5 and
    // component 2 read base[buffStride + 5*stride + 2].
    out.data[j] = s.base[uint64_t(ibuf) * s.buffStride + uint64_t(loc) * s.stride + uint64_t(c)];
  }
}

[[noreturn]] void noEdepScorer() {
  std::cerr << redcolor << "edep scorer for Phantom not found!" << normalcolor << "\n" << std::flush;
  haltWithError();
}

// The accumulator entry of (ireg, iscorer); a missing entry ends the run.
tag_DenseMap& accumulatorOf(int ireg, int iscorer) {
  try {
    // at throws out_of_range when either the region or the scorer level is missing; the handler
    // turns this into a halt naming both.
    return scorerAccumulator.at(ireg).at(iscorer);
  } catch (const std::out_of_range&) {
    std::cerr << redcolor << "no accumulated values for scorer " << iscorer << " of region " << ireg
              << " (" << getRegionID(static_cast<unsigned char>(ireg)) << ")" << normalcolor << "\n";
    haltWithError();
  }
}

// The Phantom and the last slot of its energy-deposit scorer; the run ends when there is none.
Region& phantomEdep(int& iscorer) {
  Region* r = findPhantom();
  if (!r) noEdepScorer();
  iscorer = lastScorerOfType(*r, eDepScorer);
  if (iscorer < 0) noEdepScorer();
  return *r;
}

}  // namespace

void getPhantom_LETd(Arr3d<double>& out, int ibuf) {
  Region* r = phantomMap(out);
  if (!r) return;
  const int i = lastScorerOfType(*r, LETdScorer);
  if (i < 0) return;
  Scorer& s = r->scorerManager.scorers[i];
  // The LETd scorer is finalised before it is read. The alpha/beta path reads its buffer without
  // calling evaluate.
  s.evaluate(-1);
  readScorer(s, 0, ibuf, out);
}

void getPhantom_alphaBeta(Arr3d<double>& out, int icomp, int ibuf) {
  Region* r = phantomMap(out);
  if (!r) return;
  const int i = lastScorerOfType(*r, alphaBetaScorer);
  if (i < 0) return;
  const Scorer& s = r->scorerManager.scorers[i];
  // A component outside 0..ncomp-1 leaves the map all zeros.
  if (icomp < 0 || icomp >= s.ncomp) return;
  readScorer(s, icomp, ibuf, out);
}

int getRegionScorerByName(std::string regionName, int type, int& ireg, int& iscorer) {
  ireg = -1;
  iscorer = -1;
  const Region* r = getRegion(regionName);
  if (!r) return -100;
  ireg = r->ireg;
  for (int i = 0; i < r->scorerManager.nScorers; ++i) {
    if (r->scorerManager.scorers[i].type == type) {
      iscorer = i;
      return 0;
    }
  }
  return -300;
}

void buildPhantomDoseAndStoreEdep(tag_DenseMap& dose, tag_DenseMap& edepSum) {
  int ireg, iscorer;
  if (getRegionScorerByName("Phantom", eDepScorer, ireg, iscorer) != 0) noEdepScorer();
  const Region& r = regManager.regions[static_cast<std::size_t>(ireg)];
  tag_DenseMap& A = accumulatorOf(ireg, iscorer);
  // The buffers are reallocated only when the accumulator size changes. edepSum is
  // zero-initialised there, and otherwise keeps summing across calls; dose is overwritten in full
  // below.
  if (dose.ni != A.ni) {
    delete[] dose.Ai;
    delete[] edepSum.Ai;
    dose.ni = edepSum.ni = A.ni;
    dose.ncomp = edepSum.ncomp = 1;
    dose.Ai = new double[A.ni];
    edepSum.Ai = new double[A.ni]();
  }
  // The product of the hs components is used as the voxel volume. For example, a product of 1e-3
  // gives g ≈ 1.602e-7, so 1 MeV deposited at density 1 becomes ≈ 1.6e-7 Gy.
  const float volume = r.hs.x * r.hs.y * r.hs.z;
  const float g = static_cast<float>(kMeVPerGramToGy / double(volume));
  if (r.isHomogeneous) {
    const float rho = r.rho[0];
    // A zero or negative density gives dose 0 instead of a division by it.
    const float q = rho > 0 ? g / rho : 0.f;
    for (uint32_t j = 0; j < A.ni; ++j) dose.Ai[j] = rho > 0 ? A.Ai[j] * double(q) : 0.0;
  } else {
    const bool masked = r.hasScoringMask != 0 && r.maskedVoxelIndex != nullptr;
    for (uint32_t j = 0; j < A.ni; ++j) {
      // With a scoring mask, accumulator entry j belongs to voxel maskedVoxelIndex[j]; without
      // one, entry j is voxel j.
      const std::size_t voxel = masked ? std::size_t(r.maskedVoxelIndex[j]) : j;
      const float rho = r.rho[voxel];
      dose.Ai[j] = rho > 0 ? A.Ai[j] * double(g) / double(rho) : 0.0;
    }
  }
  // The deposit is moved into the running sum only after the dose is built from it, so the next
  // iteration's accumulator starts from 0.
  for (uint32_t j = 0; j < A.ni; ++j) {
    edepSum.Ai[j] += A.Ai[j];
    A.Ai[j] = 0;
  }
}

void restorePhantomEdepAccumulator(tag_DenseMap& edepSum) {
  int iscorer;
  Region& r = phantomEdep(iscorer);
  tag_DenseMap& A = accumulatorOf(r.ireg, iscorer);
  // Only the entries both maps hold are copied; the rest of the accumulator is left as it is.
  const uint32_t n = A.ni < edepSum.ni ? A.ni : edepSum.ni;
  for (uint32_t j = 0; j < n; ++j) A.Ai[j] = edepSum.Ai[j];
}

void resetPhantomEdep() {
  int iscorer;
  Region& r = phantomEdep(iscorer);
  // With GPU devices the reset goes to the device scorer, and the host accumulator and scorer are
  // left untouched.
  if (numGPUDevAvail != 0) {
    bge_resetScorer(r.ireg, iscorer);
    return;
  }
  tag_DenseMap& A = accumulatorOf(r.ireg, iscorer);
  for (uint32_t j = 0; j < A.ni; ++j) A.Ai[j] = 0;
  r.scorerManager.scorers[iscorer].reset(-1, -1);
}

}  // namespace brix
