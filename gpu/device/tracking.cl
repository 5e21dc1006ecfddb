// The tracking kernel: one work-item per particle record of the queue's primary buffer.
//
// Transport is not in the program yet: gpuTrackParticles takes every record (counting it as traced and as
// tracked) and creates nothing, and the host does not use the device for transport until it does. The
// arguments are the ones the dispatch sets, in its order.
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
                                __global uint* ntraced) {
  const int g = get_global_id(0);
  if (g >= primaryBufferInfo->n || g >= NMAXRAYBUFFER) return;
  atomic_inc(ntraced);
  atomic_inc(&trackedParticlesCounter[get_local_id(0) % PWS]);
}
