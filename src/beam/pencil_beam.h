// One pencil beam (one spot of a scanned field) or a pencil-beam master, the template from which the beams
// of one field inherit their values. It carries what the primary generator needs: particle, energy
// distribution, beam-shape kind with its sizes, divergence model, origin and direction in the frame of its
// field, the number of histories and the beam's own random state.
//
// Units inside the record: cm, MeV, radians (the input gives degrees). Records are copied freely (the
// loaders copy the default beam, the skimmer copies masters): copies are full value copies.
#pragma once

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/vec3d.h"
#include "geometry/affine_transformation.h"
#include "records/ray.h"

namespace brix {

class ParsedBlock;

//! Beam-shape kinds (the "cross section", key Xsec).
enum PBXsec : int32_t {
  XsecPin = 0,
  XsecBox = 1,
  XsecDisc = 2,
  XsecGauss = 3,
  XsecEmittance = 4,
  XsecPointSource = 5,
  XsecUpArrow = 11,
  XsecDoubleGauss = 32,
  XsecSigmaSquared = 55,
  XsecBrix = 666,
  XsecKep = 667,
};

//! Energy-distribution kinds (key Edistrib).
enum PBEdistrib : int32_t { EdistribMono = 0, EdistribGauss = 1, EdistribUniform = 2 };

//! Sigma-squared forms per axis.
enum SigsqKind : int32_t { SigsqConstant = 0, SigsqVirtualSource = 1, SigsqEmittance = 2 };

//! FWHM of a Gaussian over its sigma, as the beam model uses it for widths.
inline constexpr float kFWHMperSigma = 2.35482f;
//! The same ratio in double precision, used for energy spreads.
inline constexpr double kFWHMperSigmaD = 2.3548200450309493;
//! Atomic mass unit in MeV, for energies per nucleon.
inline constexpr double kAtomicMassUnitMeV = 931.494028;
//! Degrees to radians as the beam reader converts them.
inline constexpr double kBeamDeg2Rad = 0.017453292519943;

//! Size of the fixed part of a beam's transfer block.
inline constexpr int kPencilBeamPackFixedBytes = 712;

// A flag that copies do not take over: a copy of a record owns its own voxel list.
struct NotInheritedFlag {
  bool value = false;
  NotInheritedFlag() = default;
  NotInheritedFlag(const NotInheritedFlag&) {}
  NotInheritedFlag& operator=(const NotInheritedFlag&) {
    value = false;
    return *this;
  }
};

struct PencilBeam {
  float userSourceN = 0;       //!< fluence handed over by a user-source plugin
  FoR frame;                   //!< frame of a beam made through the embedding interface
  std::string ID = "AAA";      //!< the beam's ID as written
  double T = 0;                //!< mean kinetic energy [MeV]
  vec3dRT P{0, 0, 0};          //!< origin in the field frame [cm]
  vec3dRT v{0, 0, 1};          //!< direction in the field frame
  uint8_t particle = 1;        //!< particle-table index (1: the geometric ray)
  std::vector<Ray> rays;       //!< explicit particles of a beam made through the embedding interface
  float FWHMx = 0;             //!< width along x [cm] (full side / axis for the uniform shapes)
  float FWHMy = 0;             //!< width along y [cm]
  float alpha = 0;             //!< rotation of the beam frame about the beam axis [rad]
  double rmin = 0;             //!< inner radius of the accepted transverse region [cm]
  double rmax = std::numeric_limits<double>::infinity();  //!< outer radius [cm]
  float VSDx = 0;              //!< virtual source distance along x [cm]
  float VSDy = 0;              //!< virtual source distance along y [cm]
  double refPlaneDistance = 0;  //!< plane the virtual source distances refer to [cm]
  float theta_min = 0;         //!< smallest polar angle of a point source [rad]
  float theta_max = 3.14159265358979f;  //!< largest polar angle of a point source [rad]
  int32_t Eidx = -1;           //!< machine energy-table row (older skimmer)
  float N = 1;                 //!< particles the beam stands for; primary weight = N / nprim
  int32_t nprim = 0;           //!< primary histories to simulate
  int32_t PBID = -1;           //!< numeric form of the ID
  int32_t pbline = -1;         //!< index of the beam's line of spots (skimmers)
  std::string fieldID = "none";  //!< ID of the beam's field
  int32_t ifield = -1;         //!< index of that field in the field list
  int32_t pbtag = -1;          //!< field number * 1000000 + beam number
  uint64_t randState = 0;      //!< the beam's xorshift64 state
  float Pspread = 0;           //!< fractional momentum spread (FWHM p / p)
  float Espread = 0;           //!< fractional energy spread
  float Tmean = 100;           //!< mean kinetic energy used by sampling and reports [MeV]
  float EFWHM = 0;             //!< energy FWHM (Gaussian) or full width (uniform) [MeV]
  float Emin = 0;              //!< lower limit of sampled energies [MeV]
  float Emax = std::numeric_limits<float>::infinity();  //!< upper limit [MeV]
  int32_t Edistrib = EdistribMono;  //!< energy-distribution kind
  float twissAlphaX = 0;
  float twissBetaX = 16;       //!< [cm]
  float twissGammaX = 0.0625f;  //!< [1/cm]
  float twissAlphaY = 0;
  float twissBetaY = 16;
  float twissGammaY = 0.0625f;
  float emittanceX = 0.0625f;  //!< [cm rad]
  float emittanceY = 0.0625f;
  float emittanceRefPlaneDistance = 20;  //!< origin to the plane of the Twiss parameters [cm]
  float sigma1X = -1;          //!< sigma of the first Gaussian along x [cm]; -1 not given
  float sigma2X = -1;
  float weight1 = -1;          //!< weights of a double Gaussian
  float weight2 = -1;
  float sigma1Y = -1;
  float sigma2Y = -1;
  int32_t sigsqKindX = -1;     //!< SigsqKind along x; -1 none
  int32_t sigsqKindY = -1;
  float sigmaSqr_D_ISO = 0;    //!< origin to the isocentre plane [cm]
  float sigmaSqr_aX = 0, sigmaSqr_bX = 0, sigmaSqr_cX = 0;  //!< sigma^2(s) = a + b s + c s^2 along x
  float sigmaSqr_aY = 0, sigmaSqr_bY = 0, sigmaSqr_cY = 0;
  std::vector<float> sigmaSqrModel = std::vector<float>(7, 0.0f);  //!< D_ISO, aX, bX, cX, aY, bY, cY as read
  std::vector<bool> sigmaSqrGiven = std::vector<bool>(7, false);   //!< which of the seven were given
  int32_t Xsec = XsecPin;      //!< PBXsec
  std::string columns;         //!< column-mode names, each followed by one blank
  uint64_t numOOB = 0;         //!< primaries generated outside the field
  std::vector<double> voxelValues;     //!< sparse voxel list (no run path fills it)
  std::vector<uint32_t> voxelIndices;
  int32_t numVoxels = 0;
  NotInheritedFlag lBorrowedVoxels;    //!< the voxel list is someone else's (never set by a copy)
  bool lMaster = false;        //!< a pencil-beam master
  bool lDeliver = true;        //!< selected by the current delivery step
  int32_t inputLine = -1;      //!< line of the main input holding the definition; -1 when not from it

