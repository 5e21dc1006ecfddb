// The tracking kernel: one work-item per particle record of the queue's primary buffer follows its
// particle step by step until it stops, leaves the geometry, is absorbed or reaches the step cap, scoring
// every step and appending the secondaries it makes to the queue's secondary buffer. The step loop is the
// host's: same limits, same models and the same order of random draws.

#define MAX_STEPS_PER_TRACK 10000
#define MAX_STEP_UNLIMITED 1e32f         // [cm] a step limit that does not limit
#define OXYGEN_MASS 14903.351f           // [MeV] the element table's oxygen (reference of the elastic models)
#define MIN_LATERAL_PATH 5e-5f           // [cm] shorter steps are not shifted sideways by scattering
#define GEORAY_ID 99                     // particle-table identifier of the geometry ray
#define MAT_COL_RHO 3                    // material table: density [g/cm3]
#define MAT_COL_LRAD 4                   // radiation length [g/cm2]
#define MAT_COL_ZOVERA 7                 // Z/A [mol/g]

// Step record from a particle record: point B takes the particle's point; the step takes its bookkeeping and
// stream; the step starts as an initial step, first in its region and voxel.
inline void initStepWithRay(StepGPU* s, const RayGPU_s* r) {
  s->B.x = r->x;
  s->B.v = r->v;
  s->B.T = r->T;
  s->B.ireg = (uchar)r->ireg;
  s->B.currvxl = r->currvxl;
  s->B.idx = r->idxin;
  s->A = s->B;
  s->randState = r->randState;
  s->nlambda = r->nlambda;
  s->jpb = (ushort)r->jpb;
  s->igeom = r->igeom;
  s->wei = r->wei;
  s->iray = r->iray;
  s->generation = r->generation;
  s->imatA = s->imatB = 0;
  s->pathLength = s->E_loc = s->E_loc_nonIoniz = s->E_lost = 0.0f;
  for (int k = 0; k < 6; ++k) s->buffer[k] = 0.0f;
  s->flags = fInitialStep | fFirstStepInRegion | fFirstStepInVoxel;
}

// Point B back into a particle record (the final state written back for the phantom-exit dump).
inline void stepBToRay(const StepGPU* s, __global RayGPU_s* r) {
  r->x = s->B.x;
  r->v = s->B.v;
  r->T = s->B.T;
  r->ireg = s->B.ireg;
  r->currvxl = s->B.currvxl;
  r->idxin = s->B.idx;
  r->nlambda = s->nlambda;
  r->randState = s->randState;
}

// The next step starts where the last ended: A = B; B keeps A's point until the step sets it (region 255,
// element -1); the step's sums are cleared. A step after a region change is first in its region and voxel.
// The first advance of a track keeps the flags the record set.
inline void advance(StepGPU* s, bool first) {
  if (!first) {
    short f = (short)(s->flags & fInitialStep);
    if (s->A.ireg != s->B.ireg) f |= fFirstStepInRegion | fFirstStepInVoxel;
    s->flags = f;
  }
  s->A = s->B;
  s->imatA = s->imatB;
  s->B.ireg = NO_REGION;
  s->B.idx = -1;
  s->pathLength = 0.0f;
  s->E_loc = 0.0f;
  s->E_loc_nonIoniz = 0.0f;
  s->E_lost = 0.0f;
}

// The particle comes to rest in this step and deposits what it has.
inline void stopHere(StepGPU* s) {
  s->E_loc = (float)s->A.T;
  s->B.T = 0.0;
  s->flags |= fFinalStep | fStepAtRest;
}

// A geometry error ends the track: counted by the host, never scored.
inline void endWithError(StepGPU* s) {
  s->B = s->A;
  s->flags |= fErrorOccurred | fIsGhost;
}

