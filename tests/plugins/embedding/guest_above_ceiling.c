/* A C99 host that hands the engine protons above the highest energy of their stopping-power tables
 * (10,072.7 MeV): 1e5, 1e30 and 3.4e38 MeV. brixCheckRays reports them (1), and brixAddRays and
 * brixAddBeam_rays refuse them (-50) before any particle is added, naming the reason in the error sink, as
 * the program refuses such a beam; 10,000 MeV, below the tables' end, is taken and tracked. It prints only
 * "all checks passed" (or the failed checks). Argument: the installation directory; it runs in a scratch
 * working directory. */
#include <stdio.h>
#include <string.h>

#include "brix_embedding.h"
#include "host_checks.h"

#define NLAYERS 10

static char sinkText[65536];

/* What the error sink (the file errors.txt) holds. */
static const char* errorSink(void) {
  sinkText[0] = '\0';
  FILE* f = fopen("errors.txt", "r");
  if (f == NULL) return sinkText;
  const size_t n = fread(sinkText, 1, sizeof sinkText - 1, f);
  sinkText[n] = '\0';
  fclose(f);
  return sinkText;
}

int main(int argc, char** argv) {
  float rays[2 * 7];
  if (argc < 2) return 2;
  CHECK(brixRedirectOutput(NULL, NULL) == 0 && brixRedirectError("errors.txt", NULL) == 0);
  CHECK(brixInit(argv[1]) == 0);
  CHECK(waterColumn("Water", NLAYERS, 1) == 1);
  const int beam = brixAddBeam(0);
  CHECK(beam == 0);

  const float above[] = {1e5f, 1e30f, 3.4e38f, 10100};
  for (int k = 0; k < 4; ++k) {
    fillRays(rays, 2, 100);
    rays[7 + 6] = above[k]; /* the second particle */
    CHECK(brixCheckRays(2212, 2, rays) == 1);
    CHECK(brixAddRays(2212, 2, rays) == -50);
    CHECK(brixAddBeam_rays(beam, 2212, 2, rays) == -50);
    CHECK(brixSetBeam_rays(beam, 2212, 2, rays) == -50);
  }
  CHECK(brixGetNumRays() == 0 && brixGetBeam_numRays(beam) == 0);
  CHECK(strstr(errorSink(), "above the 10072.7 MeV the stopping-power tables reach for PROTON") != NULL);
  CHECK(strstr(errorSink(), "3.4e+38 MeV") != NULL);

  /* Just below the tables' end the protons are taken, and cross the 10 cm of water. */
  fillRays(rays, 2, 10000);
  CHECK(brixCheckRays(2212, 2, rays) == 0);
  CHECK(brixAddRays(2212, 2, rays) == 0 && brixAddBeam_rays(beam, 2212, 2, rays) == 0);
  CHECK(brixGetNumRays() == 2 && brixGetBeam_numRays(beam) == 2);
  CHECK(brixTrackRays(0, -1) == 0);
  CHECK(brixClose() == 0);
  CHECK(brixRedirectError(NULL, NULL) == 0);
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}
