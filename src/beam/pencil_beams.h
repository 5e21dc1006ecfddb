// The pencil beams of a run: the global beam lists, the pencil-beam masters, the treatment-field loaders
// of the set-up and the checks and listings around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/input_files.h"

#include "beam/pencil_beam.h"

namespace brix {

extern std::vector<PencilBeam> penbeams;      //!< the pencil beams to track
extern std::vector<PencilBeam> penbeams_all;  //!< all beams of the plan
extern std::vector<PencilBeam> pbmasters;     //!< one master per field at most, in input order
extern PencilBeam pbdefault;                  //!< template every input beam and master starts from
extern std::vector<int> definedFID;           //!< field number of every field, in field-list order
extern bool userDefinedField0;                //!< the input itself defines "Field_0"

//! Plain data a user-source plugin returns per beam (16 bytes; owned by the plugin). The plugin header
//! brix_xfunc.h declares the same record under the same guard, with the same layout assertions: whichever
//! header comes first defines it, and both pin it.
#ifndef BRIX_PBINFO_DEFINED
#define BRIX_PBINFO_DEFINED
struct PBinfo {
  uint32_t FID;    //!< field number
  uint32_t PBID;   //!< pencil-beam number
  uint32_t nprim;  //!< primaries
  float N;         //!< particles (fluence)
};
#endif
static_assert(sizeof(PBinfo) == 16 && offsetof(PBinfo, FID) == 0 && offsetof(PBinfo, PBID) == 4 &&
                  offsetof(PBinfo, nprim) == 8 && offsetof(PBinfo, N) == 12,
              "PBinfo crosses the plugin interface");

// ---- field and beam loading (set-up) ----

//! Imports the "field" blocks of gBRIX; with none, the built-in default field "Field_0".
void loadFields();
//! At most one "rasterInput" definition; one is handed to the raster reader.
void checkRasterInput();
//! Reads the "pbmaster" blocks (plus the built-in master of the default field).
void loadPBMasters();
//! Reads the "pb" blocks and "pb:" lines (or a user source's beams, or one central beam per field),
//! refuses duplicates, seeds the beams and checks that every spot lies inside its field.
void loadPencilBeams();
//! Marks the totals lines of included plan files ("numPB N totNumParticles S", as savePencilBeams writes
//! them) as read, so that a plan file written by this program reads back as input; other lines untouched.
void acceptPlanTotalsLines();
//! Index of the first field whose ID equals name ignoring case; -1 when none.
int getReferencedField(const std::string& name);
//! Every beam's centre and spot rim must lie strictly inside its field; failures end the run (-1).
void checkPBInsideField();
//! Console listings (source verbosity 3 and above).
void fieldsInfo();
void pencilbeamsInfo();

// ---- provided by the spot-grid skimming and plan writer (declared for the start-up) ----

//! Builds the pencil beams of every field from its pencil-beam master into penbeams; errors halt.
void pbskimming();

//! One centroid beam per field from its pencil-beam master; a field without master halts.
void centroidPB();

//! The form of the "pb:" lines of a plan file: a spot grid's (spotPlanLine: the plan's columns where the field's
//! pbmaster reads them back, else definitions), or definitions that give each beam whole.
enum class PlanLineForm { columns, definitions };

//! Numbers the beams 1..N and writes the plan file (filter, field and master lines, "numPB", "pb:" lines).
void savePencilBeams(char const* path, PlanLineForm form = PlanLineForm::columns);
//! A beam's "pb:" line of the plan file without "pb: ": ID, field ID, then the columns P.x P.y P.z T v.x v.y
//! v.z N nprim FWHM (numbers in their shortest exact form).
std::string planLine(const PencilBeam& pb);
//! The same beam as a definition line that reads back as the beam whatever the columns of its field's
//! pbmaster: ID, field ID, then particle, P, T, v, N, nprim, the transverse model with its widths, rotation
//! and virtual source, and the radial limits and energy spectrum where they are not the pbmaster's.
std::string planDefinitionLine(const PencilBeam& pb);
//! The line of a spot grid's plan file: planLine where the pbmaster of the beam's field reads exactly those
//! columns and the line gives the beam back, else planDefinitionLine (which reads back whatever the master).
std::string spotPlanLine(const PencilBeam& pb);
//! The members of pb (by name: "particle", "FWHM", "T", ...) that come out different when line, a "pb:" line
//! without "pb: ", is read back as a run reads it (through the pbmaster of the beam's field); empty when the
//! line gives the beam back. A line the reader refuses stops the run with the reader's message.
std::vector<std::string> planLineDifferences(const PencilBeam& pb, const std::string& line);

// ---- primaries (primary_lists.cpp) ----

//! Fills the primary list of the batch and marks the batch generated.
void generatePrimaryList_v4(int batch);

}  // namespace brix
