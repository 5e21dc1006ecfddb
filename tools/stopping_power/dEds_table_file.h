// The built-in stopping-power table file "data/dEds/dEds_coremat_v03.bin": a little-endian byte stream
// without padding:
//   int32 count
//   count records of:
//     int32 L1, L1 bytes   material ID (at most 63 bytes)
//     int32 L2, L2 bytes   table tag: "Z_<z>" for ions of charge number z (at most 63 bytes)
//     float32 rho          mass density [g/cm3]
//     float32 Ipot         mean excitation energy [eV]
//     float32 ZoverA       <Z/A> [mol/g]
//     int32 n              number of points
//     n x float32          kinetic energy per atomic mass unit [MeV/u], ascending, equidistant in ln E
//     n x float32          electronic mass stopping power [MeV cm2/g]
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brix {

//! One table of the file.
struct DEdsTableRecord {
  std::string material;         //!< material ID
  std::string tag;              //!< "Z_1" ... "Z_8"
  float rho = 0;                //!< [g/cm3]
  float Ipot = 0;               //!< [eV]
  float ZoverA = 0;             //!< [mol/g]
  std::vector<float> energies;  //!< [MeV/u]
  std::vector<float> dEds;      //!< [MeV cm2/g]
};

//! Longest material ID or tag the file format allows [bytes].
inline constexpr size_t kDEdsMaxTextLength = 63;

//! Malformed table file or record; the message names the file and the record.
class DEdsTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

//! Encodes records into the file's bytes. Throws DEdsTableError for a name or tag longer than 63 bytes,
//! differing array lengths or fewer than two points.
std::vector<uint8_t> encodeDEdsTableFile(const std::vector<DEdsTableRecord>& records);

//! Decodes the file's bytes, checking every count and length against the bytes that are left before
//! allocating. label names the source in messages. Throws DEdsTableError.
std::vector<DEdsTableRecord> decodeDEdsTableFile(const std::vector<uint8_t>& bytes, const std::string& label);

}  // namespace brix
