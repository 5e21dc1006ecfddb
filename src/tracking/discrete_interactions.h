// Discrete interactions: the total mass cross-section of the discrete processes (nuclear elastic, nuclear
// inelastic, plugin processes) at point A, the choice of the process when the step's interaction lengths
// are used up, and the new sample of interaction lengths.
//
// Units: mass cross-sections (mass attenuation) [cm2/g]; energies [MeV].
#pragma once

namespace brix {

struct Step;

//! Total mass cross-section [cm2/g] at A.T in the material at A: elastic (when on), inelastic (when on)
//! and every plugin's share. parts (3 floats: elastic, inelastic, plugins) and targets (2 ints: sampled
//! target element UIDs, -1 none) may be null; with targets null no target is sampled.
float computeTotalMacroscopicXsec(Step& step, float* parts = nullptr, int* targets = nullptr);

//! One discrete interaction at A: a process chosen by its share of the cross-section is carried out by
//! its model (which changes B, the deposits and the secondaries), then nlambda := -ln(u). In the absorbing
//! material the particle deposits its energy and its track ends. Returns the material index at A.
int doDiscreteInteractionEvent(Step& step);

//! Marks this thread's last continuous step as one whose length the next interaction set: when the plugins'
//! process takes that interaction, both steps count as shaped by their cross-section (the step-cap report).
void noteStepEndsAtInteraction();

}  // namespace brix
