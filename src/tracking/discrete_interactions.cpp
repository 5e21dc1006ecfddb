#include "tracking/discrete_interactions.h"

#include <cfloat>
#include <cmath>
#include <iostream>
#include <string>

#include "core/colors.h"
#include "core/fatal_error.h"
#include "core/hook_values.h"
#include "core/material_settings.h"
#include "core/physics_settings.h"
#include "core/plugin_hooks.h"
#include "core/thread_locks.h"
#include "geometry/region_manager.h"
#include "materials/material_manager.h"
#include "materials/particle_table.h"
#include "materials/stop_pow_manager.h"
#include "physics/nuclear_elastic.h"
#include "physics/nuclear_inelastic.h"
#include "records/step.h"
#include "tracking/transport.h"

namespace brix {

namespace {

// The plugins' cross-sections that are not one: the first of each hook in the run is reported.
HookRefusal refuseMassAttenuation{"UserHook_Mass_Attenuation"};
HookRefusal refuseDintSigma{"UserHook_dint_Sigma"};

// The plugin cross-section hook with the largest value of this thread's last total, and that value.
thread_local const void* tlsLeadingXsecHook = nullptr;
thread_local float tlsLeadingXsec = 0;

// A plugin's mass cross-section [cm2/g]: finite and not negative, else 0 (the plugin's process then takes
// no part in that step).
float checkedCrossSection(HookRefusal& refuse, float (*h)(Step*), Step& step) {
  const float mac = h(&step);
  if (mac >= 0 && mac <= FLT_MAX) {
    if (mac > tlsLeadingXsec) {
      tlsLeadingXsec = mac;
      tlsLeadingXsecHook = reinterpret_cast<const void*>(h);
    }
    return mac;
  }
  refuse(h, [&] {
    return "returned the mass cross-section " + hookValueText(mac) +
           " cm2/g; a cross-section is finite and not negative, and the plugin's process takes no part in "
           "such "
           "a step (0)";
  });
  return 0;
}

}  // namespace

float computeTotalMacroscopicXsec(Step& step, float* parts, int* targets) {
  const float el = lTracking_nuc_el ? Sigrho_tot_el(step, targets) : 0.f;
  const float inel = lTracking_nuc_inel ? Sigrho_tot_inel(step, targets ? targets + 1 : nullptr) : 0.f;
  float user = 0;
  const MasterPlugin& hooks = pluginHooks;
  if (!hooks.UserHook_Mass_Attenuation.empty() || !hooks.UserHook_dint_Sigma.empty()) {
    tlsLeadingXsec = 0;
    tlsLeadingXsecHook = nullptr;
  }
  if (!hooks.UserHook_dint_Sigma.empty()) {
    if (step.UID % 1000 == 0) {
      // From a tracking thread: the whole line at once, under the console lock.
      writeConsoleLines(std::cerr,
                        std::string(orangecolor) +
                            "UserHook_dint_Sigma is deprecated in favor of UserHook_Mass_Attenuation" +
                            normalcolor + "\n");
    }
    for (auto* h : hooks.UserHook_dint_Sigma) user += checkedCrossSection(refuseDintSigma, h, step);
  }
  for (auto* h : hooks.UserHook_Mass_Attenuation) user += checkedCrossSection(refuseMassAttenuation, h, step);
  if (parts) {
    parts[0] = el;
    parts[1] = inel;
    parts[2] = user;
  }
  return (el + inel) + user;
}

namespace {
thread_local bool tlsStepEndedAtInteraction = false;
}  // namespace

void noteStepEndsAtInteraction() { tlsStepEndedAtInteraction = true; }

int doDiscreteInteractionEvent(Step& step) {
  step.B.idx = step.A.idx;
  step.B.ireg = step.A.ireg;
  step.pointB = PointB::Located;  // the interaction happens where the particle stands: B is A
  const Region& R = regManager.regions[step.A.ireg];
  const uint64_t v = voxelIndex(R, step.A.currvxl);
  step.imatA = R.getImat(v);
  if (step.imatA == imat_BlackHole) {
    // The absorber takes the particle's energy where it stops, as the continuous step does.
    step.E_loc = float(step.A.T);
    step.B.T = 0;
    step.flags |= fFinalStep | fStepAtRest;
    return step.imatA;
  }
  step.rho = R.getRho(v);
  float Tcutoff = 0;
  if (lTracking_dEdx) Tcutoff = requireStoppingPowerRow(step.imatA, step.iray).Tcutoff;

  const double T0 = step.A.T;
  const std::size_t nsec0 = step.secondaries.size();
  const bool endedHere = tlsStepEndedAtInteraction;
  tlsStepEndedAtInteraction = false;
  float parts[3] = {0, 0, 0};
  int targets[2] = {0, 0};
  const float sigma = computeTotalMacroscopicXsec(step, parts, targets);
  const float u = getUnifRndDevF(step);
  const float s = 0 + parts[0] / sigma + parts[1] / sigma + parts[2] / sigma;
  const float selector = s < u ? s : u;  // never above the last share; NaN shares (sigma 0) keep u
  float c = 0 + parts[0] / sigma;
  if (c >= selector) {
    doDiscreteInteraction_NuclearElastic(step, Tcutoff, targets[0]);
  } else {
    c += parts[1] / sigma;
    if (c >= selector) {
      doDiscreteInteraction_NuclearInelastic(step, Tcutoff, targets[1]);
    } else {
      c += parts[2] / sigma;
      if (c >= selector) {
        // The plugins' process: its cross-section chose this event, and set the length of the step that
        // led to it; the step-cap report counts both.
        noteStepShapedBy(kShapedByAttenuation, tlsLeadingXsecHook);
        if (endedHere) noteStepShapedBy(kShapedByAttenuation, tlsLeadingXsecHook);
        for (auto* h : pluginHooks.UserHook_dint_event) h(&step);
      }
    }
  }
  // What the event handed to no particle and no deposit (binding, excitation, residual nuclei, particles
  // it does not emit): the energy the nuclear models take out of the transport.
  double given = double(step.E_loc);
  for (std::size_t k = nsec0; k < step.secondaries.size(); ++k) given += step.secondaries[k].T;
  if (!(step.flags & fFinalStep)) given += step.B.T;
  noteEventBalance(step.wei * (T0 - given));
  step.nlambda = -std::log(nonZeroUniform(step));
  return step.imatA;
}

}  // namespace brix
