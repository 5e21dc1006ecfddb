// Stopping-power set-up of a run: fills brix::spManager with the built-in tables of the data repository,
// the user tables named by BRIXSPTABLES and the user tables of the input's tables directory (later
// sources replace earlier ones for the same couple), then derives, consolidates and checks them.
//
// Built-in tables: entry "data/dEds/dEds_coremat_v03.bin" of the data repository, a little-endian byte
// stream without padding: int32 count, then per record int32 L1 + L1 bytes material ID, int32 L2 + L2
// bytes tag ("Z_<z>" for ions of charge number z; "electron"/"elec" give no table), float32 rho [g/cm3],
// Ipot [eV], ZoverA [mol/g], int32 n, n float32 energies per u [MeV/u], n float32 mass stopping powers
// [MeV cm2/g]. Every length and count is checked against the bytes left before anything is read.
//
// User tables: <matID>/<file> with "mat_prop.dat" (Ipot, rho, ZoverA) beside it; the file is two-column
// text (energy per u [MeV/u], mass stopping power [MeV cm2/g]); its name split at "_" and "." gives the
// kind by its second token: "Z" and the charge number, "electron" or "positron".
#pragma once

#include <cstddef>
#include <string>

namespace brix {

//! Name of the built-in tables in the data repository.
inline constexpr const char* kBuiltInSPTablesEntry = "data/dEds/dEds_coremat_v03.bin";
//! Environment variable with a comma list of further user table files.
inline constexpr const char* kSPTablesVariable = "BRIXSPTABLES";

//! Builds every stopping-power table of the run (nothing when energy loss is off). Needs the final
//! material list, the particle table and the run-kind flags. Returns 0; errors end the run.
int initStoppingPower();
//! Reads the built-in tables from the data repository and adds them; a missing entry ends the run.
void importBuiltInSPTables();
//! Adds the tables of a built-in table file held in memory; label names it in messages. A malformed
//! file ends the run (status 1) with a message naming the label and the record.
void importBuiltInSPTableBytes(const char* data, std::size_t size, const std::string& label);
//! Reads one user table file with the "mat_prop.dat" of its directory and adds its tables.
void importSPTable(std::string path);

}  // namespace brix
