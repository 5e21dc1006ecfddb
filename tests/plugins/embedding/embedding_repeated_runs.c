/* A C host that drives one engine as a planning system does over a session: it reads the scorers back
 * between tracking calls, and it initialises the engine again and again. It prints only "all checks
 * passed" (or the failed checks). Arguments: the installation directory (holding libBrix.data and the
 * event libraries) and the part to run:
 *   letd    evaluate, track more, evaluate again: the maps are those of all the tracking so far;
 *   cycles  20 initialisations, each closed or reset: each gives the engine as new, and the memory the
 *           process holds does not grow from one to the next;
 *   stepcap protons in water of 2 micrometre layers, whose tracks end at the step cap: each tracking call
 *           reports the tracks it cut, in the error sink.
 * It runs in a scratch working directory (the geometry check writes its scene there). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#include <malloc.h>
#define HAVE_MALLINFO2 1
#endif

#include "brix_embedding.h"
#include "host_checks.h"

/* PSTAR (NIST): electronic mass stopping power of water for 100 MeV protons [MeV cm2/g]. */
#define PSTAR_S_100MEV 7.289
#define NLAYERS 120 /* 1 mm layers of water from z = 0 to 12 cm */
#define PROTON 2212
#define SEED 20240611UL

/* Slots of the water region's scorers, in the order setUpWater adds them. */
enum { EDEP = 0, DOSE = 1, LETD = 2, TRACK = 3, NSLOTS = 4 };

static int region = -1;

/* A water region 10 x 10 x 12 cm of 120 layers from z = 0, scoring energy deposit, dose, LETd and track
 * length; 1 when every call returned what it should. */
static int setUpWater(void) {
  const int water = brixMaterial_index("water");
  region = brixAddRegion("Water");
  const float L[3] = {10, 10, 12}, pivot[3] = {0.5f, 0.5f, 0};
  const int voxels[3] = {1, 1, NLAYERS};
  return water >= 0 && region == 1 && brixSetRegion_extent(region, L) == 0 &&
         brixSetRegion_pivot(region, pivot) == 0 && brixSetRegion_voxels(region, voxels) == 0 &&
         brixSetRegion_material(region, water) == 0 && brixAddScorer(region, 2) == DOSE &&
         brixAddScorer(region, 3) == LETD && brixAddScorer(region, 0) == TRACK;
}

typedef struct {
  float v[NSLOTS][NLAYERS];
} Maps;

/* Evaluates every slot and reads its map; 1 when every call returned 0. */
static int evaluateAndRead(Maps* m) {
  int ok = 1;
  for (int s = 0; s < NSLOTS; ++s)
    ok = ok && brixScorer_evaluate(region, s) == 0 && brixGetScorer_buffer(region, s, m->v[s]) == 0;
  return ok;
}

static int resetScorers(void) {
  int ok = 1;
  for (int s = 0; s < NSLOTS; ++s) ok = ok && brixScorer_reset(region, s) == 0;
  return ok;
}

/* The layers where two maps of one slot differ by more than the relative tolerance (printed). */
static int differingLayers(const char* what, int slot, const Maps* a, const Maps* b, double tol) {
  int n = 0;
  for (int k = 0; k < NLAYERS; ++k) {
    const double x = a->v[slot][k], y = b->v[slot][k];
    if (fabs(x - y) <= tol * fabs(y) + 1e-30) continue;
    if (n++ < 3) printf("%s, slot %d, layer %d: %g, not %g\n", what, slot, k, x, y);
  }
  return n;
}

/* ---- letd: evaluation between tracking calls ---- */

#define NHALF 300

/* Each primary's history depends on its own random state only, and tracking leaves the particles as they
 * were handed in: the primaries 0..N-1 tracked in one call and in two calls (0..N/2-1, then the rest) give
 * the same steps, scored in another order (1e-5: float read-back of double sums). An evaluation between
 * the two calls must change nothing of that. Nuclear interactions are off: the LETd at the entrance is
 * then that of the primaries alone, to be compared with their electronic stopping power; a single slow
 * secondary proton stopping in the first layer would move it by several per cent. */
