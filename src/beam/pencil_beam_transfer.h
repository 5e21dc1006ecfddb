// The pencil beams packed into one byte array and back, for handing beams to other processes. A run of
// one process does not use them.
#pragma once

#include <cstdint>

namespace brix {

//! Packs every beam of penbeams whose element count (numVoxels) is positive into one new byte array (the
//! caller frees it with delete[]): an int32 count of packed beams, then per beam its int32 one-based index
//! in penbeams followed by its packed form (PencilBeam::pack). nbytes receives the total length (4 when no
//! beam is packed).
char* packAllPB(unsigned& nbytes);

//! Unpacks an array made by packAllPB into the beams of penbeams that the stored indices name. The array
//! is checked against its length nbytes and the indices against penbeams before anything is copied; a
//! malformed array changes no beam and returns -1. Returns the number of beams unpacked.
int unpackAllPB(const char* bytes, unsigned nbytes);

}  // namespace brix