// Total nuclear macroscopic cross section per mass [cm2/g] at A without drawing targets, as the host: elastic
// and nonelastic parts of the proton models, the nonelastic part of carbon-12 ions; other particles none.
inline float computeTotalMacroscopicXsec(StepGPU* s, STEP_TABLE_PARAMS) {
  const float T = (float)s->A.T;
  if (s->iray == C12) return TRACK_NUC_INEL ? Sigrho_tot_inel_C12(s, materials, s->imatA, T, 0) : 0.0f;
  if (s->iray != PROTON) return 0.0f;
  const float el = TRACK_NUC_EL ? Sigrho_tot_el_p(s, materials, s->imatA, T, OXYGEN_MASS, 0) : 0.0f;
  const float inel = TRACK_NUC_INEL ? Sigrho_tot_inel_p(s, materials, nuc, s->imatA, T, 0) : 0.0f;
  return el + inel;
}

// Total nuclear mass attenuation [cm2/g] from the precomputed table: ln(T / macTmin) x macLog2Idx + 0.5 in
// energy, row macIdx; below macTmin a straight line to zero.
inline float getMAC(__read_only image2d_t mac, __global const MatPartProperties* row, float T) {
  if (row->macIdx < 0) return 0.0f;
  if (T <= row->macTmin) return T / row->macTmin * linearAlongX2d(mac, 0.5f, row->macIdx);
  return linearAlongX2d(mac, log(T / row->macTmin) * row->macLog2Idx + 0.5f, row->macIdx);
}

// Step length [cm] over which the scattering width stays below 0.6 of Highland's constant term: as the
// host limits scattering steps.
inline float mcsStepLimiter(__global const pdata* p, float T, float rho, float X0) {
  if (p->q == 0 || rho == 0.0f) return INFINITY;
  const double r = 0.6 * (double)mcs_pbeta(T, p->m) /
                   (13.6 * (double)abs(p->q) * (double)p->mcsFac0 * (double)MCSSIGMACRESCALEFACTOR);
  return (float)(r * r * X0 / rho);
}

