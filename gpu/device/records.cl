// The device program of the GPU engine (OpenCL C), carried by libBrixGPU as one text made of the files of
// gpu/device in a fixed order (records, random numbers and helpers, service kernels, tracking) and built at
// set-up with the engine's options:
//   NMAXRAYBUFFER            capacity of a particle buffer in records
//   PWS                      lanes of the tracked-particle counter (lane = local id modulo PWS)
//   TRACK_MCS, TRACK_FLUC, TRACK_NUC_EL, TRACK_NUC_INEL, TRACK_DEDX
//                            0/1: multiple scattering, straggling, nuclear elastic, nuclear inelastic,
//                            continuous energy loss
//   LETD                     1 keeps inelastic secondary protons below the cut-off as particles
//   MACBOOSTON               1: total nuclear cross section from the precomputed table
//   MCSSIGMACRESCALEFACTOR   factor on the scattering width (the uploaded table already carries it)
//   STOPPOWDTMAX             largest fractional energy loss per step
//   DUMPONPHANTOMEXIT        0, or 1 to end tracks on leaving the phantom and write their final state back
//   NKVAV, NBVAV, NQVAV      shape of the Vavilov table (kappa, beta squared, quantile)
//   DELTARAYONTHEFLY         1: ionization-detail scoring also samples delta electrons
//
// This file: the records as the device sees them (shared ones byte for byte with the host) and the codes.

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

// Kinetic energies of step points and scorer sums are double; scorer sums are added with 64-bit
// compare-and-swap.
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
#pragma OPENCL EXTENSION cl_khr_int64_base_atomics : enable

typedef int int32;
typedef uint uint32;
typedef long int64;
typedef ulong uint64;
typedef float float32;
typedef double float64;

typedef struct {
  float x, y, z;
} vec3dRT;

typedef struct {
  int x, y, z;
} i3d;

typedef struct {
  ushort x, y, z;
} ui3ds;

// The particle record shared with the host (136 bytes).
typedef struct {
  double buffer[8];
  ulong randState;
  double T;  // kinetic energy [MeV]; negative: discarded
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
typedef RayGPU_s RayGPU;

// Row of the particle table (32 bytes).
typedef struct {
  int ID;  // PDG code
  float m;   // [MeV]
  float mu;  // [u]
  int q, Z, N, A;
  float mcsFac0;
} pdata;

// Material-particle row (48 bytes), row material x Npart + particle.
typedef struct {
  float Tcutoff;
  int spIdx;  // -1: no stopping-power table
  float spTmin, spTmax, spLog2Idx;
  float RMSP;
  int macIdx;
  float macTmin, macTmax, macLog2Idx;
  float residualPathLength, residualRange;
} MatPartProperties;

// Fill state of a particle buffer: records appended so far (counts on past the capacity) and records that
// did not fit.
typedef struct {
  int n;
  int nskipped;
} RayBufferInfo;

typedef struct {
  int counter[256];
} WarpCounter;

// What the tracking kernel counts over a batch, beside the per-lane counters of tracks that ended without
// an error (16 bytes, the engine's TrackCounts): the records it took (tracked or discarded), the tracks it
// cut at the step cap, and the weighted energy [MeV] those left where they were cut.
typedef struct {
  uint traced;
  uint cutAtStepCap;
  double energyAtStepCap;
} TrackCounts;

// A point of a step: position inside the current voxel from its lower corner [cm], direction in region axes,
// kinetic energy [MeV], region (255: outside), voxel element code and voxel indices.
typedef struct {
  vec3dRT x;
  vec3dRT v;
  double T;
  uchar ireg;
  char idx;
  ui3ds currvxl;
} phaseSpace;

// The step record, private to a work-item.
typedef struct {
  ulong randState;
  phaseSpace A;
  phaseSpace B;
  float nlambda;
  ushort jpb;
  ushort igeom;
  float wei;
  float pathLength;
  float E_loc;
  float E_loc_nonIoniz;
  float E_lost;
  short flags;
  uchar iray;
  uchar generation;
  short imatA, imatB;
  float buffer[6];
} StepGPU;

// Step flags.
#define fStepAtRest 1
#define fStepCont 2
#define fStepDiscr 4
#define fFirstStepInVoxel 8
#define fLastStepInVoxel 16
#define fFirstStepInRegion 32
#define fLastStepInRegion 64
#define fInitialStep 128
#define fFinalStep 256
#define fIsGhost 512
#define fErrorOccurred 1024

// Particle indices (rows of the particle table, the host's order).
enum rayType {
  GHOST = 0, GEORAY, PROTON, NEUTRON, ELECTRON, POSITRON, PHOTON, DEUTERON, TRITON, ALPHA, He3, He6, Li6, Li7,
  Li8, Li9, Be7, Be9, Be10, B8, B9, B10, B11, C9, C10, C11, C12, O16, ZORK
};

enum regionScorer {
  trackScorer = 0, eDepScorer, doseScorer, LETdScorer, alphaBetaScorer, countsScorer, activationScorer,
  dose2waterScorer, spectraScorer, trackEndScorer, ionizationDetailScorer
};

enum SPECTRUMTYPE {
  SPECLETA = 0, SPECLETB, SPECLETC, SPECTL, SPECEKININ, SPECEKININPROD, SPECLETSPEKIN, SPECEDEP, SPECFLUENCE
};

enum geomPrimitive { BOX = 0, CYLINDER, SPHERE };

// The per-device environment record (248 bytes) in constant memory; the addresses are written by
// setupEnvPointers, since device addresses are known only on the device.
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
  int imatWater;  // material index of water (UID 3), -1 when the run has none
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
  ulong eventLibraryOffsets[13];  // p-C12, p-N14, p-O16, p-P31, p-S32, p-Ca40, C12-H1 .. C12-Ca40; 0: none
  ulong eventLibrary;
} BrixEnv_s;
typedef BrixEnv_s BrixEnv;

