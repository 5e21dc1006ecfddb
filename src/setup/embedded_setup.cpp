// Closing and checking the set-up of an engine embedded in another program. These steps belong to the
// run set-up; until it provides them, a call stops with "not available in this build" (which the
// embedding interface turns into an error code) instead of pretending the set-up is ready.
#include "core/fatal_error.h"
#include "setup/run_setup.h"

namespace brix {

int closeSetup() { stopNotAvailable("closing the set-up of an embedded engine"); }

int validateGeometry() { stopNotAvailable("checking the geometry of an embedded engine"); }

}  // namespace brix
