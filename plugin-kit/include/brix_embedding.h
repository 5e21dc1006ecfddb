/* The embedding interface of the brix engine, for C and C++ programs that drive the engine in-process.
 * The functions are exported by the program brix and carried by the engine library. Every function returns
 * an int status: 0 on success, a negative code on failure (see each group below); a rejected call changes
 * nothing. One calling thread at a time. The engine's console messages go to two sinks that are silent
 * until brixRedirectOutput / brixRedirectError choose targets.
 *
 * Codes: -1 value out of range; -2 a stop inside the engine (initialisation, closing the set-up, the
 * geometry check, a phantom read or a map write failed; the message is in the error sink) instead of the
 * caller's process ending; -10 CT load failed; -11 file not found; -12 not a directory; -50 bad float
 * components; -51 bad voxel counts; -53, -56, -59 frame of reference incomplete, not orthogonal,
 * left-handed; -100 no such region; -101 region name in use; -102 the Room cannot get a parent; -103 parent
 * full; -104 region list full (at most 255 regions); -200 no such material; -300 no scorer in that slot;
 * -310 the scorer's buffer has not been evaluated since it was last laid out or reset; -20 bad count or
 * index range; -29 null particle array; -500 no such beam. An unknown particle code (not in the particle
 * table) is refused with -1.
 *
 * Calling order: brixInit; settings, regions, materials, scorers; beams and particles; brixCloseSetup and
 * brixValidateGeometry (the tracking calls run them when needed); tracking; then brixScorer_evaluate and
 * brixGetScorer_buffer or brixScorer_save. A change of a region's voxels, material, CT or scorers after the
 * set-up was closed makes the next tracking call lay the arrays out again, which zeroes every scorer; a
 * change of a region's placement makes it check the geometry again. */
#ifndef BRIX_EMBEDDING_H
#define BRIX_EMBEDDING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Console sinks: a null or empty name, or one beginning with "null" or "/dev/null": discard; "cout",
 * "cerr": the process's streams; any other name: a file (created or truncated). The same file named twice
 * is opened once. 0; 1 when the first file cannot be opened, 3 when the second cannot (the first target is
 * then set). A file holds what a call wrote when the call returns. */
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
int brixSetRegion_voxels(int uid, const int* n); /* 0, -100, -51 (a count below 1, or new counts for a
                                                  region holding a CT: its grid stays) */
int brixGetRegion_pivot(int uid, float* p);
int brixSetRegion_pivot(int uid, const float* p);
int brixSetRegion_FoR(int uid, const float* O, const float* f, const float* u, const float* l, int frameUid);
int brixGetRegion_FoR(int uid, float* O, float* f, float* u, float* l, int frameUid);
int brixGetRegion_active(int uid);
int brixSetRegion_active(int uid, int active);
int brixGetRegion_parent(int uid);
int brixSetRegion_parent(int uid, int parentUid);
int brixSetRegion_material(int uid, int imat);
int brixLoadRegion_CTscan(int uid, const char* path); /* 0, -100, -11, -10 (file refused: region unchanged) */
int brixAddScorer(int uid, int type); /* slot, -1, -100; type 2 (dose) or 7 (dose to water) adds an
                                        * energy-deposit scorer first */

/* Scorers of a region, named by their slot. A map is one float per voxel of the region's grid, x fastest:
 * component 0 of the scorer's first buffer, 0 where a scoring mask leaves the voxel out. A dose or
 * dose-to-water slot reads the region's energy deposit turned into dose [Gy]. Scores add up over tracking
 * calls until brixScorer_reset. */
int brixScorer_reset(int uid, int slot); /* 0, -100, -300 */
int brixScorer_evaluate(int uid, int slot); /* 0, -100, -300; finalises the buffers before a read-back */
int brixScorer_save(int uid, int slot, const char* path); /* 0, -100, -300, -310, -2; a float MetaImage
                                                           * (".mhd" added when missing) */
int brixGetScorer_buffer(int uid, int slot, float* values); /* 0, -100, -300, -310; values: nx*ny*nz */

/* Materials. */
int brix_NumMaterials(void);
int brixMaterial_index(const char* name);
int brixMaterial_info(int imat);

/* The legacy phantom grid. */
int brixLoadPhantom_m3d(const char* path); /* 0, the map3d reader's code, -2 (grid refused) */
int brixGetPhantom_offset(float* corner); /* the grid's lower corner [cm] */
int brixSetPhantom_offset(const float* corner);

/* Closing the set-up: lay the region arrays out for tracking, then check the geometry (its scene is
 * written under the sub-folder "geom" of the output directory). Each does nothing while its step is done. */
int brixCloseSetup(void); /* 0, -103, -2 */
int brixValidateGeometry(void); /* 0, 1 (geometry check failed), -2 */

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

/* Plugins: load them, initialise them before tracking, close them after. The buffer calls return 1
 * while no exchange function is installed. */
int brixLoadPlugin(void);
int brixPlugin_init(void);
int brixPlugin_close(void); /* always 1 */
int brixPluginShareBuffer(int id, void* buffer, size_t count, size_t size);
int brixPluginObtainBuffer(int id, void** buffer, size_t* count, size_t* size);

/* Tracking; scores add up over calls. The set-up is closed and the geometry checked first when needed,
 * and their codes returned when they fail. */
int brixTrackRays(int first, int last); /* last -1: the last particle; 0, -20, or a set-up code */
int brixTrackBeams(int first, int last); /* last -1: the last beam; 0, -20, -500, or a set-up code */

#ifdef __cplusplus
}
#endif

#endif /* BRIX_EMBEDDING_H */
