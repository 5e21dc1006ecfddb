// Service kernels the host launches besides the tracking kernel: buffer hand-over, scorer reset, scorer
// compaction, slice sums, buffer clearing, the address fix-ups of the set-up, and the diagnostic kernels.

// After a tracking launch the secondaries become the next launch's particles: primary n = secondary n,
// secondary n = 0; the skipped counts stay for the host to read.
__kernel void updateBuffInfo(__global RayBufferInfo* primaryBufferInfo, __global RayBufferInfo* secondaryBufferInfo) {
  if (get_global_id(0) != 0) return;
  primaryBufferInfo->n = secondaryBufferInfo->n;
  secondaryBufferInfo->n = 0;
}

// Zeroes components 0 .. ncomp - 1 of nel elements of a scorer whose elements are scorerStride values apart,
// starting at scorerBase + scorerOffset; the other values of each stride are left alone. One work-group.
__kernel void resetScorer(ulong nel, int ncomp, __global double* scorerBase, ulong scorerOffset, int scorerStride) {
  if (nel == 0 || ncomp <= 0 || scorerStride <= 0) return;
  __global double* v = scorerBase + scorerOffset;
  const ulong last = (nel - 1) * (ulong)scorerStride + (ulong)ncomp - 1;
  const ulong c = get_local_size(0);
  for (ulong loc = get_local_id(0); loc <= last; loc += c)
    if (loc % (ulong)scorerStride < (ulong)ncomp) v[loc] = 0.0;
}

// Compaction of one scorer by one work-group of c work-items: every element with a non-zero component is
// listed once, in increasing element order, as ncomp + 1 words (the element index as a 64-bit integer, then
// its ncomp values, zeros included) in buffer, and its values in the scorer are zeroed; the number of listed
// elements goes to *_ni. Each pass takes c / ncomp elements with ncomp work-items each; an element's flag is
// the or of its components' flags, and its slot is the running count plus the flagged elements before it
// (a prefix sum over the flags in scratch, which holds at least c ints). ncomp above c lists nothing.
__kernel void inflateScorerBuffer(__local int* scratch, ulong nvxl, int ncomp, __global double* scorerBase,
                                  ulong scorerOffset, int scorerStride, __global double* buffer, __global ulong* _ni) {
  __local ulong ni;
  const int l = get_local_id(0);
  const int c = get_local_size(0);
  if (l == 0) ni = 0;
  barrier(CLK_LOCAL_MEM_FENCE);
  if (ncomp >= 1 && ncomp <= c) {
    __global double* v = scorerBase + scorerOffset;
    const int per = c / ncomp;  // elements per pass
    const int slotInPass = l / ncomp;
    const int comp = l % ncomp;
    const bool worker = slotInPass < per;
    for (ulong i = 0; i < nvxl; i += (ulong)per) {
      if (l < per) scratch[l] = 0;
      barrier(CLK_LOCAL_MEM_FENCE);
      const ulong e = i + (ulong)slotInPass;
      const bool inside = worker && e < nvxl;
      double value = 0.0;
      if (inside) {
        value = v[e * (ulong)scorerStride + (ulong)comp];
        if (value != 0.0) atomic_or(&scratch[slotInPass], 1);
      }
      barrier(CLK_LOCAL_MEM_FENCE);
      const bool on = inside && scratch[slotInPass] != 0;
      // Inclusive prefix sum of the flags over the pass's elements (Hillis-Steele, in place).
      for (int off = 1; off < per; off <<= 1) {
        const int add = (l < per && l >= off) ? scratch[l - off] : 0;
        barrier(CLK_LOCAL_MEM_FENCE);
        if (l < per) scratch[l] += add;
        barrier(CLK_LOCAL_MEM_FENCE);
      }
      const int passCount = scratch[per - 1];
      if (on) {
        const ulong slot = ni + (ulong)(scratch[slotInPass] - 1);
        __global double* out = buffer + slot * (ulong)(ncomp + 1);
        if (comp == 0) *(__global ulong*)out = e;
        out[1 + comp] = value;
        v[e * (ulong)scorerStride + (ulong)comp] = 0.0;
      }
      barrier(CLK_LOCAL_MEM_FENCE | CLK_GLOBAL_MEM_FENCE);
      if (l == 0) ni += (ulong)passCount;
      barrier(CLK_LOCAL_MEM_FENCE);
    }
  }
  if (l == 0) *_ni = ni;
}

// Group sum of x over the work-group's dimension 0 (local size a power of two) in scratch; the group's
// work-item with local id 0 along dimension 0 gets the sum.
inline double groupSum0(__local double* scratch, double x) {
  const int l = get_local_id(0);
  const int s = get_local_size(0);
  const int base = get_local_id(1) * s;
  scratch[base + l] = x;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int h = s / 2; h > 0; h >>= 1) {
    if (l < h) scratch[base + l] += scratch[base + l + h];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  return scratch[base];
}

