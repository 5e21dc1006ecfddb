// The continuous step and the choice between it and a discrete interaction.
#include <cfloat>
#include <cmath>
#include <iostream>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/hook_values.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/plugin_hooks.h"
#include "geometry/navigation.h"
#include "geometry/region_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "physics/energy_straggling.h"
#include "physics/geometry_step.h"
#include "physics/mcs.h"
#include "records/step.h"
#include "tracking/discrete_interactions.h"
#include "tracking/transport.h"

namespace brix {

namespace {

constexpr float kNoLimit = 1e32f;  //!< a step limit that does not limit [cm]
// Margin over the largest fractional loss per step before a step is refused: the limiter works on the
// tabulated loss at the step's start and the loss grows along the step.
constexpr float kLossLimitMargin = 0.05f;

// The smaller of two step limits [cm], as std::fmin gives it without the library call: a NaN limit is
// passed over, and of two equal values (+0 and -0) the second is returned.
inline float minLimit(float a, float b) { return b != b ? a : (a < b ? a : b); }

// The plugin hooks of the step whose results are checked as they enter; each warns at its first refusal.
HookRefusal refuseStepLimit{"UserHook_stepLimiter"};
HookRefusal refuseStraggledLoss{"UserHook_fluc"};

// The plugins' step limit [cm]: the smallest of the hooks' limits that are lengths (finite, above 0); a
// hook's other results limit nothing. A step whose length the plugins set, shorter than the engine's own
// limit, is counted for the step-cap report.
[[gnu::noinline]] float pluginStepLimit(Step& step, float engineLimit) {
  float limit = kNoLimit;
  float (*limiting)(Step*) = nullptr;
  for (auto* h : pluginHooks.UserHook_stepLimiter) {
    const float l = h(&step);
    if (l > 0 && l <= FLT_MAX) {
      if (l < limit) {
        limit = l;
        limiting = h;
      }
    } else {
      refuseStepLimit(h, [&] {
        return "returned the step limit " + hookValueText(l) +
               " cm; a step limit is a finite length above 0 (1e32 for none), and the engine's own limits "
               "hold "
               "for that step";
      });
    }
  }
  if (limiting != nullptr && limit < engineLimit)
    noteStepShapedBy(kShapedByStepLimiter, reinterpret_cast<const void*>(limiting));
  return limit;
}

// The plugins' straggling of the mean loss dT [MeV], in load order, until one takes the step (true; dT
// then holds its loss). A loss left that is not a number, infinite or a gain is refused: dT is the mean
// loss again and the engine straggles it (false).
[[gnu::noinline]] bool pluginStraggledLoss(Step& step, float& dT) {
  const float mean = dT;
  for (auto* h : pluginHooks.UserHook_fluc) {
    const int took = h(&step, &dT);
    if (!(dT >= 0 && dT <= FLT_MAX)) {
      const float given = dT;
      refuseStraggledLoss(h, [&] {
        return "left the loss " + hookValueText(given) +
               " MeV; a loss is finite and not negative, and the engine straggles that step's mean loss "
               "itself";
      });
      dT = mean;
      return false;
    }
    if (took != 0) return true;
  }
  return false;
}

// The stopping-power bin the thread's last continuous step ended in: the next step's energy lies in it or
// next to it, which spares the logarithm of the bin search.
thread_local int tlsLastSpBin = 0;

// Mass attenuation [cm2/g] of the couple at T from the precomputed table: linear in energy between the
// grid energies, the line to zero below the first, the last value above the last.
float macFromTable(const MatPartProperties_struct& row, float t) {
  const float* r = &MACTAB[std::size_t(row.macIdx) * std::size_t(mactab_npmax)];
  if (t <= row.macTmin) return t * r[0] / row.macTmin;
  if (t >= row.macTmax) return r[mactab_npmax - 1];
  const float* E = MACTAB.data();
  int i = static_cast<int>(std::log(t / row.macTmin) * row.macLog2Idx);
  if (i > mactab_npmax - 2) i = mactab_npmax - 2;
  return r[i] + (t - E[i]) / (E[i + 1] - E[i]) * (r[i + 1] - r[i]);
}

[[noreturn]] void lossTooLarge(const Step& step, const SPTable& t, float ds, float dT) {
  std::cerr << "Error: dT > dT_max\n" << std::flush;
  const float T = float(step.A.T);
  std::cout << "T ds dTds dT dT/T " << T << " " << ds << " " << t.get_dEds(T) << " " << dT << " = " << 100 * dT / T
            << " %\n";
  std::cout << "dEdx steplimiter: " << t.getDx_max(T) << "\nmax rel DE/E: " << stoppowDTmax << "\nUID " << step.UID
            << "\n"
            << std::flush;
  endProcess(kExitError, true);
}

// The particle comes to rest in this step: it deposits all it has.
void stopHere(Step& step) {
  step.E_loc = float(step.A.T);
  step.B.T = 0;
  step.flags |= fFinalStep | fStepAtRest;
}

}  // namespace

void takeStep(Step& step) {
  if (step.nlambda <= 0) {
    doDiscreteInteractionEvent(step);
    step.flags |= fStepDiscr;
  } else {
    doContinuousStep(step);
    step.flags |= fStepCont;
  }
}

void doContinuousStep(Step& step) {
  const Region& R = regManager.regions[step.A.ireg];
  const uint64_t v = voxelIndex(R, step.A.currvxl);
  step.imatA = R.getImat(v);
  if (step.imatA == imat_BlackHole) {
    stopHere(step);
    return;
  }
  step.rho = R.getRho(v);
  const int igeom = step.igeom;

  const SPTable* table = nullptr;
  const MatPartProperties_struct* row = nullptr;
  float Tcutoff = 0;
  if (lTracking_dEdx) {
    table = spManager.getTable(step.imatA, step.iray);
    if (table == nullptr) requireStoppingPowerRow(step.imatA, step.iray);  // reports the missing table, ends the run
    row = &matPartMatrix[std::size_t(step.imatA) * std::size_t(Npart) + std::size_t(step.iray)];
    Tcutoff = row->Tcutoff;
  }

  // Vacuum and geometric rays go straight to the next boundary, losing nothing.
  if (step.imatA == imat_Vacuum || PData[step.iray].ID == 99) {
    geometryStep(step, kNoLimit);
    step.B.idx = static_cast<int8_t>(proximityCheck(igeom, step.B));
    return;
  }

  // Step limits [cm]. The stopping-power bin of the step's energy serves every lookup of the step.
  float dlEnergy = kNoLimit, dlMCS = kNoLimit, dlDiscrete = kNoLimit, dlPlugin = kNoLimit;
  int spBin = 0;
  if (lTracking_dEdx) {
    const float T = float(step.A.T);
    if (T > table->Emin && T < table->Emax) spBin = table->binFrom(T, tlsLastSpBin);
    dlEnergy = table->interpolateNear(table->dxMax, T, spBin);
  }
  if (lTracking_mcs) dlMCS = mcsStepLimiter(step);
  float mac;
  if (macBoostOn && !MACTAB.empty()) {
    if (!row) row = &matPartMatrix[std::size_t(step.imatA) * std::size_t(Npart) + step.iray];
    mac = macFromTable(*row, float(step.A.T));
  } else {
    mac = computeTotalMacroscopicXsec(step);
  }
  const float mu = mac * step.rho;  // [1/cm]
  if (mu > 0) dlDiscrete = step.nlambda / mu;
  const float dlEngine = minLimit(minLimit(dlEnergy, dlMCS), dlDiscrete);
  if (!pluginHooks.UserHook_stepLimiter.empty()) dlPlugin = pluginStepLimit(step, dlEngine);
  float dlmax = minLimit(dlEngine, dlPlugin);

  // Below the cut-off the particle goes its residual path, with no interaction forced on the way.
  const bool below = step.A.T < double(Tcutoff);
  float resPath = -1;
  if (below) {
    resPath = residualRangetables[std::size_t(step.imatA)].lookup(float(step.A.T) / Tcutoff) * row->residualPathLength;
    dlmax = resPath;
    dlDiscrete = kNoLimit;
  }

  geometryStep(step, dlmax);

  if (lTracking_mcs) {
    bool skip = false;
    for (auto* h : pluginHooks.UserHook_mcs_bfr)
      if (h(&step) != 0) {
        skip = true;
        break;
      }
    if (!skip) mcscattering(step);
    for (auto* h : pluginHooks.UserHook_mcs_aft) h(&step);
  }

  const float dl = minLimit(step.pathLength, below ? resPath : kNoLimit);
  const float ds = step.rho * dl;  // mass thickness [g/cm2]
  if (dl < dlDiscrete) {
    step.nlambda -= mu * dl;
  } else {
    step.nlambda = 0;  // the next step is the discrete interaction
    noteStepEndsAtInteraction();
  }

  step.B.idx = static_cast<int8_t>(proximityCheck(igeom, step.B));
  if (!lTracking_dEdx) return;

  float dT = 0;
  for (auto* h : pluginHooks.UserHook_Ionisation)
    if (h(&step, &dT) != 0) return;  // the hook set B.T and the deposit

  if (below) {
    if (dl == resPath || step.iray != kPROTON) {
      stopHere(step);
    } else {
      const float r = resPath - dl;
      const float TB = residualEvsRangetables[std::size_t(step.imatA)].lookup(r / row->residualPathLength) * Tcutoff;
      step.B.T = TB < float(step.A.T) ? double(TB) : step.A.T;
      step.E_loc = float(step.A.T - step.B.T);
    }
    return;
  }

  // Fourth-order Runge-Kutta integration of dT/ds = -S(T) over the mass thickness.
  const float TA = float(step.A.T);
  const float S1 = table->interpolateNear(table->dEds, TA, spBin);
  const float S2 = table->interpolateNear(table->dEds, TA - 0.5f * S1 * ds, spBin);
  const float S3 = table->interpolateNear(table->dEds, TA - 0.5f * S2 * ds, spBin);
  const float S4 = table->interpolateNear(table->dEds, TA - S3 * ds, spBin);
  tlsLastSpBin = spBin;
  dT = (S1 + 2 * S2 + 2 * S3 + S4) * ds / 6;
  if (dT / TA > stoppowDTmax + kLossLimitMargin) lossTooLarge(step, *table, ds, dT);

  if (lTracking_fluc && dT > 0) {
    const bool replaced = !pluginHooks.UserHook_fluc.empty() && pluginStraggledLoss(step, dT);
    if (!replaced) dT = energyStraggling(step, dT);
  }

  if (dT >= TA) {
    stopHere(step);  // straggling may not take more than the particle has
  } else if (dT > 0) {
    step.B.T = step.A.T - double(dT);
    step.E_loc = dT;
  }
}

}  // namespace brix
