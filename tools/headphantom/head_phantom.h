// Synthetic head phantom "MrHead": a deterministic analytic head written as a single-file MetaImage of
// 16-bit CT numbers (HU). It is never a scan: every voxel comes from the closed-form anatomy in
// head_phantom.cpp, so the file is the same bit for bit on every build and platform.
//
// Geometry of the volume
//   - 100 x 120 x 120 voxels of 2 mm (20 x 24 x 24 cm), x fastest, then y, then z.
//   - Image axes = room axes (TransformMatrix identity). Patient axes: x towards the patient's right,
//     y towards posterior, z towards inferior (feet); this frame is right-handed, so the phantom is not a
//     mirror image. Slice k = 0 holds the air above the vertex: a beam along +z that enters the first
//     slice face enters through the top of the head.
//   - "Offset" (centre of the first voxel, mm) puts the centre of the volume at the room origin, so the
//     box spans [-100, 100] x [-120, 120] x [-120, 120] mm when the input does not move it.
//   - Little-endian int16 (MET_SHORT) stored right after the header line "ElementDataFile = LOCAL".
//
// Anatomy (mm, origin at the centre of the volume): scalp with skin and subcutaneous fat; a skull of
// outer table, diploe and inner table closed below by a skull base with dense petrous ridges; CSF,
// grey-matter cortex, white matter, deep grey nuclei, brain stem, cerebellum, lateral, third and fourth
// ventricles; eyes with lens and orbital fat; frontal, maxillary and sphenoid sinuses, nasal cavity with
// septum, nasopharynx and airway, ear canals, mastoid air cells; hard palate, teeth and mandible; cervical
// vertebrae with discs, spinal canal and cord; muscle elsewhere. Each voxel is the mean of 3 x 3 x 3 point
// samples (partial volume, as a CT would average), rounded to the nearest integer HU.
//
// CT numbers are typical values of clinical head CT (air -1000, fat about -90, CSF 0 to 15, white matter
// 20 to 30, grey matter 35 to 45, muscle 40 to 50, cancellous bone 300 to 800, cortical bone 1000 to 2000,
// tooth enamel and dentine above 2000), as found in standard radiology texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brix {

/// Grid of the head phantom: voxel counts, voxel size [mm] and centre of the first voxel [mm].
struct HeadPhantomGrid {
  int nx = 100;                                  //!< voxels along x (patient right)
  int ny = 120;                                  //!< voxels along y (posterior)
  int nz = 120;                                  //!< voxels along z (inferior)
  double spacing = 2.0;                          //!< voxel size along every axis [mm]
  double offset[3] = {-99.0, -119.0, -119.0};    //!< centre of voxel (0,0,0) [mm]
};

/// CT numbers of the phantom's tissues [HU]; the analytic model paints these, partial volume mixes them.
namespace head_hu {
constexpr int air = -1000;            //!< outside air, sinuses, airway
constexpr int fat = -90;              //!< subcutaneous and orbital fat
constexpr int mastoidCells = -450;    //!< mastoid air cells (air in a bony honeycomb)
constexpr int csf = 8;                //!< cerebrospinal fluid, ventricles
constexpr int vitreous = 10;          //!< vitreous body of the eye
constexpr int whiteMatter = 27;       //!< cerebral white matter
constexpr int brainStem = 33;         //!< brain stem
constexpr int spinalCord = 35;        //!< spinal cord
constexpr int deepGrey = 36;          //!< thalami and basal ganglia
constexpr int greyMatter = 38;        //!< cerebral cortex
constexpr int cerebellum = 40;        //!< cerebellum
constexpr int skin = 40;              //!< skin
constexpr int muscle = 45;            //!< muscle and other soft tissue
constexpr int disc = 90;              //!< intervertebral discs
constexpr int lens = 90;              //!< lens of the eye
constexpr int septum = 350;           //!< nasal septum (cartilage and thin bone)
constexpr int vertebra = 450;         //!< vertebral bodies (cancellous bone)
constexpr int diploe = 700;           //!< diploe between the skull tables
constexpr int palate = 900;           //!< hard palate, vertebral arches
constexpr int sinusWall = 1000;       //!< thin bony walls of the sinuses
constexpr int skullBase = 1100;       //!< skull base
constexpr int mandible = 1300;        //!< mandible
constexpr int corticalTable = 1500;   //!< outer and inner tables of the skull
constexpr int petrous = 1900;         //!< petrous ridges of the temporal bones
constexpr int teeth = 2400;           //!< teeth (enamel and dentine)
}  // namespace head_hu

/// CT number [HU] of the analytic head at one point (x, y, z) [mm] of the head frame (origin at the centre
/// of the default volume; x right, y posterior, z inferior). No partial volume: the tissue at that point.
int headTissueHU(double x, double y, double z);

/// CT numbers of the whole grid, x fastest, each the rounded mean of 3 x 3 x 3 samples inside its voxel.
std::vector<int16_t> makeHeadPhantomVolume(const HeadPhantomGrid& grid);

/// MetaImage header text of the phantom, ending with the line "ElementDataFile = LOCAL" and its "\n".
std::string headPhantomHeader(const HeadPhantomGrid& grid);

/// The complete file: header followed by the voxels as little-endian int16.
std::string makeHeadPhantomFile(const HeadPhantomGrid& grid);

/// Header followed by the given CT numbers (x fastest, one per voxel of `grid`) as little-endian int16.
std::string encodeHeadPhantomFile(const HeadPhantomGrid& grid, const std::vector<int16_t>& hu);

/// Writes the phantom file to `path`. Returns an empty string on success, else a message naming the path.
std::string writeHeadPhantom(const std::string& path, const HeadPhantomGrid& grid);

/// CRC-32 (IEEE 802.3 polynomial, reflected, as zlib's crc32) of a byte string, for reproducibility checks.
uint32_t headPhantomCrc32(const std::string& bytes);

}  // namespace brix
