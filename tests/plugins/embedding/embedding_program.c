/* A C program that drives the engine through its embedding interface, as a planning system would. It
 * prints only "all checks passed" (or the failed checks): the engine's own messages must stay in its
 * sinks. Arguments: the installation directory (holding libBrix.data), an empty directory, a scratch file.
 * It runs in a scratch working directory: the geometry check writes its scene into "geom" there. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brix_embedding.h"
#include "host_checks.h"

static int fileHolds(const char* path, const char* text) {
  char buf[4096] = {0};
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  return strstr(buf, text) != NULL;
}

/* How often the text occurs in the file (read whole). */
static int countIn(const char* path, const char* text) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  static char buf[1 << 16];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  int count = 0;
  for (const char* at = strstr(buf, text); at != NULL; at = strstr(at + 1, text)) ++count;
  return count;
}

static int fileExists(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f) fclose(f);
  return f != NULL;
}

/* A map3d grid of int16 CT numbers: the 64-byte header (magic, counts, one component, "si16", spacing and
 * lower corner [cm], dense coding, magic again), then the values. */
static void writeMap3d(const char* path, const int n[3], const float h[3], const float corner[3]) {
  unsigned char head[64] = {0};
  const int32_t counts[4] = {n[0], n[1], n[2], 1};
  memcpy(head, "MP3D", 4);
  memcpy(head + 4, counts, sizeof counts);
  memcpy(head + 20, "si16", 4);
  memcpy(head + 24, h, 3 * sizeof(float));
  memcpy(head + 36, corner, 3 * sizeof(float));
  head[48] = 'L';
  head[49] = 1;
  head[50] = 1;
  memcpy(head + 60, "MP3D", 4);
  FILE* f = fopen(path, "wb");
  if (!f) return;
  fwrite(head, 1, sizeof head, f);
  const long count = (long)n[0] * n[1] * n[2];
  for (long i = 0; i < count; ++i) {
    const int16_t hu = 0;
    fwrite(&hu, sizeof hu, 1, f);
  }
  fclose(f);
}

/* The legacy phantom grid: a map3d file read into it, its lower corner read and set; a missing file gives
 * the reader's code and a grid the reader refuses (zero spacing) gives -2 instead of ending this process. */
static void legacyPhantom(void) {
  const int n[3] = {2, 3, 4};
  const float h[3] = {0.5f, 0.5f, 1}, corner[3] = {-0.5f, -0.75f, 2}, flat[3] = {0.5f, 0, 1};
  float got[3] = {0, 0, 0};
  writeMap3d("ct.m3d", n, h, corner);
  writeMap3d("flat.m3d", n, flat, corner);
  CHECK(brixLoadPhantom_m3d("no_such_file.m3d") == 1);
  CHECK(brixLoadPhantom_m3d("ct.m3d") == 0);
  CHECK(brixGetPhantom_offset(got) == 0 && got[0] == -0.5f && got[1] == -0.75f && got[2] == 2);
  const float moved[3] = {1, 2, 3};
  CHECK(brixSetPhantom_offset(moved) == 0 && brixGetPhantom_offset(got) == 0 && got[0] == 1 && got[2] == 3);
  CHECK(brixLoadPhantom_m3d("flat.m3d") == -2);
}

/* PSTAR (NIST) CSDA range of 100 MeV protons in water [g/cm2]; water's density is 1 g/cm3. */
#define CSDA_RANGE_100MEV 7.718
#define LAYER 0.1 /* depth of a scoring layer [cm] */
#define NLAYERS 120
#define NPRIMARIES 1000
/* The layers are 10 x 10 cm of water, 0.1 cm deep: a mass of 10 g; 1 MeV per gram is 1.602e-10 Gy. */
#define LAYER_MASS 10.0
#define MEV_PER_GRAM_TO_GY 1.602176462e-10

static double sum(const float* v, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += v[i];
  return s;
}

/* Depth [cm] at which the deposit falls to 80 % of its maximum behind the peak (linear between layer
 * centres): for a pristine peak the distal 80 % point is the beam's mean range. */
