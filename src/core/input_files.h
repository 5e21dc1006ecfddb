// File names and definition lines given in the input.
#pragma once

#include <string>
#include <vector>

namespace brix {

extern std::string fPhantom;                    //!< phantom description file
extern std::string CTfname;                     //!< CT data file
extern std::string ROIfname;                    //!< region-of-interest file
extern std::string fHU2Materials;               //!< HU-to-material calibration file
extern std::string fRTPlan;                     //!< treatment plan file
extern std::string fMaterials;                  //!< material definition file
extern std::string fRegions;                    //!< region definition file
extern std::string fSPTablesDir;                //!< directory of stopping-power tables
extern std::string hu2rho_file;                 //!< HU-to-density calibration file
extern std::string phantomMat;                  //!< material name of the box phantom
extern std::string HUReferenceMaterial;         //!< reference material of the HU calibration
extern std::string spectrumFileName;            //!< file name of the spectra scorer maps ("specEkinIn.mhd" ...)
extern std::string spectrumUnit;                //!< unit of the spectra scorer bins ("MeV", "cm", "MeV/cm")
extern std::string bgeOptions;                  //!< options handed to the GPU engine
extern std::string pbParticle;                  //!< particle name of the pencil beams
extern std::string pbEdistribName;              //!< name of the pencil-beam energy distribution
extern std::string pbLegacyDefinition;          //!< pencil beam given in the legacy one-line form
//! Where a definition of pbLegacyDefinition came from: its key there and, as the input wrote it, the global
//! keyword with its value and line ("pbE = nan (line 2 of case.inp)"). Keys the input did not state
//! (defaults) have no entry.
struct LegacyBeamKey {
  std::string key;
  std::string source;
};
extern std::vector<LegacyBeamKey> pbLegacySources;
extern std::vector<std::string> filterLines;    //!< beam-line filter definition lines
extern std::vector<std::string> fieldLines;     //!< field definition lines
extern std::vector<std::string> pbmasterLines;  //!< pencil-beam master definition lines

}  // namespace brix
