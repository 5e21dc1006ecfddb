// Per (material, particle) couple: the tracking cut-off and the stopping-power and attenuation table
// parameters that tracking and the GPU engine read. One row per couple in brix::matPartMatrix, row
// imat * Npart + jpart; the rows are copied unchanged to the GPU engine (device type MatPartProperties).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brix {

struct MatPartProperties_struct {
  float Tcutoff;             //!< tracking cut-off energy of the couple's table [MeV]
  int32_t spIdx;             //!< stopping-power table index: -1 none, 0 the empty table, k > 0 a table
  float spTmin;              //!< first energy of the table [MeV]
  float spTmax;              //!< last loaded energy of the table [MeV]
  float spLog2Idx;           //!< bins per unit of ln E of the table
  float RMSP;                //!< mass stopping power of the material relative to water
  int32_t macIdx;            //!< mass-attenuation table index
  float macTmin;             //!< first energy of the mass-attenuation table [MeV]
  float macTmax;             //!< last energy of the mass-attenuation table [MeV]
  float macLog2Idx;          //!< bins per unit of ln E of the mass-attenuation table
  float residualPathLength;  //!< residual path length at the cut-off [cm]
  float residualRange;       //!< residual range at the cut-off [cm]
};
static_assert(sizeof(MatPartProperties_struct) == 48, "MatPartProperties_struct is shared with the GPU engine");
static_assert(offsetof(MatPartProperties_struct, spIdx) == 4 && offsetof(MatPartProperties_struct, RMSP) == 20 &&
                  offsetof(MatPartProperties_struct, macIdx) == 24 &&
                  offsetof(MatPartProperties_struct, residualRange) == 44,
              "MatPartProperties_struct layout is shared with the GPU engine");

extern std::vector<MatPartProperties_struct> matPartMatrix;  //!< one row per couple, imat * Npart + jpart

}  // namespace brix
