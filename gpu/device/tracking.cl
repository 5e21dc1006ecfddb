// The tracking kernel: one work-item per particle record of the queue's primary buffer.
//
// Transport is not in the program yet: gpuTrackParticles hands every record back unchanged, and the host
// does not use the device for transport until it does.
__kernel void gpuTrackParticles(__constant BrixEnv_s* env, __global RayGPU_s* rays, int n) {
  const int i = get_global_id(0);
  if (i >= n) return;
}
