/*
 * Defines the storage of the output switches declared in the header: each flag starts false and
 * VERSIONIJ starts at 0. They are plain globals with no locking.
 */
#include "core/output_switches.h"

namespace brix {

bool lOutput_mhd = false;
bool lOutput_m3d = false;
bool lMap3d_deflate = false;
bool lScoringij = false;
bool lStoreDijInMemory = false;
bool lSaveDijToDisk = false;
bool lwriteDij = false;
bool lwriteDijbin = false;
bool lwriteROItxt = false;
bool lwriteROImap3d = false;
bool lwriteCTtxt = false;
bool lwriteCTbin = false;
bool lwriteDVH = false;
bool lwriteDoseML = false;
bool lwriteBinMatlab = false;
bool lwriteddd_x = false;
bool lwriteddd_y = false;
bool lwriteddd_z = false;
bool lwriteddd_x_bin = false;
bool lwriteddd_y_bin = false;
bool lwriteddd_z_bin = false;
bool lWriteGeometryEachStep = false;
bool lWritePrimaryRasterBin = false;
bool lWritePrimaryRasterTxt = false;
// Unlike the other flags, this one records a state rather than a request, so false at start means
// no file is open.
bool lTransmittedFileIsOpen = false;
bool lScore_LETd = false;
bool lScore_alphaD = false;
bool lScore_sqrtBetaD = false;
bool lRBE_write_Alpha = false;
bool lRBE_write_Beta = false;
bool lRBE_write_RBE = false;
bool lRBE_write_DoseBio = false;
bool useExternalRBEManager = false;
std::int64_t VERSIONIJ = 0;

}  // namespace brix
