// The device program of the GPU engine (OpenCL C), carried by libBrixGPU as text and built at set-up with
// the engine's options (-D NMAXRAYBUFFER, PWS, TRACK_MCS, TRACK_FLUC, TRACK_NUC_EL, TRACK_NUC_INEL,
// TRACK_DEDX, LETD, MACBOOSTON, MCSSIGMACRESCALEFACTOR, STOPPOWDTMAX, DUMPONPHANTOMEXIT, NKVAV, NBVAV,
// NQVAV, DELTARAYONTHEFLY).
//
// This first program holds the records the host shares with the device, the service kernels of the set-up
// (environment and layout address fix-ups, buffer clearing, the debug checks) and the dispatch entry
// gpuTrackParticles. The transport itself (stepping, physics, scoring) is not in it yet: gpuTrackParticles
// hands every record back unchanged, and the host does not use the GPU for transport until it is.

#if !defined(NMAXRAYBUFFER) || !defined(PWS) || !defined(TRACK_MCS) || !defined(TRACK_FLUC) ||        \
    !defined(TRACK_NUC_EL) || !defined(TRACK_NUC_INEL) || !defined(TRACK_DEDX) || !defined(LETD) ||   \
    !defined(MACBOOSTON) || !defined(MCSSIGMACRESCALEFACTOR) || !defined(STOPPOWDTMAX) ||              \
    !defined(DUMPONPHANTOMEXIT) || !defined(NKVAV) || !defined(NBVAV) || !defined(NQVAV) ||             \
    !defined(DELTARAYONTHEFLY)
#error "the device program is built with the engine's options"
#endif

#if NMAXRAYBUFFER <= 0
#error "NMAXRAYBUFFER must be positive"
#endif

typedef struct {
  float x, y, z;
} vec3dRT;

typedef struct {
  ushort x, y, z;
} ui3ds;

// The particle record shared with the host (136 bytes).
typedef struct {
  ulong buffer[8];
  ulong randState;
  ulong T;  // double bits: the program does not require fp64 for carrying records
  vec3dRT x;
  vec3dRT v;
  float nlambda;
  float wei;
  uint jpb;
  ushort igeom;
  ushort ireg;
  ui3ds currvxl;
  char idxin;
  char idxout;
  uchar iray;
  uchar generation;
  uchar padding[6];
} RayGPU_s;

// The per-device environment record (248 bytes); the addresses are written by setupEnvPointers.
typedef struct {
  int mcsMode;
  int Nmat;
  int ncolPerMat;
  int Npart;
  int Nreg;
  int Nglayout;
  int stoppow_npmax;
  int stoppow_nlut;
  float DeltarayProductionThreshold;
  uint pad36;
  ulong regions;
  ulong rhoAllRegions;
  ulong ImatAllRegions;
  ulong ScoringMaskAllRegions;
  ulong glayouts;
  ulong PData;
  ulong matPartMatrix;
  int activation_scorerStride;
  float ID_Emin;
  float ID_Emax;
  float ID_fLog2Idx;
  int ID_Ncol;
  int ID_mode;
  float ID_Emin_delta;
  float ID_Emax_delta;
  float ID_fLog2Idx_delta;
  int ID_Ncol_delta;
  ulong eventLibraryOffsets[13];
  ulong eventLibrary;
} BrixEnv_s;

#define REGION_BYTES 20640
#define LAYOUT_BYTES 472
#define REGION_GEOMETRIES_OFFSET 20368  // the region record's layout address

__constant sampler_t tableSampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;

__kernel void setupEnvPointers(__global BrixEnv_s* env, __global uchar* regions, __global float* rho,
                               __global short* imat, __global uint* mask, __global uchar* pdata,
                               __global uchar* matPart, __global uchar* layouts, __global uchar* events) {
  env->regions = (ulong)regions;
  env->rhoAllRegions = (ulong)rho;
  env->ImatAllRegions = (ulong)imat;
  env->ScoringMaskAllRegions = (ulong)mask;
  env->PData = (ulong)pdata;
  env->matPartMatrix = (ulong)matPart;
  env->glayouts = (ulong)layouts;
  env->eventLibrary = (ulong)events;
}

__kernel void updateGlayoutPointers(int Nreg, int Nglayout, __global uchar* regions, __global uchar* layouts) {
  if (Nglayout <= 0) return;
  for (int r = 0; r < Nreg; ++r) {
    __global ulong* slot = (__global ulong*)(regions + (size_t)r * REGION_BYTES + REGION_GEOMETRIES_OFFSET);
    *slot = (ulong)(layouts + (size_t)r * Nglayout * LAYOUT_BYTES);
  }
}

__kernel void gpuTrackParticles(__constant BrixEnv_s* env, __global RayGPU_s* rays, int n) {
  const int i = get_global_id(0);
  if (i >= n) return;
  // Transport comes with the tracking kernel; the record is handed back as it came.
}

__kernel void debugKernel(__constant BrixEnv_s* env) {
  printf("debugKernel: Nmat %d Npart %d Nreg %d\n", env->Nmat, env->Npart, env->Nreg);
}

__kernel void sum_reduce_axis(__global double* data, int n, int stride, int count) {
  const int i = get_global_id(0);
  if (i >= stride) return;
  double s = 0;
  for (int k = 0; k < count; ++k) s += data[(size_t)k * stride + i];
  data[i] = s;
}

__kernel void eraseBuffer(__global uint* buffer, int n) {
  const int i = get_global_id(0);
  if (i < n) buffer[i] = 0;
}

__kernel void updateBuffInfo(__global int* info, int n, int nskipped) {
  info[0] = n;
  info[1] = nskipped;
}

__kernel void inflateScorerBuffer(__global double* dense, __global const double* packed, __global const uint* index,
                                  int n) {
  const int i = get_global_id(0);
  if (i < n) dense[index[i]] += packed[i];
}

__kernel void resetScorer(__global double* buffer, int n) {
  const int i = get_global_id(0);
  if (i < n) buffer[i] = 0;
}

// Debug checks of the set-up (printed from the device).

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
