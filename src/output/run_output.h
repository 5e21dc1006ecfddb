// The output files the program entry opens or writes before the run loop: influence matrices, the legacy
// CT file and the legacy ROI text. Declared here for the start-up; the bodies come with result output.
#pragma once

namespace brix {

void Scoringij_openFiles();  //!< creates the influence-matrix folder and opens one file per region and quantity
void writeCT_bin();          //!< writes "CT.bin" in the output directory
void writeROI_ASCII();       //!< legacy ROI text output

}  // namespace brix