static void letdPart(void) {
  static float rays[2 * NHALF * 7];
  static Maps once, first, twice, again;
  CHECK(brixSetRandSeedRoot(SEED) == 0 && brixSetPThreads(2) == 0 && brixActivateNuclear(0) == 0);
  CHECK(setUpWater());
  fillRays(rays, 2 * NHALF, 100);
  CHECK(brixAddRays(PROTON, 2 * NHALF, rays) == 0);

  /* All the primaries in one call. */
  CHECK(brixTrackRays(0, -1) == 0 && evaluateAndRead(&once));

  /* Half of them, an evaluation, the other half, another evaluation: every call returns 0. */
  CHECK(resetScorers());
  CHECK(brixTrackRays(0, NHALF - 1) == 0 && evaluateAndRead(&first));
  CHECK(evaluateAndRead(&first)); /* evaluating twice is harmless */
  /* In the first 1 mm the protons lose 0.7 MeV: their mean stopping power there lies 0.3 % above the
   * 100 MeV value. 1 % allows for that and for the tables' interpolation. */
  CHECK(fabs(first.v[LETD][0] - PSTAR_S_100MEV) <= 0.01 * PSTAR_S_100MEV);
  CHECK(brixTrackRays(NHALF, 2 * NHALF - 1) == 0);
  /* The LETd map holds sums again until it is evaluated; the others read their sums. */
  CHECK(brixGetScorer_buffer(region, LETD, again.v[LETD]) == -310);
  CHECK(brixGetScorer_buffer(region, EDEP, again.v[EDEP]) == 0);
  CHECK(evaluateAndRead(&twice));
  for (int s = 0; s < NSLOTS; ++s) CHECK(differingLayers("evaluated between the calls", s, &twice, &once, 1e-5) == 0);
  CHECK(fabs(twice.v[LETD][0] - PSTAR_S_100MEV) <= 0.01 * PSTAR_S_100MEV);
  /* Without nuclear reactions nothing leaves the water: each primary leaves its 100 MeV there, the first
   * half 300 x 100 MeV, both halves twice that (1e-5: float precision of the read-back sum). */
  double e1 = 0, e2 = 0;
  for (int k = 0; k < NLAYERS; ++k) e1 += first.v[EDEP][k], e2 += twice.v[EDEP][k];
  CHECK(fabs(e1 - NHALF * 100.0) <= 1e-5 * NHALF * 100.0 && fabs(e2 - 2 * NHALF * 100.0) <= 1e-5 * 2 * NHALF * 100.0);

  /* A pencil beam tracked twice with an evaluation between: its particles carry their random states, so
   * the second call repeats the first: the LETd stays that of one call, the deposit and dose double. */
  const int beam = brixAddBeam(0);
  const float O[3] = {0, 0, -1}, f[3] = {0, 0, 1}, u[3] = {0, 1, 0};
  fillRays(rays, NHALF, 100);
  for (int i = 0; i < NHALF; ++i) rays[7 * i + 2] = 0; /* at the beam's origin */
  CHECK(beam == 0 && brixSetBeam_FoR(beam, O, f, u, NULL, 0) == 0 && brixAddBeam_rays(beam, PROTON, NHALF, rays) == 0);
  CHECK(resetScorers());
  CHECK(brixTrackBeams(0, -1) == 0 && evaluateAndRead(&first));
  CHECK(brixTrackBeams(0, -1) == 0 && evaluateAndRead(&twice));
  CHECK(differingLayers("a beam tracked twice", LETD, &twice, &first, 1e-5) == 0);
  for (int k = 0; k < NLAYERS; ++k) {
    again.v[EDEP][k] = 2 * first.v[EDEP][k];
    again.v[DOSE][k] = 2 * first.v[DOSE][k];
  }
  CHECK(differingLayers("a beam tracked twice", EDEP, &twice, &again, 1e-5) == 0);
  CHECK(differingLayers("a beam tracked twice", DOSE, &twice, &again, 1e-5) == 0);
}

/* ---- cycles: initialisations one after another ---- */

#define NCYCLES 20
#define NCYCLE_PRIMARIES 50

/* Heap memory the process holds [bytes]: what malloc has handed out and not taken back, in every arena
 * and in blocks of their own (-1 where it cannot be read). Unlike the resident size it does not depend on
 * what the kernel has paged in or out. */
static long heapInUse(void) {
  /* The sanitizers' allocators keep freed memory in quarantine and do not report to mallinfo2. */
#if defined(HAVE_MALLINFO2) && !defined(UNDER_SANITIZER)
  const struct mallinfo2 m = mallinfo2();
  return (long)(m.uordblks + m.hblkhd);
#else
  return -1;
#endif
}

/* Each cycle initialises the engine, builds the water, tracks 50 protons from the same root seed and
 * reads the maps back, then closes the engine (even cycles) or resets it (odd cycles, so that the next
 * brixInit re-initialises an engine in use). An engine as new gives the same maps in every cycle. The
 * heap held after a cycle stays where the first cycle of the same ending left it: before, each cycle kept
 * 7.2 MB (the particle table and every table built per particle grew with each initialisation). 1 MB
 * over 19 cycles (50 kB a cycle) lies far below any table the engine builds (the stopping-power tables of
 * one material take about 0.4 MB) and far above the allocator's own bookkeeping. */
