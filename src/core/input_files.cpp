/*
 * Defines the file names, pencil-beam settings, legacy-beam sources and definition lines declared
 * in input_files.h; each string and list is empty at program start.
 */
#include "core/input_files.h"

namespace brix {

std::string fPhantom;
std::string CTfname;
std::string ROIfname;
std::string fHU2Materials;
std::string fRTPlan;
std::string fMaterials;
std::string fRegions;
std::string fSPTablesDir;
std::string hu2rho_file;
std::string phantomMat;
std::string HUReferenceMaterial;
std::string spectrumFileName;
std::string spectrumUnit;
std::string bgeOptions;
std::string pbParticle;
std::string pbEdistribName;
std::string pbLegacyDefinition;
std::vector<LegacyBeamKey> pbLegacySources;
std::vector<std::string> filterLines;
std::vector<std::string> fieldLines;
std::vector<std::string> pbmasterLines;

}  // namespace brix
