/* The embedding interface of the brix engine, for C and C++ programs that drive the engine in-process.
 * The functions are exported by the program brix and carried by the engine library. Every function returns
 * an int status: 0 on success, a negative code on failure (see each group below); a rejected call changes
 * nothing. One calling thread at a time. The engine's console messages go to two sinks that are silent
 * until brixRedirectOutput / brixRedirectError choose targets.
 *
 * Codes: -1 value out of range; -2 the initialisation failed inside the engine (message in the error sink);
 * -10 CT load failed; -11 file not found; -12 not a directory; -50 bad float components; -51 bad voxel
 * counts; -53, -56, -59 frame of reference incomplete, not orthogonal, left-handed; -100 no such region;
 * -101 region name in use; -102 the Room cannot get a parent; -103 parent full; -104 region list full
 * (at most 255 regions); -200 no such material; -20 bad count or index range; -29 null particle array;
 * -500 no such beam. An unknown particle code (not in the particle table) is refused with -1. */
#ifndef BRIX_EMBEDDING_H
#define BRIX_EMBEDDING_H

#ifdef __cplusplus
extern "C" {
#endif

/* Console sinks: a null or empty name, or one beginning with "null" or "/dev/null": discard; "cout",
 * "cerr": the process's streams; any other name: a file (created or truncated). 0; 1 or 3 when the first
 * or second file cannot be opened. */
int brixRedirectOutput(const char* first, const char* second);
int brixRedirectError(const char* first, const char* second);

/* Initialisation and resets. */
int brix_Version(char* buf); /* buf holds 255 bytes */
int brixInit(const char* dataDir); /* 0, -11 (no libBrix.data in dataDir), -2 */
int brixResetAll(void);
int brixClose(void);
int brixResetRays(void);
int brixResetBeams(void);
int brixResetRegions(void);
int brixResetSearchpath(void);

/* Physics switches (nonzero: on). */
int brixActivateEloss(int on);
int brixActivateFluc(int on);
int brixActivateMCS(int on);
int brixActivateNuclear(int on);
int brixActivateNuclearElastic(int on);
int brixActivateNuclearInelastic(int on);

/* Run settings. */
int brixAddSearchPath(const char* dir); /* 0, -12 */
int brixGetPThreads(void);
int brixSetPThreads(int n); /* 0, -1 unless 1 <= n <= 64 */
int brixGetRandSeedRoot(unsigned long* out);
int brixSetRandSeedRoot(unsigned long seed);

/* Regions, named by their UID (Room is 0). Vectors are three floats [cm] or three voxel counts. */
int brix_NumRegions(void);
int brixRegion_index(const char* name);
int brixRegion_info(int uid);
int brixAddRegion(const char* name);
int brixGetRegion_extent(int uid, float* L);
int brixSetRegion_extent(int uid, const float* L);
int brixGetRegion_origin(int uid, float* O);
int brixSetRegion_origin(int uid, const float* O);
int brixGetRegion_voxels(int uid, int* n);
int brixSetRegion_voxels(int uid, const int* n);
int brixGetRegion_pivot(int uid, float* p);
int brixSetRegion_pivot(int uid, const float* p);
int brixSetRegion_FoR(int uid, const float* O, const float* f, const float* u, const float* l, int frameUid);
int brixGetRegion_FoR(int uid, float* O, float* f, float* u, float* l, int frameUid);
int brixGetRegion_active(int uid);
int brixSetRegion_active(int uid, int active);
int brixGetRegion_parent(int uid);
int brixSetRegion_parent(int uid, int parentUid);
int brixSetRegion_material(int uid, int imat);
int brixLoadRegion_CTscan(int uid, const char* path);
int brixAddScorer(int uid, int type);

/* Materials. */
int brix_NumMaterials(void);
int brixMaterial_index(const char* name);
int brixMaterial_info(int imat);

/* Beams and particles. A particle array holds nrays records of seven floats: position x, y, z [cm],
 * direction vx, vy, vz (any nonzero length), kinetic energy [MeV]; one particle type per call, given by its
 * PDG code (2212: proton). A beam's particles are given in the beam's frame: x along left, y along up,
 * z along front. */
int brixAddBeam(int tag); /* the new beam's index */
int brix_NumBeams(void);
int brixSetBeam_particle(int ibeam, int pdg); /* 0, -1, -500 */
int brixGetBeam_particle(int ibeam, int* out); /* the particle-table index, not the code */
int brixSetBeam_FoR(int ibeam, const float* O, const float* f, const float* u, const float* l, int frameUid);
int brixGetBeam_FoR(int ibeam, float* O, float* f, float* u, float* l, int frameUid);
int brixCheckRays(int pdg, int nrays, const float* rays); /* 0, 1 (first bad particle reported), -20, -29 */
int addRays(int pdg, int nrays, const float* rays, int ibeam);
int brixAddRays(int pdg, int nrays, const float* rays);
int brixAddBeam_rays(int ibeam, int pdg, int nrays, const float* rays);
int brixSetBeam_rays(int ibeam, int pdg, int nrays, const float* rays);
int brixGetNumRays(void);
int brixGetBeam_numRays(int ibeam);
int brixSetBeam_numRays(int ibeam, int n);

/* Tracking; scores add up over calls. -2: the set-up could not be closed or checked (message in the error
 * sink). */
int brixTrackRays(int first, int last); /* last -1: the last particle; 0, -20, -2 */
int brixTrackBeams(int first, int last); /* last -1: the last beam; 0, -20, -500, -2 */

#ifdef __cplusplus
}
#endif

#endif /* BRIX_EMBEDDING_H */