// Continuous step from A: limits from the energy loss, scattering and the next discrete interaction (below
// the tracking cut-off the residual path instead), the geometric step, scattering (with the lateral shift in
// regions that ask for it), the free path used, and the energy loss (Runge-Kutta on the mass stopping power
// over density x path length, straggled; below the cut-off from the residual tables).
inline void doContinuousStep(StepGPU* s, __constant BrixEnv_s* env, STEP_TABLE_PARAMS) {
  __global const Region_s* R = regionOf(env, s->A.ireg);
  const ulong v = voxelIndexOf(R, s->A.currvxl);
  const int imat = regionImat(env, R, v);
  s->imatA = (short)imat;
  s->imatB = (short)imat;
  if (imat == IMAT_BLACKHOLE) {
    stopHere(s);
    return;
  }
  const float rho = regionRho(env, R, v);
  const int igeom = s->igeom;
  const vec3dRT hs = layoutOf(env, s->A.ireg, igeom)->hs;
  __global const pdata* part = particleOf(env, s->iray);
  __global const MatPartProperties* row = matPartOf(env, imat, s->iray);
  if (TRACK_DEDX && row->spIdx < 0 && imat != IMAT_VACUUM && part->ID != GEORAY_ID) {
    endWithError(s);  // no stopping-power table for this couple (the host refuses such a run)
    return;
  }
  const float Tcutoff = TRACK_DEDX ? row->Tcutoff : 0.0f;

  if (imat == IMAT_VACUUM || part->ID == GEORAY_ID) {
    geometryStep(s, env, MAX_STEP_UNLIMITED);
    if (!(s->flags & fIsGhost)) s->B.idx = (char)proximityCheck(s->B.x, hs);
    return;
  }

  const float TA = (float)s->A.T;
  const float X0 = getMatParameter(materials, imat, MAT_COL_LRAD);
  float dlmax = MAX_STEP_UNLIMITED, dlDiscrete = MAX_STEP_UNLIMITED;
  // The stopping power at A serves the step limit and the first Runge-Kutta point.
  SpTexels spTexels = SP_TEXELS_NONE;
  const float eA = TRACK_DEDX ? spCoordinate(TA, row) : 0.0f;
  const float SA = TRACK_DEDX ? stoppowAt(sp, eA, imat, s->iray, row, &spTexels) : 0.0f;
  if (TRACK_DEDX) dlmax = min(dlmax, stepLimitFromS(TA, SA * rho));
  if (TRACK_MCS) dlmax = min(dlmax, mcsStepLimiter(part, TA, rho, X0));
  const float macXs = MACBOOSTON ? getMAC(mac, row, TA) : computeTotalMacroscopicXsec(s, STEP_TABLE_ARGS);
  const float mu = macXs * rho;  // [1/cm]
  if (mu > 0.0f) {
    dlDiscrete = s->nlambda / mu;
    dlmax = min(dlmax, dlDiscrete);
  }
  const bool below = s->A.T < (double)Tcutoff;
  float resPath = -1.0f;
  if (below) {
    resPath = ResidualProtonRange_lookup(residualRange, TA / Tcutoff, imat) * row->residualPathLength;
    dlmax = resPath;
    dlDiscrete = MAX_STEP_UNLIMITED;
  }

  geometryStep(s, env, dlmax);
  if (s->flags & fIsGhost) return;

  if (TRACK_MCS) {
    const vec3dRT dA = s->A.v;
    float dx, dy;
    mcscattering(s, mcs, env->mcsMode, part->m, part->q, part->mcsFac0, rho, X0, &dx, &dy);
    const vec3dRT dB = s->B.v;
    if (R->mcsLateralStep && s->pathLength > MIN_LATERAL_PATH && (dx != 0.0f || dy != 0.0f)) {
      // The end point moves sideways within its voxel and the step is traced again along the new chord.
      vec3dRT e1, e2;
      triad(dA, &e1, &e2);
      // B may sit in another voxel than A (the snap onto a child's face locates it afresh): the
      // displacement and the chord are taken in A's voxel, where the re-trace starts.
      const vec3dRT bx = vec3(s->B.x.x + (float)((int)s->B.currvxl.x - (int)s->A.currvxl.x) * hs.x,
                              s->B.x.y + (float)((int)s->B.currvxl.y - (int)s->A.currvxl.y) * hs.y,
                              s->B.x.z + (float)((int)s->B.currvxl.z - (int)s->A.currvxl.z) * hs.z);
      vec3dRT x = vec3(bx.x + dx * e1.x + dy * e2.x, bx.y + dx * e1.y + dy * e2.y, bx.z + dx * e1.z + dy * e2.z);
      x = vec3(clamp(x.x, 0.0f, hs.x), clamp(x.y, 0.0f, hs.y), clamp(x.z, 0.0f, hs.z));
      const vec3dRT chord = vec3(x.x - s->A.x.x, x.y - s->A.x.y, x.z - s->A.x.z);
      const float len = sqrt(dot3(chord, chord));
      if (len > 0.0f) s->A.v = vec3(chord.x / len, chord.y / len, chord.z / len);
      s->B = s->A;
      s->pathLength = geometryStep(s, env, len);
      if (s->flags & fIsGhost) return;
      s->B.v = dB;
    }
    if (isnan(s->B.v.x) || isnan(s->B.v.y) || isnan(s->B.v.z)) {  // the track ends here, as on the host
      s->B.v = dA;
      s->E_loc += TA;
      s->B.T = 0.0;
      s->flags |= fFinalStep | fErrorOccurred;
      return;
    }
  }

  const float dl = min(s->pathLength, below ? resPath : MAX_STEP_UNLIMITED);
  const float ds = rho * dl;  // [g/cm2]
  if (dl < dlDiscrete)
    s->nlambda -= mu * dl;
  else
    s->nlambda = 0.0f;  // the next step is the discrete interaction

  s->B.idx = (char)proximityCheck(s->B.x, hs);
  if (!TRACK_DEDX) return;

  if (below) {
    if (dl == resPath || s->iray != PROTON) {
      stopHere(s);
    } else {
      const float TB = ResidualProtonEvsRange_lookup(residualEvsRange, (resPath - dl) / row->residualPathLength, imat) *
                       Tcutoff;
      s->B.T = TB < TA ? (double)TB : s->A.T;
      s->E_loc = (float)(s->A.T - s->B.T);
    }
    return;
  }

  float dT = rungeKuttaLoss(sp, TA, eA, SA, ds, imat, s->iray, row, &spTexels);
  if (TRACK_FLUC && dT > 0.0f)
    dT = straggledEnergyLoss(s, vavilov, TA, part->m, part->q, getMatParameter(materials, imat, MAT_COL_ZOVERA),
                             s->pathLength * rho, dT);
  if (dT >= TA) {
    stopHere(s);  // straggling may not take more than the particle has
  } else if (dT > 0.0f) {
    s->B.T = s->A.T - (double)dT;
    s->E_loc = dT;
  }
}