static void cyclesPart(const char* install) {
  static float rays[NCYCLE_PRIMARIES * 7];
  static Maps firstMaps, maps;
  long firstHeap[2] = {-1, -1};
  int materials = -1;
  fillRays(rays, NCYCLE_PRIMARIES, 100);
  for (int cycle = 0; cycle < NCYCLES; ++cycle) {
    const int closes = cycle % 2 == 0;
    CHECK(brixInit(install) == 0);
    CHECK(brix_NumRegions() == 1 && brix_NumBeams() == 0 && brixGetNumRays() == 0 && brixGetPThreads() == 1);
    if (cycle == 0) materials = brix_NumMaterials();
    CHECK(brix_NumMaterials() == materials);
    CHECK(brixSetRandSeedRoot(SEED) == 0 && setUpWater());
    CHECK(brixAddRays(PROTON, NCYCLE_PRIMARIES, rays) == 0 && brixTrackRays(0, -1) == 0);
    CHECK(evaluateAndRead(cycle == 0 ? &firstMaps : &maps));
    if (cycle > 0)
      for (int s = 0; s < NSLOTS; ++s)
        if (differingLayers("a later cycle", s, &maps, &firstMaps, 1e-6) != 0) {
          printf("cycle %d differs from the first\n", cycle);
          ++failures;
        }
    CHECK((closes ? brixClose() : brixResetAll()) == 0);
    const long heap = heapInUse();
    if (heap < 0) continue;
    if (cycle < 2) {
      firstHeap[closes] = heap;
    } else if (heap - firstHeap[closes] > 1024L * 1024) {
      printf("cycle %d (%s): the heap grew by %ld kB since the first such cycle\n", cycle,
             closes ? "brixClose" : "brixResetAll", (heap - firstHeap[closes]) / 1024);
      ++failures;
    }
  }
  CHECK(brixClose() == 0);
}

/* The text of a file (at most 64 kB; empty when it cannot be read). */
static const char* fileText(const char* path) {
  static char text[65536];
  text[0] = 0;
  FILE* f = fopen(path, "r");
  if (f == NULL) return text;
  const size_t n = fread(text, 1, sizeof text - 1, f);
  text[n] = 0;
  fclose(f);
  return text;
}

/* 100 MeV protons (range 7.7 cm) in water cut into 2 micrometre layers: every step ends on a layer's face,
 * so every track is cut at the engine's step cap long before its range. Each call reports what it cut. */
static void stepCapPart(void) {
  static float rays[3 * 7];
  const int water = brixMaterial_index("water");
  const int r = brixAddRegion("Layers");
  const float L[3] = {10, 10, 8}, pivot[3] = {0.5f, 0.5f, 0};
  const int voxels[3] = {1, 1, 40000};
  CHECK(r == 1 && brixSetRegion_extent(r, L) == 0 && brixSetRegion_pivot(r, pivot) == 0 &&
        brixSetRegion_voxels(r, voxels) == 0 && brixSetRegion_material(r, water) == 0 && brixAddScorer(r, 2) == 1);
  CHECK(brixActivateNuclear(0) == 0);
  fillRays(rays, 3, 100);
  CHECK(brixAddRays(PROTON, 3, rays) == 0);
  for (int call = 0; call < 2; ++call) {
    CHECK(brixRedirectError("stepcap.txt", NULL) == 0);
    CHECK(brixTrackRays(0, -1) == 0);
    CHECK(brixRedirectError("cerr", NULL) == 0);
    const char* said = fileText("stepcap.txt");
    /* The three primaries of this call, not the six of both. */
    if (strstr(said, "Warning: 3 tracks were cut at 10000 steps") == NULL ||
        strstr(said, "cut by the engine's own step limits") == NULL) {
      printf("tracking call %d: the error sink holds\n%s\n", call + 1, said);
      ++failures;
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* install = argv[1];
  if (strcmp(argv[2], "letd") == 0) {
    CHECK(brixInit(install) == 0);
    letdPart();
    CHECK(brixClose() == 0);
  } else if (strcmp(argv[2], "cycles") == 0) {
    cyclesPart(install);
  } else if (strcmp(argv[2], "stepcap") == 0) {
    CHECK(brixInit(install) == 0);
    stepCapPart();
    CHECK(brixClose() == 0);
  } else {
    return 2;
  }
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