#define REGION_BYTES 20640
#define LAYOUT_BYTES 472
#define REGION_GEOMETRIES_OFFSET 20368  // the region record's layout address

// Table lookups: unnormalised coordinates clamped to the edge; interpolated tables filter linearly,
// parameter tables take the nearest texel. A value at fractional index f is read at coordinate f + 0.5.
__constant sampler_t tableSampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
__constant sampler_t linearSampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_LINEAR;

// Linear interpolation along the axes where a table is read between texel centres, from the two (or four)
// texels that take part, with the linear filter's weights and edge clamping. A filtered read of a 2D or 3D
// image fetches four or eight texels even when the other coordinates sit on texel centres (weight zero);
// on a CPU device every fetch is a software decode, and these reads dominate the step.
// Lower texel index and weight of the upper one at unnormalised coordinate u on an axis of n texels.
inline int linearTexel(float u, int n, float* a) {
  const float f = u - 0.5f;
  const float lo = floor(f);
  *a = f - lo;
  return (int)fmax(fmin(lo, (float)n), -1.0f);
}
inline float lerpTexels(float t0, float t1, float a) { return (1.0f - a) * t0 + a * t1; }

// As read_imagef(img, linearSampler, (float2)(u, row + 0.5f)).x.
inline float linearAlongX2d(__read_only image2d_t img, float u, int row) {
  float a;
  const int i = linearTexel(u, get_image_width(img), &a);
  return lerpTexels(read_imagef(img, tableSampler, (int2)(i, row)).x,
                    read_imagef(img, tableSampler, (int2)(i + 1, row)).x, a);
}

// As read_imagef(img, linearSampler, (float4)(u, row + 0.5f, layer + 0.5f, 0)).x.
inline float linearAlongX3d(__read_only image3d_t img, float u, int row, int layer) {
  float a;
  const int i = linearTexel(u, get_image_width(img), &a);
  return lerpTexels(read_imagef(img, tableSampler, (int4)(i, row, layer, 0)).x,
                    read_imagef(img, tableSampler, (int4)(i + 1, row, layer, 0)).x, a);
}

// As read_imagef(img, linearSampler, (float4)(column + 0.5f, v, layer + 0.5f, 0)).x.
inline float linearAlongY3d(__read_only image3d_t img, int column, float v, int layer) {
  float b;
  const int j = linearTexel(v, get_image_height(img), &b);
  return lerpTexels(read_imagef(img, tableSampler, (int4)(column, j, layer, 0)).x,
                    read_imagef(img, tableSampler, (int4)(column, j + 1, layer, 0)).x, b);
}

// As read_imagef(img, linearSampler, (float4)(u, v, layer + 0.5f, 0)).x.
inline float linearInXY3d(__read_only image3d_t img, float u, float v, int layer) {
  float a, b;
  const int i = linearTexel(u, get_image_width(img), &a);
  const int j = linearTexel(v, get_image_height(img), &b);
  const float t00 = read_imagef(img, tableSampler, (int4)(i, j, layer, 0)).x;
  const float t10 = read_imagef(img, tableSampler, (int4)(i + 1, j, layer, 0)).x;
  const float t01 = read_imagef(img, tableSampler, (int4)(i, j + 1, layer, 0)).x;
  const float t11 = read_imagef(img, tableSampler, (int4)(i + 1, j + 1, layer, 0)).x;
  return (1.0f - a) * (1.0f - b) * t00 + a * (1.0f - b) * t10 + (1.0f - a) * b * t01 + a * b * t11;
}