  //! Name of the beam-shape kind ("unknown" for codes without a name, 32 included).
  std::string xsecName() const;
  //! Radius about the beam axis enclosing the spot at the origin [cm]; the bitmap kinds and unknown
  //! codes end the run.
  float enclosingRadiusAtOrigin() const;
  //! Spot and angular sigmas of the emittance form at distance z from the origin.
  void emittanceBeamParameters(float z, float& sigmaX, float& sigmaPrimeX, float& sigmaY,
                               float& sigmaPrimeY) const;

  // ---- transfer block (no run path uses it) ----
  int getPackSize() const { return kPencilBeamPackFixedBytes + 12 * numVoxels; }
  //! A new block (the caller frees it with delete[]) and its size.
  char* pack(int& size) const;
  void unpack(const char* block);
  //! The element count (numVoxels) stored in a packed block, read without unpacking it.
  static int packedElementCount(const char* block);

  // ---- definitions (pencil_beam_reader.cpp) ----
  //! Builds the definition line of a "pb" or "pbmaster" block and reads it (initMaster when lMaster).
  void import(ParsedBlock* block);
  //! Reads a definition line into the record; errors end the run.
  void init(std::string line);
  //! Reads a pbmaster definition line (particle starts as the proton; keeps columns and v as given).
  void initMaster(const std::string& line);
  //! Takes the values of the pbmaster of the beam's field, keeping the beam's ID.
  void copyFromMaster();
  //! Reads a column-mode line (values in the order of the master's columns).
  void columnModeInit(const std::string& line);
  //! Validates four or seven sigma-squared parameters and sets the working model.
  void initSigsqModel(const std::vector<float>& p);
  //! Position and kind of a few column names inside the record (no run path uses it).
  void getParPositionAndKind(const std::string& name, int& position, std::string& kind) const;

  // ---- report (pencil_beam_report.cpp) ----
  void info(std::ostream& os, int ntabs) const;
  void userSourcePBinfo(std::ostream& os, int ntabs) const;
};

}  // namespace brix