static double distal80(const float* e, int peak) {
  const double level = 0.8 * e[peak];
  for (int k = peak; k + 1 < NLAYERS; ++k)
    if (e[k + 1] < level) return LAYER * (k + 0.5 + (e[k] - level) / (e[k] - e[k + 1]));
  return -1;
}

/* 1000 protons of 100 MeV into water through the interface: a water region with a dose scorer, the
 * set-up closed and checked, the particles tracked on two threads and the dose read back. */
static void braggPeakInWater(const char* scratch) {
  CHECK(brixResetAll() == 0 && brixSetPThreads(2) == 0);
  const int water = brixMaterial_index("water");
  const int id = brixAddRegion("Water");
  const float L[3] = {10, 10, 12}, pivot[3] = {0.5f, 0.5f, 0};
  const int voxels[3] = {1, 1, NLAYERS};
  CHECK(id == 1 && brixSetRegion_extent(id, L) == 0 && brixSetRegion_pivot(id, pivot) == 0);
  CHECK(brixSetRegion_voxels(id, voxels) == 0 && brixSetRegion_material(id, water) == 0);
  CHECK(brixAddScorer(id, 2) == 1); /* the energy deposit in slot 0, the dose in slot 1 */

  /* Scorers cannot be read before the arrays are laid out and the scores evaluated. Before the lay-out
   * there is nothing to evaluate: the three read-out calls answer alike, and no file is written. */
  static float edep[NLAYERS], dose[NLAYERS], again[NLAYERS];
  CHECK(brixGetScorer_buffer(id, 1, dose) == -310 && brixScorer_evaluate(id, 2) == -300);
  CHECK(brixScorer_reset(id, -1) == -300 && brixScorer_save(7, 0, "x") == -100);
  for (int slot = 0; slot < 2; ++slot) {
    CHECK(brixScorer_evaluate(id, slot) == -310);
    CHECK(brixGetScorer_buffer(id, slot, dose) == -310 && brixScorer_save(id, slot, "early") == -310);
  }
  CHECK(!fileExists("early.mhd"));

  CHECK(brixCloseSetup() == 0 && brixCloseSetup() == 0);
  CHECK(brixValidateGeometry() == 0 && fileExists("geom/geom0/origin.txt"));
  CHECK(brixGetScorer_buffer(id, 0, edep) == -310);
  /* Laid out, the scorers hold zeros: evaluated, they read so. */
  for (int k = 0; k < NLAYERS; ++k) dose[k] = -1;
  CHECK(brixScorer_evaluate(id, 1) == 0 && brixGetScorer_buffer(id, 1, dose) == 0 && sum(dose, NLAYERS) == 0);
  CHECK(dose[0] == 0 && dose[NLAYERS - 1] == 0);
  CHECK(brixScorer_reset(id, 1) == 0);

  /* Protons start 1 cm before the water (the Room is vacuum) and run along +z into it. */
  static float rays[NPRIMARIES * 7];
  fillRays(rays, NPRIMARIES, 100);
  CHECK(brixAddRays(2212, NPRIMARIES, rays) == 0);
  CHECK(brixTrackRays(0, -1) == 0);
  CHECK(brixGetScorer_buffer(id, 1, dose) == -310); /* not evaluated yet */
  CHECK(brixScorer_evaluate(id, 0) == 0 && brixScorer_evaluate(id, 1) == 0);
  CHECK(brixGetScorer_buffer(id, 0, edep) == 0 && brixGetScorer_buffer(id, 1, dose) == 0);

  int peak = 0;
  for (int k = 1; k < NLAYERS; ++k)
    if (edep[k] > edep[peak]) peak = k;
  const double peakDepth = LAYER * (peak + 0.5), r80 = distal80(edep, peak);
  /* The peak lies before the CSDA range: range straggling (sigma about 1.2 % of the range, 0.09 cm)
   * rounds it off before the end of the mean path. Half a layer past the range covers the layer's
   * width; 0.35 cm (four straggling widths) before it covers where a pristine peak can sit. */
  CHECK(peakDepth <= CSDA_RANGE_100MEV + 0.5 * LAYER && peakDepth >= CSDA_RANGE_100MEV - 0.35);
  /* The distal 80 % point is the mean range: within 1 % (0.08 cm, under one layer) of PSTAR, a range
   * error a plan cannot carry; with 1000 primaries it scatters by about 0.003 cm. */
  CHECK(fabs(r80 - CSDA_RANGE_100MEV) <= 0.01 * CSDA_RANGE_100MEV);
  /* Per primary, 90 to 99 % of the 100 MeV stays in the water: nuclear reactions carry the rest off as
   * neutrons and photons. The peak stands well above the entrance. */
  const double perPrimary = sum(edep, NLAYERS) / NPRIMARIES;
  CHECK(perPrimary > 90 && perPrimary < 99);
  CHECK(edep[peak] > 3 * edep[2]);
  /* Dose is the deposit over the layer's mass, to float precision. */
  int doseOK = 1;
  for (int k = 0; k < NLAYERS; ++k)
    doseOK &= fabs(dose[k] - edep[k] * MEV_PER_GRAM_TO_GY / LAYER_MASS) <= 1e-5 * dose[k] + 1e-30;
  CHECK(doseOK);
  CHECK(brixScorer_save(id, 1, "water_dose") == 0 && fileHolds("water_dose.mhd", "DimSize = 1 1 120"));

  /* Scores add up over tracking calls until a reset. Without nuclear reactions nothing leaves the water:
   * each primary leaves its whole 100 MeV there (1e-5: float precision of the read-back sum). */
  CHECK(brixActivateNuclear(0) == 0);
  CHECK(brixScorer_reset(id, 0) == 0 && brixScorer_evaluate(id, 0) == 0);
  CHECK(brixGetScorer_buffer(id, 0, edep) == 0 && sum(edep, NLAYERS) == 0);
  CHECK(brixTrackRays(0, 99) == 0 && brixScorer_evaluate(id, 0) == 0 && brixGetScorer_buffer(id, 0, edep) == 0);
  CHECK(fabs(sum(edep, NLAYERS) - 100 * 100.0) <= 1e-5 * 100 * 100.0);
  CHECK(brixTrackRays(0, 99) == 0 && brixScorer_evaluate(id, 0) == 0 && brixGetScorer_buffer(id, 0, again) == 0);
  CHECK(fabs(sum(again, NLAYERS) - 200 * 100.0) <= 1e-5 * 200 * 100.0);

  /* A new voxel grid after tracking: the old buffers are not this grid's map; the next tracking call lays
   * the arrays out again (zeroing the scores) and reads the new grid. */
  const int coarse[3] = {1, 1, NLAYERS / 2};
  CHECK(brixSetRegion_voxels(id, coarse) == 0 && brixGetScorer_buffer(id, 0, edep) == -310);
  CHECK(brixScorer_evaluate(id, 0) == -310);
  CHECK(brixTrackRays(0, 99) == 0 && brixScorer_evaluate(id, 0) == 0 && brixGetScorer_buffer(id, 0, edep) == 0);
  CHECK(fabs(sum(edep, NLAYERS / 2) - 100 * 100.0) <= 1e-5 * 100 * 100.0);

  /* Helium ions have no nuclear model: tracked with nuclear interactions off the engine says nothing of
   * it; with them on it says so in the error sink, once however often they are tracked. */
  for (int i = 0; i < 10; ++i) rays[7 * i + 6] = 400; /* 100 MeV/u */
  CHECK(brixResetRays() == 0 && brixAddRays(1000020040, 10, rays) == 0);
  CHECK(brixRedirectError(scratch, NULL) == 0);
  CHECK(brixTrackRays(0, -1) == 0);
  CHECK(brixActivateNuclear(1) == 0);
  CHECK(brixTrackRays(0, -1) == 0 && brixTrackRays(0, -1) == 0);
  CHECK(brixRedirectError(NULL, NULL) == 0);
  CHECK(countIn(scratch, " beams have no nuclear interaction model") == 1);
  CHECK(countIn(scratch, "brixTrackRays: Warning: HELIUM4 beams have no nuclear interaction model (only protons "
                         "and carbon-12 ions have one)") == 1);
  for (int i = 0; i < 10; ++i) rays[7 * i + 6] = 100;

  /* A pencil beam aimed back at the water from beyond its far face: its frame sits at z = 13 and looks
   * along -z, and its particles run along the frame's own z axis. They enter the water at z = 12 and stop
   * a range short of it, so the peak sits a range before the far face (window as above), and no proton
   * reaches the first 3.5 cm (four range-straggling widths beyond the range). */
  CHECK(brixSetRegion_voxels(id, voxels) == 0);
  const int beam = brixAddBeam(0);
  const float beamO[3] = {0, 0, 13}, beamF[3] = {0, 0, -1}, beamU[3] = {0, 1, 0};
  CHECK(beam == 0 && brixSetBeam_FoR(beam, beamO, beamF, beamU, NULL, 0) == 0);
  for (int i = 0; i < 200; ++i) rays[7 * i + 2] = 0; /* at the frame's origin, along its z axis */
  CHECK(brixAddBeam_rays(beam, 2212, 200, rays) == 0 && brixScorer_reset(id, 0) == 0);
  CHECK(brixTrackBeams(0, -1) == 0 && brixGetNumRays() == 200);
  CHECK(brixScorer_evaluate(id, 0) == 0 && brixGetScorer_buffer(id, 0, edep) == 0);
  peak = 0;
  for (int k = 1; k < NLAYERS; ++k)
    if (edep[k] > edep[peak]) peak = k;
  const double fromFarFace = 12 - LAYER * (peak + 0.5);
  CHECK(fromFarFace <= CSDA_RANGE_100MEV + 0.5 * LAYER && fromFarFace >= CSDA_RANGE_100MEV - 0.35);
  CHECK(sum(edep, 35) == 0 && sum(edep, NLAYERS) > 0.9 * 200 * 100);

  /* Nesting: a region moved under another one leaves the Room's list, and the tree still closes. A region
   * that would sit inside itself is refused. */
  const int inner = brixAddRegion("Inner");
  const float small[3] = {1, 1, 1}, centre[3] = {0, 0, 6};
  CHECK(brixSetRegion_extent(inner, small) == 0 && brixSetRegion_origin(inner, centre) == 0);
  CHECK(brixSetRegion_material(inner, water) == 0 && brixSetRegion_parent(inner, id) == 0);
  CHECK(brixSetRegion_parent(id, inner) == -102 && brixSetRegion_parent(inner, inner) == -102);
  CHECK(brixGetRegion_parent(inner) == id && brixGetRegion_parent(id) == 0);
  CHECK(brixCloseSetup() == 0 && brixValidateGeometry() == 0 && brixTrackRays(0, 9) == 0);
  /* Moved out of the water, the inner region sticks out of its parent: the check fails with 1, and the
   * tracking call returns that code and tracks nothing. */
  const float outside[3] = {20, 0, 6};
  CHECK(brixSetRegion_origin(inner, outside) == 0 && brixValidateGeometry() == 1 && brixTrackRays(0, 9) == 1);
  CHECK(brixSetPThreads(1) == 0);
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const char* install = argv[1];
  const char* empty = argv[2];
  const char* scratch = argv[3];

  /* No repository: -11, and the message only in the error sink (silent until redirected). */
  CHECK(brixInit(empty) == -11);
  CHECK(brixRedirectError(scratch, NULL) == 0);
  CHECK(brixInit(empty) == -11);
  CHECK(brixRedirectError(NULL, NULL) == 0); /* closes the file */
  CHECK(fileHolds(scratch, "Error: could not find data file at "));

  CHECK(brixInit(install) == 0);
  CHECK(brix_NumRegions() == 1);
  CHECK(brixGetPThreads() == 1);
  CHECK(brixSetPThreads(0) == -1 && brixSetPThreads(65) == -1 && brixGetPThreads() == 1);
  CHECK(brixSetPThreads(64) == 0 && brixGetPThreads() == 64);
  CHECK(brixActivateMCS(1) == 0);
  CHECK(brixAddSearchPath(scratch) == -12);

  /* Regions. */
  CHECK(brixAddRegion("phantom") == 1);
  CHECK(brixAddRegion("Phantom") == -101);
  CHECK(brixRegion_index("PHANTOM") == 1);
  const float bad[3] = {1, 0, 1}, L[3] = {10, 10, 30};
  float got[3];
  CHECK(brixSetRegion_extent(1, L) == 0 && brixSetRegion_extent(1, bad) == -50);
  CHECK(brixGetRegion_extent(1, got) == 0 && got[2] == 30);
  const float pivotOK[3] = {0, 0, 1}, pivotBad[3] = {0, 0, 1.0001f};
  CHECK(brixSetRegion_pivot(1, pivotOK) == 0 && brixSetRegion_pivot(1, pivotBad) == -50);
  const int zero[3] = {1, 0, 1};
  CHECK(brixSetRegion_voxels(1, zero) == -51);
  CHECK(brixSetRegion_extent(7, L) == -100);
  const float f[3] = {0, 0, 1}, u[3] = {0, 1, 0}, O[3] = {1, 2, 3};
  CHECK(brixSetRegion_FoR(1, O, f, NULL, NULL, 0) == -53);
  CHECK(brixSetRegion_FoR(1, O, f, u, NULL, 0) == 0);
  float O2[3], l2[3];
  CHECK(brixGetRegion_FoR(1, O2, NULL, NULL, l2, 0) == 0 && O2[0] == 1 && O2[2] == 3 && l2[0] > 0.999f);
  CHECK(brixSetRegion_parent(0, 1) == -102);

  /* Scorers: dose brings an energy-deposit scorer first. */
  CHECK(brixAddScorer(1, 2) == 1 && brixAddScorer(1, 2) == 1 && brixAddScorer(1, 4) == -1);

  /* Materials. */
  const int water = brixMaterial_index("water");
  CHECK(water >= 0 && brix_NumMaterials() > water);
  CHECK(brixMaterial_index("unobtainium") == -200 && brixMaterial_info(-1) == -200);
  CHECK(brixSetRegion_material(1, water) == 0 && brixSetRegion_material(1, 99999) == -1);

  /* Beams and particles: seven floats per particle (position, direction, kinetic energy). */
  const float rays[3 * 7] = {0, 0, -20, 0, 0, 1, 100, /* a proton of 100 MeV along z */
                             1, 2, -20, 0, 0, 5, 0,   /* unnormalised direction, T = 0: fine */
                             0, 0, -20, 0, 0, 2e-4f, 50};
  const float nullDir[7] = {0, 0, 0, 0, 0, 1e-5f, 100}, negT[7] = {0, 0, 0, 0, 0, 1, -0.001f};
  CHECK(brixCheckRays(2212, 3, rays) == 0 && brixCheckRays(2212, 0, rays) == 0);
  CHECK(brixCheckRays(2212, 1, NULL) == -29 && brixCheckRays(2212, -1, rays) == -20);
  CHECK(brixCheckRays(2212, 1, nullDir) == 1 && brixCheckRays(2212, 1, negT) == 1);
  CHECK(brixRedirectError(scratch, NULL) == 0);
  CHECK(brixCheckRays(2212, 1, nullDir) == 1);
  CHECK(brixRedirectError(NULL, NULL) == 0);
  CHECK(fileHolds(scratch, "error: brixCheckRays: rays[0] has inconsistencies:"));
  CHECK(fileHolds(scratch, " <== null vector???"));

  CHECK(brixGetNumRays() == 0);
  CHECK(brixAddRays(2212, 3, rays) == 0 && brixAddRays(2212, 2, rays) == 0 && brixGetNumRays() == 5);
  CHECK(brixAddRays(2212, -1, rays) == -20 && brixAddRays(2212, 1, NULL) == -29);
  CHECK(brixAddRays(999999, 1, rays) == -1 && brixGetNumRays() == 5); /* unknown particle code refused */

  CHECK(brix_NumBeams() == 0);
  CHECK(brixAddBeam(7) == 0 && brixAddBeam(0x12345) == 1 && brix_NumBeams() == 2);
  int ipart = -1;
  CHECK(brixSetBeam_particle(1, 2212) == 0 && brixGetBeam_particle(1, &ipart) == 0 && ipart != 2212 && ipart >= 0);
  CHECK(brixSetBeam_particle(1, 999999) == -1 && brixGetBeam_particle(1, &ipart) == 0 && ipart != 255);
  CHECK(brixSetBeam_particle(2, 2212) == -500 && brixGetBeam_particle(-1, &ipart) == -500);
  CHECK(brixGetBeam_numRays(0) == 0);
  CHECK(brixSetBeam_numRays(0, 500) == 500 && brixGetBeam_numRays(0) == 500);
  CHECK(brixAddBeam_rays(0, 2212, 3, rays) == 0 && brixGetBeam_numRays(0) == 3);
  CHECK(brixSetBeam_rays(0, 2212, 1, rays) == 0 && brixGetBeam_numRays(0) == 1);
  CHECK(brixSetBeam_rays(0, 2212, 1, NULL) == -29 && brixGetBeam_numRays(0) == 500); /* emptied anyway: back to the count */
  CHECK(brixAddBeam_rays(2, 2212, 1, rays) == -500 && brixSetBeam_rays(-1, 2212, 1, rays) == -500);
  CHECK(brixAddBeam_rays(0, 999999, 1, rays) == -1 && brixSetBeam_numRays(5, 1) == -500);
  CHECK(addRays(2212, 1, rays, 9) == -500 && brixGetBeam_numRays(9) == -500);

  /* Beam frames: a null left axis is completed as up x front; the frame region must exist. */
  const float bO[3] = {0, 0, 10}, bf[3] = {0, 0, -1}, bu[3] = {0, 1, 0}, skew[3] = {0, 0.5f, 1};
  float gO[3], gl[3], gf[3];
  CHECK(brixSetBeam_FoR(0, bO, bf, bu, NULL, 0) == 0);
  CHECK(brixGetBeam_FoR(0, gO, gf, NULL, gl, 0) == 0 && gO[2] == 10 && gf[2] == -1 && gl[0] < -0.999f);
  CHECK(brixSetBeam_FoR(0, bO, bf, NULL, NULL, 0) == -53 && brixSetBeam_FoR(0, bO, bf, skew, NULL, 0) == -56);
  CHECK(brixSetBeam_FoR(0, bO, bf, bu, NULL, 300) == -100 && brixSetBeam_FoR(3, bO, bf, bu, NULL, 0) == -500);
  CHECK(brixGetBeam_FoR(0, gO, gf, NULL, gl, -1) == -100 && brixGetBeam_FoR(3, gO, NULL, NULL, NULL, 0) == -500);
  CHECK(brixGetBeam_FoR(0, gO, gf, NULL, gl, 0) == 0 && gO[2] == 10); /* refused sets changed nothing */
  /* Region 1 sits at (1, 2, 3) with the global axes: a beam origin given in it lands shifted. */
  CHECK(brixSetBeam_FoR(1, bO, bf, bu, NULL, 1) == 0);
  CHECK(brixGetBeam_FoR(1, gO, NULL, NULL, NULL, 0) == 0 && gO[0] == 1 && gO[1] == 2 && gO[2] == 13);
  CHECK(brixGetBeam_FoR(1, gO, NULL, NULL, NULL, 1) == 0 && gO[0] == 0 && gO[1] == 0 && gO[2] == 10);

  /* Plugins: closing without any loaded, and the buffer exchange without an installed function. */
  void* shared = NULL;
  size_t count = 0, size = 0;
  CHECK(brixPlugin_close() == 1);
  CHECK(brixPluginShareBuffer(1, &count, 1, sizeof count) == 1);
  CHECK(brixPluginObtainBuffer(1, &shared, &count, &size) == 1 && shared == NULL);

  /* Tracking ranges. */
  CHECK(brixTrackRays(0, 5) == -20 && brixTrackRays(3, 2) == -20 && brixTrackRays(-1, 2) == -20);
  CHECK(brixTrackBeams(-1, -1) == -500 && brixTrackBeams(2, -1) == -500 && brixTrackBeams(0, 2) == -20);
  CHECK(brixTrackBeams(1, 0) == -20);
  CHECK(brixResetRays() == 0 && brixTrackRays(0, -1) == -20);

  legacyPhantom();
  braggPeakInWater(scratch);

  /* The region list holds UIDs 0 to 254: the 255th region is refused. */
  char name[32];
  int last = 0;
  for (int i = brix_NumRegions(); i < 255; ++i) {
    snprintf(name, sizeof name, "R%d", i);
    last = brixAddRegion(name);
  }
  CHECK(last == 254 && brix_NumRegions() == 255);
  CHECK(brixAddRegion("OneTooMany") == -104);

  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
