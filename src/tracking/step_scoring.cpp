/*
 * Turns each transport step into additions to the scorer arena. fireScorers first runs the
 * plane-crossing scorers, then computes the step's voxel index in its region from A's voxel and
 * walks every slot of the region's scorer manager. Each addition goes through addTo, which maps
 * the voxel to the slot's location and picks the buffer, the pencil beam's for per-beam slots.
 * Spectra and ionization-detail slots go through scoreSpectrum and scoreIonizationDetail.
 * Activation and ionization detail call hooks that a package assigns, and a set-up slot whose hook
 * is null ends the run on the first step that needs it.
 */
#include "tracking/step_scoring.h"

#include <pthread.h>

#include <climits>
#include <cmath>
#include <iostream>

#include "beam/delivery_manager.h"
#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/material_settings.h"
#include "core/output_switches.h"
#include "core/physics_settings.h"
#include "core/thread_locks.h"
#include "geometry/region_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "output/plane_crossing_scorers.h"
#include "radiobiology/rbe_manager.h"
#include "records/step.h"
#include "tracking/tracking_threads.h"

namespace brix {

// Both hooks stay null until their package assigns them; the scorers test them only when a step
// actually needs one.
void (*activationScoreMatFn)(int, float, float, std::vector<float>&) = nullptr;
void (*ionizationDetailScoreFn)(Step&, float, float, std::vector<float>&) = nullptr;

namespace {

// Per-thread scratch of the activation and ionization-detail scorers: grows once, no allocation per step.
thread_local std::vector<float> tlsYield;

// Adds value to component comp of voxel v's location in buffer b of the slot (nothing for a voxel the
// slot's mask does not score), through the thread's scoring path.
inline void addTo(Scorer& s, double value, uint64_t v, int comp, int b) {
  // Slots of kind 1 score a masked subset: maskIndex turns the grid voxel into the slot's compact
  // location, and a location with all bits set marks a voxel outside the mask. Other kinds use the
  // voxel itself as the location.
  const uint32_t loc = s.kind == 1 ? s.maskIndex[v] : static_cast<uint32_t>(v);
  if (loc == 0xFFFFFFFFu) return;
  // The element address is buffer offset + location * stride + component. scoreAdd also receives
  // the grid voxel v, not the mapped location.
  scoreAdd(s.base + uint64_t(b) * s.buffStride + uint64_t(loc) * s.stride + uint64_t(comp), value, v);
}

const MatPartProperties_struct& coupleRow(int imat, int ipart) {
  // matPartMatrix is stored material-major at row imat * Npart + ipart, so with Npart 5, material
  // 2 and particle 3 is entry 13.
  return matPartMatrix[std::size_t(imat) * std::size_t(Npart) + std::size_t(ipart)];
}

// Buffer of a slot: its pencil beam's buffer for influence-matrix scoring, else 0.
int bufferOf(bool perBeam, const Step& step) {
  if (!perBeam) return 0;
  // A pencil beam missing from pbBufferIndex falls back to buffer 0 rather than failing.
  const auto it = deliveryManager.pbBufferIndex.find(int(step.jpb));
  return it == deliveryManager.pbBufferIndex.end() ? 0 : it->second;
}

// Residual path [cm] of a proton below its cut-off at A (the length the last step stands for).
float residualLength(const Step& step) {
  const MatPartProperties_struct& row = coupleRow(step.imatA, kPROTON);
  // A cut-off that is zero, negative or NaN fails this test, and the step's own path length is
  // used instead.
  if (!(row.Tcutoff > 0)) return step.pathLength;
  // Otherwise the material's residual-range table is read at T/Tcutoff and scaled by
  // residualPathLength; a proton at half the cut-off reads the table at 0.5.
  return residualRangetables[std::size_t(step.imatA)].lookup(float(step.A.T) / row.Tcutoff) * row.residualPathLength;
}

[[noreturn]] void packageMissing(const char* what) {
  std::cerr << redcolor << "Error: a " << what << " scorer is set up but the " << what
            << " package is not available in this build" << normalcolor << "\n"
            << std::flush;
  // Ends the process with kExitError, so callers need no path after the call.
  endProcess(kExitError, true);
}

}  // namespace

int getSpectrumScoringBin(const RegionScorerManager* m, float value) {
  float x;
  // Linear bins use x = (value - start) * lin2idx: with start 0 and lin2idx 2, a value of 3.7
  // gives x = 7.4 and bin 7. Logarithmic bins use ln(value/start) * log2idx instead.
  if (m->spectrumBinScale == 0)
    x = (value - m->spectrumBinStart) * m->spectrumLin2Idx;
  else
    x = std::log(value / m->spectrumBinStart) * m->spectrumLog2Idx;
  // The negated range test also catches NaN, because every comparison with it is false, and
  // catches values whose conversion would overflow int; both cases return INT_MIN.
  if (!(x > -2147483648.f && x < 2147483648.f)) return INT_MIN;
  const int bin = static_cast<int>(x);
  // Conversion truncates toward zero. A result of spectrumBinNum or more returns -1, and callers
  // drop every negative bin.
  return bin >= m->spectrumBinNum ? -1 : bin;
}

void scoreSpectrum(Step& step, Scorer* s) {
  const Region& R = regManager.regions[step.A.ireg];
  const RegionScorerManager& m = R.scorerManager;
  const int kind = m.spectrumType;
  // Spectra are kept only for protons and only for spectrumType values from 0 up to SPECFLUENCE.
  if (kind < 0 || kind > SPECFLUENCE || step.iray != kPROTON) return;
  const bool ghost = (step.flags & fIsGhost) != 0;
  const bool final = (step.flags & fFinalStep) != 0;
  const bool firstInVoxel = (step.flags & fFirstStepInVoxel) != 0;
  // reset marks the first step in a voxel or the track's first step, where the running sums
  // restart. exit marks the last step in a voxel or the track's final step, where the collected
  // value is binned.
  const bool reset = (step.flags & (fFirstStepInVoxel | fInitialStep)) != 0;
  const bool exit = (step.flags & (fLastStepInVoxel | fFinalStep)) != 0;
  // S0 and S1 live in the step's buffer, so they carry over between successive steps of one track
  // until the next reset.
  float& S0 = step.buffer[0];
  float& S1 = step.buffer[1];
  const float TA = float(step.A.T), TB = float(step.B.T);
  float value = 0, amount = step.wei;
  bool add = false;
  if (kind <= SPECTL || kind == SPECEDEP) {
    // Ghost steps neither reset nor add to the sums, but an exiting ghost step still bins whatever
    // the sums hold.
    if (!ghost) {
      if (reset) S0 = S1 = 0;
      const float E = step.E_loc;
      switch (kind) {
        case SPECLETA:
          if (step.pathLength > 0) {
            const float l = final ? residualLength(step) : step.pathLength;
            // Energy-weighted LET: S0 sums E*E/l and S1 sums E. Two steps of 1 and 2 MeV over 0.1
            // cm each give 50/3 ≈ 16.7 MeV/cm at exit.
            S0 += E * E / l;
            S1 += E;
          }
          break;
        case SPECLETB:
          if (step.pathLength > 0) {
            // Track-weighted: total deposit over total length. The same two steps give 3/0.2 = 15
            // MeV/cm.
            S0 += E;
            S1 += final ? residualLength(step) : step.pathLength;
          }
          break;
        case SPECLETC:
          if (step.pathLength > 0) {
            float sp;
            // On the final step the residual-LETd table is read at A.T/Tcutoff; otherwise the
            // stopping-power table is read at the step's mean energy. sp * rho then weights the
            // deposit, and a missing table counts as 0.
            if (final) {
              const float Tc = coupleRow(step.imatA, kPROTON).Tcutoff;
              sp = Tc > 0 ? residualLETtables[std::size_t(step.imatA)].lookup(TA / Tc) : 0.f;
            } else {
              const SPTable* t = spManager.getTable(step.imatA, step.iray);
              sp = t ? t->lookup(0.5f * (TA + TB)) : 0.f;
            }
            S0 += sp * step.rho * E;
            S1 += E;
          }
          break;
        case SPECTL:
          // On a final step that ends at rest, the residual length stands in for the path length.
          S0 += (final && step.B.T == 0) ? residualLength(step) : step.pathLength;
          break;
        case SPECEDEP:
          if (step.pathLength > 0) S0 += E;
          break;
        default:
          break;
      }
    }
    if (exit) {
      // Track length and deposit bin their sum; the three LET kinds bin the ratio S0/S1.
      value = (kind == SPECTL || kind == SPECEDEP) ? S0 : S0 / S1;
      add = true;
    }
  } else if (kind == SPECEKININ) {
    // Binned once per voxel, at the kinetic energy with which the proton enters it.
    add = firstInVoxel && !ghost;
    value = TA;
  } else if (kind == SPECEKININPROD) {
    // This kind also fires on the track's first step, so a proton made inside the voxel is binned
    // at its starting energy.
    add = !ghost && reset;
    value = TA;
  } else if (kind == SPECLETSPEKIN) {
    add = firstInVoxel && !ghost;
    if (add) {
      const SPTable* t = spManager.getTable(step.imatA, kPROTON);
      // The table value at A's energy times the table's rho, binned on entry to the voxel.
      value = t ? t->lookup(TA) * t->rho : 0.f;
    }
  } else {  // SPECFLUENCE
    add = !ghost;
    value = 0.5f * (TA + TB);
    // For fluence, the bin follows the mean energy and the amount is the weighted track length, so
    // each bin sums cm of track.
    amount = ((final && step.B.T == 0) ? residualLength(step) : step.pathLength) * step.wei;
  }
  if (!add) return;
  const int bin = getSpectrumScoringBin(&m, value);
  if (bin < 0) return;
  const Region& r = R;
  // Row-major index (z * ny + y) * nx + x: with nn (10, 20, 30), voxel (2, 3, 4) gives (4*20 +
  // 3)*10 + 2 = 832.
  const uint64_t v = (uint64_t(step.A.currvxl.z) * uint64_t(r.nn.y) + step.A.currvxl.y) * uint64_t(r.nn.x) +
                     step.A.currvxl.x;
  // The buffer is chosen by the global lScoringij, not by the slot's own scoreij.
  const int b = bufferOf(lScoringij, step);
  // The bin index is used as the component that receives the amount.
  addTo(*s, double(amount), v, bin, b);
}

void scoreIonizationDetail(Step& step, Scorer* s) {
  // Only non-ghost proton steps that moved are handed to the package.
  if (step.iray != kPROTON || (step.flags & fIsGhost) || step.pathLength == 0) return;
  if (!ionizationDetailScoreFn) packageMissing("ionization-detail");
  const Region& R = regManager.regions[step.A.ireg];
  // The residual length replaces the path length only when the final step ends at rest.
  const float l = ((step.flags & fFinalStep) && step.B.T == 0) ? residualLength(step) : step.pathLength;
  const SPTable* t = spManager.getTable(step.imatA, step.iray);
  const float Tmid = float(0.5 * (step.A.T + step.B.T));
  // q is the restricted over total stopping power at the mean energy; it is 1 when there is no
  // table or the total is not positive.
  const float q = t && t->lookup(Tmid) > 0 ? t->lookup_r(Tmid) / t->lookup(Tmid) : 1.f;
  // assign zeroes ncomp entries while keeping the thread's capacity, so after the first step no
  // allocation is needed.
  tlsYield.assign(std::size_t(s->ncomp), 0.f);
  ionizationDetailScoreFn(step, l, q, tlsYield);
  const uint64_t v = (uint64_t(step.A.currvxl.z) * uint64_t(R.nn.y) + step.A.currvxl.y) * uint64_t(R.nn.x) +
                     step.A.currvxl.x;
  const int b = bufferOf(lScoringij, step);
  for (int j = 0; j < s->ncomp; ++j) addTo(*s, double(tlsYield[std::size_t(j)] * step.wei), v, j, b);
}

void fireScorers(Step& step) {
  // Plane-crossing scorers run before the region checks, so they see steps even in regions without
  // slots or in unscored voxels.
  firePlaneCrossingScorers(step);
  Region& R = regManager.regions[step.A.ireg];
  RegionScorerManager& m = R.scorerManager;
  const uint64_t v = (uint64_t(step.A.currvxl.z) * uint64_t(R.nn.y) + step.A.currvxl.y) * uint64_t(R.nn.x) +
                     step.A.currvxl.x;
  // Nothing more is scored when the region has no slots or its voxel filter rejects v.
  if (m.nScorers == 0 || !R.shouldScoreVoxel(static_cast<unsigned>(v))) return;
  const bool ghost = (step.flags & fIsGhost) != 0;
  const bool proton = step.iray == kPROTON;
  const float wei = step.wei;
  const float E = step.E_loc;
  for (int k = 0; k < m.nScorers; ++k) {
    Scorer& s = m.scorers[k];
    switch (s.type) {
      case trackScorer:
        if (step.pathLength > 0) {
          const int b = bufferOf(s.scoreij, step);
          addTo(s, double(step.pathLength * wei), v, 0, b);
        }
        break;
      case eDepScorer:
        if (E > 0) {
          const int b = bufferOf(s.scoreij, step);
          addTo(s, double(E * wei), v, 0, b);
        }
        break;
      case LETdScorer:
        if (E > 0 && proton && !ghost) {
          const float Tc = coupleRow(step.imatA, kPROTON).Tcutoff;
          float L = 0, num, den;
          // Above the cut-off, num = S(mean energy) * E and den = E. At or below it, the
          // residual-LETd table at A.T/Tc weights A.T instead of the deposit. Scorer::evaluate
          // later divides component 0 by component 1.
          if (step.A.T > double(Tc)) {
            const SPTable* t = spManager.getTable(step.imatA, kPROTON);
            L = t ? t->lookup(float(0.5 * (step.A.T + step.B.T))) : 0.f;
            num = L * E;
            den = E;
          } else {
            num = residualLETtables[std::size_t(step.imatA)].lookup(float(step.A.T) / Tc) * float(step.A.T);
            den = float(step.A.T);
          }
          // L stays 0 in the residual branch, so this warning can come only from a negative
          // stopping-power value above the cut-off.
          if (L < 0)
            std::cout << redcolor << "LETd problem: Edep,dEds,imat,ivxl " << E << " " << L << " " << step.imatA << " "
                      << v << " stp.A.T Tcutoff " << step.A.T << " " << Tc << "\n"
                      << normalcolor;
          const int b = bufferOf(s.scoreij, step);
          addTo(s, double(num * wei), v, 0, b);
          addTo(s, double(den * wei), v, 1, b);
        }
        break;
      case alphaBetaScorer:
        if (E > 0 && !ghost) {
          const float mu = PData[step.iray].mu;
          // Tu is the mean kinetic energy divided by the particle's mu from PData, the argument
          // passed to the RBE tables.
          const float Tu = float(0.5 * (step.A.T + step.B.T)) / mu;
          float alpha = 0, sqrtBeta = 0;
          rbeManager.getRBE_alpha_sqrtBeta(step.iray, Tu, alpha, sqrtBeta);
          // Nothing is scored where alpha is not positive. Components 0 to 2 receive D, alpha*D
          // and, when sqrtBeta is positive and a third component exists, sqrtBeta*D.
          if (alpha > 0) {
            const double D = double(wei) * double(E);
            const int b = bufferOf(s.scoreij, step);
            addTo(s, D, v, 0, b);
            addTo(s, double(alpha) * D, v, 1, b);
            if (sqrtBeta > 0 && s.ncomp > 2) addTo(s, double(sqrtBeta) * D, v, 2, b);
          }
        }
        break;
      case countsScorer:
        // A step counts once when B lies in another region or any voxel index differs; the count
        // goes to A's voxel and is not weighted.
        if (step.A.ireg != step.B.ireg || step.A.currvxl.x != step.B.currvxl.x ||
            step.A.currvxl.y != step.B.currvxl.y || step.A.currvxl.z != step.B.currvxl.z) {
          const int b = bufferOf(s.scoreij, step);
          addTo(s, 1.0, v, 0, b);
        }
        break;
      case activationScorer:
        if (proton && !ghost && step.pathLength > 0) {
          if (!activationScoreMatFn) packageMissing("activation");
          tlsYield.assign(std::size_t(s.ncomp), 0.f);
          // The package fills one yield per component for the path length at the step's mean
          // energy in A's material; each yield is then weighted by wei.
          activationScoreMatFn(step.imatA, step.pathLength, float(0.5 * (step.A.T + step.B.T)), tlsYield);
          const int b = bufferOf(s.scoreij, step);
          for (int j = 0; j < s.ncomp; ++j) addTo(s, double(tlsYield[std::size_t(j)] * wei), v, j, b);
        }
        break;
      case spectraScorer:
        scoreSpectrum(step, &s);
        break;
      case trackEndScorer:
        // Counts weighted track ends of protons at the voxel of their final step.
        if ((step.flags & fFinalStep) && proton) {
          const int b = bufferOf(s.scoreij, step);
          addTo(s, double(wei), v, 0, b);
        }
        break;
      case ionizationDetailScorer:
        scoreIonizationDetail(step, &s);
        break;
      case dose2waterScorer:
        // Only where the region holds a material with tables of its own does the slot have a component:
        // the deposit water would take, at the step's mean energy. Otherwise it is derived at output.
        if (E > 0 && s.ncomp > 0) {
          // f rescales the deposit to what water would take at the step's mean energy.
          const float f = spManager.toWaterFactor(step.imatA, step.iray, float(0.5 * (step.A.T + step.B.T)));
          const int b = bufferOf(s.scoreij, step);
          addTo(s, double(E * wei * f), v, 0, b);
        }
        break;
      default:  // dose: derived at output
        break;
    }
  }
}

}  // namespace brix