// Discrete interaction at A (the particle stays there): a proton's nuclear elastic or nonelastic event, or a
// carbon-12 ion's nonelastic event, with the target drawn from the material; then a new free path.
inline void doDiscreteInteractionEvent(StepGPU* s, __constant BrixEnv_s* env, STEP_TABLE_PARAMS,
                                       __global RayGPU_s* secondaries, __global RayBufferInfo* info) {
  s->B.idx = s->A.idx;
  s->B.ireg = s->A.ireg;
  __global const Region_s* R = regionOf(env, s->A.ireg);
  const int imat = regionImat(env, R, voxelIndexOf(R, s->A.currvxl));
  s->imatA = (short)imat;
  s->imatB = (short)imat;
  if (imat == IMAT_BLACKHOLE) {
    stopHere(s);
    return;
  }
  if (s->iray == PROTON)
    doDiscreteInteractionEvent_p(s, env, materials, nuc, OXYGEN_MASS, matPartOf(env, 0, 0), secondaries, info);
  else if (s->iray == C12)
    doDiscreteInteractionEvent_C12(s, env, materials, matPartOf(env, 0, 0), secondaries, info);
  s->nlambda = minusLogUniform(s);
}

inline void takeStep(StepGPU* s, __constant BrixEnv_s* env, STEP_TABLE_PARAMS, __global RayGPU_s* secondaries,
                     __global RayBufferInfo* info) {
  if (s->nlambda <= 0.0f) {
    doDiscreteInteractionEvent(s, env, STEP_TABLE_ARGS, secondaries, info);
    s->flags |= fStepDiscr;
  } else {
    doContinuousStep(s, env, STEP_TABLE_ARGS);
    s->flags |= fStepCont;
  }
}

#define KERNEL_TABLE_ARGS                                                                                 \
  SPtables, SPtables_Restricted, Materials, macTables, nucTables, mcsTables, vavilovLUT, ResidualProtonLET, \
      ResidualProtonRange, ResidualProtonEvsRange, IDLUT
#define SCORER_TABLE_ARGS                                                                                  \
  SPtables, SPtables_Restricted, Materials, ResidualProtonLET, ResidualProtonRange, activationtable,          \
      activationCSLUT, IDLUT, IDLUT_delta, RBEAlphaBetaParams, RBEAlphaBetaLUT

