/*
 * Reads the "pxs" blocks into plane scorers and records each transport step that crosses one of
 * their planes. initPlaneCrossingScorers fills planeCrossing and sizes the grain counters.
 * firePlaneCrossingScorers runs on the tracking threads: it interpolates each crossing and appends
 * it to a randomly picked grain under a mutex. After a batch, unfoldPlaneCrossingScorers checks
 * for overflow and moves the grains' crossings into the per-scorer lists, which
 * writePlaneCrossingScorers writes out. resetPlaneCrossingScorers clears the counters, the grains
 * and the lists. The global vectors are shared by all of these, so init must run before any
 * firing, and unfold before writing.
 */
#include "output/plane_crossing_scorers.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <set>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/gpu_settings.h"
#include "core/path_utils.h"
#include "core/run_paths.h"
#include "core/scoring_layout.h"
#include "core/thread_locks.h"
#include "core/verbosity.h"
#include "input/definition_list.h"
#include "input/known_symbols.h"
#include "input/parsed_block.h"
#include "input/string_tools.h"
#include "materials/particle_table.h"
#include "records/step.h"

namespace brix {

std::vector<PlaneCrossingScorer_s> planeCrossing;
std::vector<std::vector<PlaneCrossingScorerElement_s>> planeCrossingGrains;
std::vector<std::vector<PlaneCrossingScorerElement_s>> scoredPlaneCrossing;

namespace {

[[noreturn]] void blockError(const std::string& rest) {
  std::cerr << redcolor << "Error in definition of plane crossing scorer" << rest << normalcolor << "\n" << std::flush;
  haltWithError();
}

std::string withID(int id) { return " with ID = " + std::to_string(id); }

}  // namespace

void initPlaneCrossingScorers() {
  const int v = Verbose[kVerbosityInput];
  if (v > 0) std::cout << std::string(80, '-') << "\n\n";
  std::cout << magentacolor << "Plane Crossing Scorers: " << normalcolor;
  if (v > 0) std::cout << "\n\n";

  planeCrossing.clear();
  std::set<int> ids;
  // Each block's parameter lines are split at ';', and every non-empty piece becomes one
  // definition.
  for (ParsedBlock* b = gBRIX.getNamedBlock("pxs", nullptr); b; b = gBRIX.getNamedBlock("pxs", b)) {
    DefinitionList defs;
    for (const std::string& line : b->getParamLines())
      for (const std::string& piece : strtokens(line, ";"))
        if (!emptyline(piece)) defs.push_back(trim(piece));
    if (defs.empty()) blockError(": ID not found or not correct");
    // A block with no ID key takes its first definition as the ID: "3; O=(0,0,5)" becomes "ID=3",
    // "O=(0,0,5)".
    if (findParamLines(defs, "ID").empty()) defs.front() = "ID=" + defs.front();
    pushKnownSymbolsStack();
    PlaneCrossingScorer_s s;
    if (getParam_Unique(defs, "ID", s.ID, -1) != 0 || s.ID < 0) blockError(": ID not found or not correct");
    if (getParam_Unique(defs, "O", s.O, vec3dRT(0, 0, 0)) != 0) blockError(withID(s.ID) + ": check reference point O");
    if (getParam_Unique(defs, "n", s.n, vec3dRT(0, 0, 1)) != 0) blockError(withID(s.ID) + ": check normal vector n");
    if (getParam_Unique(defs, "prec", s.txtOutputPrecision, 6) != 0 || s.txtOutputPrecision < 0 ||
        s.txtOutputPrecision > 19)
      blockError(withID(s.ID) + ": check requested precision");
    // Whatever is still in defs after ID, O, n and prec have been read is reported as an unparsed
    // parameter.
    if (!defs.empty()) {
      std::cerr << redcolor << "Error in definition of plane crossing scorer" << withID(s.ID)
                << "\nUnknown parameters were found, which have not been parsed:\n"
                << normalcolor << std::flush;
      for (const std::string& d : defs) std::cout << d << "\n";
      std::cout << std::flush;
      haltWithError();
    }
    // Two scorers with one ID would write the same file, the later silently replacing the earlier.
    if (!ids.insert(s.ID).second) blockError(withID(s.ID) + ": the ID is already used by another plane crossing scorer");
    const float len = std::sqrt(dot(s.n, s.n));
    // A zero normal is left zero instead of being divided by its length.
    if (len > 0) s.n /= len;
    popKnownSymbolsStack();
    planeCrossing.push_back(s);
  }

  const int ns = static_cast<int>(planeCrossing.size());
  NGrainsPXS = kNumPlaneCrossingGrains;
  // The capacity per grain grows with the number of scorers: 2 scorers give 16000 crossings per
  // grain, 16 million in all.
  NperGrainPXS = ns * kCrossingsPerGrainPerScorer;
  planeCrossingScoredElements.assign(std::size_t(NGrainsPXS), 0);
  // Grain storage exists only when at least one scorer is defined; firing returns early otherwise.
  planeCrossingGrains.assign(ns > 0 ? std::size_t(NGrainsPXS) : 0, {});
  scoredPlaneCrossing.clear();

  if (v > 2) {
    std::cout << "Num of plane crossing scorers: " << ns << "\n\n";
    if (v > 4) {
      // 8000000 is 1000 grains times 8000 crossings per scorer; at 48 bytes per element that is
      // 384 MB per scorer.
      const double bytes = double(ns) * 8000000.0 * sizeof(PlaneCrossingScorerElement_s);
      std::cout << "Largest memory buffer for one batch: " << bytes << " B = "
                << std::floor(bytes / double(1ull << 30) * 100) / 100 << " GB\n";
      std::cout << "Num scoring grains: " << NGrainsPXS << "\n";
      std::cout << "Num scoring elements per grain: " << NperGrainPXS << "\n";
    }
    for (const PlaneCrossingScorer_s& s : planeCrossing)
      std::cout << "PXS[" << s.ID << "]:\n\tO = " << s.O << "\n\tn = " << s.n << "\n";
  }
  if (v == 0) std::cout << greencolor << "OK" << normalcolor << "\n";
  if (ns > 0) {
    if (lGpuOnly && numGPUDevAvail > 0) {
      std::cout.flush();
      std::cerr << redcolor
                << "Error: -gpuonly asks that the run track on the GPU engine, and the plane-crossing scorers are "
                   "scored on the CPU engine only: drop one of them (without -gpuonly the run goes to the CPU engine)."
                << normalcolor << "\n";
      haltWithError();
    }
    std::cout << redcolor << "Development version: PXS enabled => forcing execution on the CPU!" << normalcolor << "\n";
    // Clearing the device count sends the run to the CPU engine, the only engine that calls the
    // firing below.
    numGPUDevAvail = 0;
  }
  std::cout << std::flush;
}

namespace {
// Shortest step whose chord gives the crossing direction [cm]: end points ~10 cm from the origin carry float
// errors of ~1e-6 cm, so a chord of 1e-3 cm points within ~1e-3 rad of the true direction.
constexpr float kShortestChord = 1e-3f;
}  // namespace

void firePlaneCrossingScorers(Step& step) {
  if (planeCrossing.empty()) return;
  const vec3dRT A = getGlobalPosition_A(step);
  const vec3dRT B = getGlobalPosition_B(step);
  const vec3dRT d(B.x - A.x, B.y - A.y, B.z - A.z);
  const float len = std::sqrt(dot(d, d));
  // The direction of the crossing is the chord of the step. A step of a few float ulps (the nudge across a
  // voxel face) has a chord quantised to those ulps, with components of exactly 0 among them (the lateral
  // displacement of the scattering also rewrites A's direction to that chord): below kShortestChord the
  // particle's direction at the end of the step is taken instead (a step that short scatters by ~nothing).
  const vec3dRT u = len >= kShortestChord ? vec3dRT(d.x / len, d.y / len, d.z / len) : getGlobalDirection_B(step);
  for (std::size_t j = 0; j < planeCrossing.size(); ++j) {
    const PlaneCrossingScorer_s& s = planeCrossing[j];
    const float sA = dot(s.n, vec3dRT(A.x - s.O.x, A.y - s.O.y, A.z - s.O.z));
    const float sB = dot(s.n, vec3dRT(B.x - s.O.x, B.y - s.O.y, B.z - s.O.z));
    // A crossing needs strictly opposite signs or an end exactly on the plane. A step that starts
    // on the plane (sA == 0) is not recorded, so a step ending on the plane and the next one
    // leaving it count once.
    if (!(sB == 0 || sA * sB < 0)) continue;
    const float r = getUnifRndDevF(step);
    // The clamp keeps r close to 1 from picking grain 1000, one past the last.
    const int g = std::min(static_cast<int>(r * float(kNumPlaneCrossingGrains)), kNumPlaneCrossingGrains - 1);
    // f is the crossing's fraction of the chord: sA = -2 and sB = 1 give f = 2/3.
    const float f = sB == 0 ? 1.f : -sA / (sB - sA);
    PlaneCrossingScorerElement_s e;
    e.x = vec3dRT(A.x + f * d.x, A.y + f * d.y, A.z + f * d.z);
    e.v = u;
    const double TA = step.A.T, TB = step.B.T;
    // The energy is interpolated linearly in T squared: TA = 10, TB = 8 and f = 0.5 give sqrt(100
    // - 0.5*36) = sqrt(82) ≈ 9.06 MeV.
    e.T = std::sqrt(TA * TA - double(f) * (TA * TA - TB * TB));
    e.iplane = static_cast<int32_t>(j);
    e.jpb = step.jpb;
    e.iray = step.iray;
    e.generation = step.generation;
    e.UID = step.UID;
    // Grains g, g+67, g+134 and so on share one mutex, which guards both the counter and the
    // grain's vector.
    pthread_mutex_t* mtx = &ivoxel_scoring_mutex[g % kNumVoxelScoringMutexes];
    pthread_mutex_lock(mtx);
    const int k = planeCrossingScoredElements[std::size_t(g)]++;
    // The counter is incremented even when the grain is full, so crossings that were not stored
    // are still counted for the overflow check.
    if (k < NperGrainPXS) planeCrossingGrains[std::size_t(g)].push_back(e);
    pthread_mutex_unlock(mtx);
  }
}

void unfoldPlaneCrossingScorers() {
  if (planeCrossing.empty()) return;
  long long scored = 0, overflow = 0;
  for (int c : planeCrossingScoredElements) {
    scored += c;
    // The overflow is the sum, over all grains, of the crossings counted above capacity.
    if (c > NperGrainPXS) overflow += c - NperGrainPXS;
  }
  if (overflow > 0) {
    std::cout << "Unfolding plane crossing scorers:\nnum of scored elements: " << scored
              << "\nnum of overflow scoring attempts: " << overflow << "\n" << std::flush;
    std::cerr << redcolor << "overflow occured in plane crossing scorers: action required!" << normalcolor << "\n"
              << std::flush;
    endProcess(kExitErrorMinusOne, true);
  }
  // The lists are created at the first move and then appended to across batches until the reset.
  if (scoredPlaneCrossing.empty()) scoredPlaneCrossing.assign(planeCrossing.size(), {});
  for (std::size_t g = 0; g < planeCrossingGrains.size(); ++g) {
    for (const PlaneCrossingScorerElement_s& e : planeCrossingGrains[g])
      scoredPlaneCrossing[std::size_t(e.iplane)].push_back(e);
    planeCrossingGrains[g].clear();  // keeps its storage for the next batch
    planeCrossingScoredElements[g] = 0;
  }
}

void writePlaneCrossingScorers(const std::string& subfolder) {
  if (planeCrossing.empty()) return;
  const bool talk = Verbose[kVerbosityOutput] > 2;
  if (talk) std::cout << "\nSaving plane crossing scorers:\n";
  const std::string folder = joinPath(outputDir, subfolder);
  // Before any move there is nothing to write, and no folder is created.
  if (scoredPlaneCrossing.empty()) return;
  if (mkdir(folder) != 0) {
    std::cerr << redcolor << "Error: cannot create the folder " << folder << " for the plane crossing scorers"
              << normalcolor << "\n"
              << std::flush;
    haltWithError();
  }
  for (std::size_t i = 0; i < planeCrossing.size(); ++i) {
    const std::string path = joinPath(folder, "PlaneCrossing_" + std::to_string(planeCrossing[i].ID) + ".txt");
    if (talk) std::cout << "\t" << path << "\n";
    std::ofstream out(path, std::ios::trunc);
    if (out) {
      out << "# UID  PDGcode  gen x y z (cm)    cosx cosy cosz     energy (MeV)\n";
      out << std::setprecision(planeCrossing[i].txtOutputPrecision);
      for (const PlaneCrossingScorerElement_s& e : scoredPlaneCrossing[i])
        out << e.UID << " " << particleManager.idx2ID(e.iray) << " " << int(e.generation) << " [" << e.x.x << ","
            << e.x.y << "," << e.x.z << "] [" << e.v.x << "," << e.v.y << "," << e.v.z << "] " << e.T << "\n";
      out.close();
    }
    // The stream is tested after close, so a failed open, a failed write or a failed close all end
    // the run.
    if (!out) {
      std::cerr << redcolor << "Error: cannot write the plane crossing scorer file " << path << normalcolor << "\n"
                << std::flush;
      haltWithError();
    }
  }
  if (talk) std::cout << "\n" << std::flush;
}

void resetPlaneCrossingScorers() {
  // The lists are dropped, so the next move creates them again.
  planeCrossingScoredElements.assign(std::size_t(NGrainsPXS), 0);
  for (auto& g : planeCrossingGrains) g.clear();
  scoredPlaneCrossing.clear();
}

}  // namespace brix