// Slice sums of a scorer over a grid of ni x nj x nk (voxel (i, j, k) at (i + j ni + k ni nj) x
// bufferStride from bufferBase + bufferOffset), added atomically into result: dir 0 by i, dir 1 by j,
// dir 2 by k.
__kernel void sum_reduce_axis(__global double* bufferBase, ulong bufferOffset, int bufferStride,
                              __local double* scratch, uint ni, uint nj, uint nk, uint dir,
                              __global double* result) {
  __global const double* v = bufferBase + bufferOffset;
  const ulong stride = (ulong)bufferStride;
  if (dir == 0) {
    const uint i = get_global_id(0), j = get_global_id(1);
    if (i >= ni || j >= nj) return;
    double s = 0.0;
    for (uint k = 0; k < nk; ++k) s += v[((ulong)i + (ulong)j * ni + (ulong)k * ni * nj) * stride];
    AtomicAddDouble(&result[i], s);
  } else if (dir == 1) {
    const uint i = get_global_id(0), j = get_global_id(1);
    double s = 0.0;
    if (i < ni && j < nj)
      for (uint k = 0; k < nk; ++k) s += v[((ulong)i + (ulong)j * ni + (ulong)k * ni * nj) * stride];
    const double g = groupSum0(scratch, s);
    if (get_local_id(0) == 0 && j < nj) AtomicAddDouble(&result[j], g);
  } else if (dir == 2) {
    const uint k = get_global_id(1);
    if (k >= nk) return;  // whole rows of work-groups: dimension 1 is the slice
    const ulong n = (ulong)ni * nj;
    double s = 0.0;
    for (ulong g = get_global_id(0); g < n; g += get_global_size(0)) s += v[(g + (ulong)k * n) * stride];
    const double t = groupSum0(scratch, s);
    if (get_local_id(0) == 0) AtomicAddDouble(&result[k], t);
  }
}

// Zeroes N bytes: N / 4 ints in equal chunks per work-group, each work-item stepping by the local size,
// and the N mod 4 trailing bytes by global work-item 0.
__kernel void eraseBuffer(__global void* buffer, ulong N) {
  __global uint* words = (__global uint*)buffer;
  const ulong nwords = N / 4;
  const ulong chunk = nwords / get_num_groups(0) + 1;
  const ulong begin = chunk * get_group_id(0);
  const ulong end = min(begin + chunk, nwords);
  for (ulong w = begin + get_local_id(0); w < end; w += get_local_size(0)) words[w] = 0;
  if (get_global_id(0) == 0) {
    __global uchar* bytes = (__global uchar*)buffer;
    for (ulong b = nwords * 4; b < N; ++b) bytes[b] = 0;
  }
}

// Stores the device addresses of the environment's arrays (known only on the device).
__kernel void setupEnvPointers(__global BrixEnv_s* env, __global uchar* regions, __global float* rho,
                               __global short* imat, __global uint* mask, __global uchar* pdata,
                               __global uchar* matPart, __global uchar* layouts, __global uchar* events) {
  if (get_global_id(0) != 0) return;
  env->regions = (ulong)regions;
  env->rhoAllRegions = (ulong)rho;
  env->ImatAllRegions = (ulong)imat;
  env->ScoringMaskAllRegions = (ulong)mask;
  env->PData = (ulong)pdata;
  env->matPartMatrix = (ulong)matPart;
  env->glayouts = (ulong)layouts;
  env->eventLibrary = (ulong)events;
}

// Points each region record at its layouts (stored region-major, Nglayout per region).
__kernel void updateGlayoutPointers(int Nreg, int Nglayout, __global uchar* regions, __global uchar* layouts) {
  if (get_global_id(0) != 0 || Nglayout <= 0) return;
  for (int r = 0; r < Nreg; ++r) {
    __global ulong* slot = (__global ulong*)(regions + (size_t)r * REGION_BYTES + REGION_GEOMETRIES_OFFSET);
    *slot = (ulong)(layouts + (size_t)r * Nglayout * LAYOUT_BYTES);
  }
}

__kernel void debugKernel(__constant BrixEnv_s* env) {
  if (get_global_id(0) != 0) return;
  printf("debugKernel: Nmat %d Npart %d Nreg %d\n", env->Nmat, env->Npart, env->Nreg);
}

// Diagnostic checks of the set-up (printed from the device at high debug levels).

__kernel void check_Environment(__constant BrixEnv_s* env) {
  printf("mcsMode %d Nmat %d ncolPerMat %d Npart %d Nreg %d Nglayout %d\n", env->mcsMode, env->Nmat, env->ncolPerMat,
         env->Npart, env->Nreg, env->Nglayout);
  printf("stoppow_npmax %d stoppow_nlut %d\n", env->stoppow_npmax, env->stoppow_nlut);
}

__kernel void check_PData(__constant BrixEnv_s* env) {
  __global const int* p = (__global const int*)env->PData;
  for (int j = 0; j < env->Npart; ++j) printf("particle %d ID %d Z %d A %d\n", j, p[8 * j], p[8 * j + 4], p[8 * j + 6]);
}

__kernel void check_SP(__constant BrixEnv_s* env, __read_only image3d_t sp, float e0, float e1, int idev) {
  const float4 v = read_imagef(sp, tableSampler, (int4)(0, 0, 0, 0));
  printf("device %d stopping power [0,0,0] = %g (E %g to %g MeV)\n", idev, v.x, e0, e1);
}

__kernel void check_Materials(__constant BrixEnv_s* env, __read_only image2d_t mat) {
  for (int m = 0; m < env->Nmat; ++m) {
    const float id = read_imagef(mat, tableSampler, (int2)(0, m)).x;
    const float rho = read_imagef(mat, tableSampler, (int2)(3, m)).x;
    printf("material %d id %g density %g\n", m, id, rho);
  }
}

__kernel void check_NuclearTables(__read_only image3d_t tab) {
  const int i = get_global_id(0);
  const float v = read_imagef(tab, tableSampler, (int4)(i % 5, 4 * (i / 5), 1, 0)).x;
  printf("nuclear table [%d] = %g\n", i, v);
}

__kernel void check_VavilovLUT(__read_only image3d_t lut) {
  const int i = get_global_id(0);
  printf("LUT[%d] = %g\n", i, read_imagef(lut, tableSampler, (int4)(i, 0, 0, 0)).x);
}

__kernel void check_Glayouts(__constant BrixEnv_s* env) {
  printf("regions %d layouts per region %d\n", env->Nreg, env->Nglayout);
}
