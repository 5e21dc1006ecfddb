/* A C99 host whose own globals bear the names the engine's console sinks once had in the library
 * (brixOut, brixErr and their file streams): the engine library exports only the functions of its header,
 * so the host's globals stay the host's. It builds a water column, tracks protons into it, reads the dose
 * back, and checks that every global still holds what the host put there and that the peak stands where
 * PSTAR's range puts it. It prints only "all checks passed" (or the failed checks). Argument: the
 * installation directory; it runs in a scratch working directory. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "brix_embedding.h"
#include "host_checks.h"

int brixOut = 0;
FILE* brixErr;
double brixOut1 = 1.5;
char brixOut2[8] = "host";
long brixErr1 = 7;
void* brixErr2;

/* PSTAR (NIST) CSDA range of 100 MeV protons in water [g/cm2]; water's density is 1 g/cm3. */
#define CSDA_RANGE_100MEV 7.718
#define LAYER 0.1 /* [cm] */
#define NLAYERS 120
#define NPRIMARIES 300

int main(int argc, char** argv) {
  static float rays[NPRIMARIES * 7], edep[NLAYERS];
  if (argc < 2) return 2;
  brixErr = stderr;
  brixErr2 = &brixErr1;
  CHECK(brixRedirectOutput(NULL, NULL) == 0 && brixRedirectError("errors.txt", NULL) == 0);
  CHECK(brixInit(argv[1]) == 0);
  const int region = waterColumn("Water", NLAYERS, LAYER);
  CHECK(region == 1);
  fillRays(rays, NPRIMARIES, 100);
  CHECK(brixAddRays(2212, NPRIMARIES, rays) == 0 && brixTrackRays(0, -1) == 0);
  CHECK(brixScorer_evaluate(region, 0) == 0 && brixGetScorer_buffer(region, 0, edep) == 0);
  /* A refusal writes its reason to the error sink, not through the host's brixErr. */
  CHECK(brixSetRegion_material(region, -5) == -1);
  CHECK(brixOut == 0 && brixErr == stderr && brixOut1 == 1.5 && strcmp(brixOut2, "host") == 0);
  CHECK(brixErr1 == 7 && brixErr2 == &brixErr1);
  CHECK(fflush(brixErr) == 0);
  /* The distal 80 % point is the mean range: within 1 % of PSTAR's CSDA range (0.08 cm; 300 protons
   * scatter it by about 0.01 cm). */
  const double r80 = distal80Depth(edep, NLAYERS, LAYER);
  CHECK(fabs(r80 - CSDA_RANGE_100MEV) <= 0.01 * CSDA_RANGE_100MEV);
  CHECK(brixClose() == 0);
  CHECK(brixRedirectError(NULL, NULL) == 0);
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