// Tracks the records of the primary buffer (one work-item each). A discarded record (T < 0) is counted and
// skipped. A track ends by a final step (at rest, absorbed, out of the geometry, the phantom's exit with the
// dump on), as a ghost (a geometry error) or at the step cap, where its remaining energy is deposited on the
// spot as the host does. A track cut at the cap ended as the engine's limits end it, not in error: it counts
// as tracked, and apart in counts->cutAtStepCap with the energy it left, which the host reports at the end
// of the run. A geometry error or a voxel past its grid marks the step with fErrorOccurred: the track is
// counted in counts->traced but not as tracked successfully, so the host reports it as an error.
__kernel void gpuTrackParticles(__constant BrixEnv_s* env, __read_only image3d_t SPtables,
                                __read_only image3d_t SPtables_Restricted, __read_only image2d_t Materials,
                                __read_only image2d_t macTables, __read_only image3d_t nucTables,
                                __read_only image3d_t mcsTables, __read_only image3d_t vavilovLUT,
                                __read_only image2d_t ResidualProtonLET, __read_only image2d_t ResidualProtonRange,
                                __read_only image2d_t ResidualProtonEvsRange, __read_only image2d_t activationtable,
                                __read_only image2d_t activationCSLUT, __read_only image2d_t IDLUT,
                                __read_only image2d_t IDLUT_delta, __read_only image2d_t RBEAlphaBetaParams,
                                __read_only image2d_t RBEAlphaBetaLUT, __read_only image2d_t C_X_Tables,
                                __read_only image2d_t SamplFrag, __read_only image3d_t SamplETheta,
                                __global RayGPU_s* primaryBuffer, __global RayGPU_s* secondaryBuffer,
                                __global RayBufferInfo* primaryBufferInfo, __global RayBufferInfo* secondaryBufferInfo,
                                __global double* scorersAllRegions, __global int* trackedParticlesCounter,
                                __global TrackCounts* counts) {
  const int g = get_global_id(0);
  const int lane = get_local_id(0) % PWS;
  if (g >= primaryBufferInfo->n || g >= NMAXRAYBUFFER) return;
  const RayGPU_s r = primaryBuffer[g];
  if (r.T < 0.0) {
    if (DUMPONPHANTOMEXIT) primaryBuffer[g].iray = 0;  // not tracked: nothing for the phantom-exit dump
    atomic_inc(&counts->traced);
    atomic_inc(&trackedParticlesCounter[lane]);
    return;
  }
  StepGPU s;
  initStepWithRay(&s, &r);
  bool error = false;
  if (resetStepperLogic_3(env, s.igeom, &s.B)) error = true;
  // A particle outside every region, or starting in the absorber, is not transported (as on the host).
  if (!error && s.B.ireg != NO_REGION) {
    __global const Region_s* R0 = regionOf(env, s.B.ireg);
    if (regionImat(env, R0, voxelIndexOf(R0, s.B.currvxl)) == IMAT_BLACKHOLE) s.flags |= fFinalStep;
  }
  bool transported = false;
  if (!error && s.B.ireg != NO_REGION && !(s.flags & fFinalStep)) {
    transported = true;
    // A fresh free path from the particle's stream, as the host draws one for every track.
    s.nlambda = minusLogUniform(&s);
    for (int n = 0;; ++n) {
      advance(&s, n == 0);
      takeStep(&s, env, KERNEL_TABLE_ARGS, secondaryBuffer, secondaryBufferInfo);
      regionNavigation(&s, env);
      if (s.A.ireg != s.B.ireg) s.flags |= fLastStepInRegion | fLastStepInVoxel;
      if (s.A.idx != 0) s.flags |= fFirstStepInVoxel;
      if (s.B.idx != 0) s.flags |= fLastStepInVoxel;
      fireScorers(&s, env, scorersAllRegions, SCORER_TABLE_ARGS);
      if (s.flags & (fFinalStep | fIsGhost)) break;
      s.flags &= (short)~fInitialStep;
      if (n == MAX_STEPS_PER_TRACK - 1) {  // the step cap: deposit on the spot, score it, count it
        advance(&s, false);
        s.B = s.A;
        s.E_loc = (float)s.A.T;
        s.B.T = 0.0;
        s.flags |= fFinalStep | fStepAtRest;
        fireScorers(&s, env, scorersAllRegions, SCORER_TABLE_ARGS);
        atomic_inc(&counts->cutAtStepCap);
        AtomicAddDouble(&counts->energyAtStepCap, (double)s.wei * s.A.T);
        break;
      }
    }
    if (s.flags & fErrorOccurred) error = true;
  }
  if (DUMPONPHANTOMEXIT) {
    // The final state goes back for the phantom-exit dump; only a track that left the phantom's grid (B
    // global, no region) is written: the others are marked as ghosts (particle index 0), which the
    // engine skips.
    const bool leftPhantom = transported && !error && s.B.ireg == NO_REGION && (s.flags & fFinalStep);
    stepBToRay(&s, &primaryBuffer[g]);
    if (!leftPhantom) primaryBuffer[g].iray = 0;
  }
  atomic_inc(&counts->traced);
  if (!error) atomic_inc(&trackedParticlesCounter[lane]);
}
