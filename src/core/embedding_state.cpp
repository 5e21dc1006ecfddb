/*
 * Defines the embedding state with C linkage: flags false, status 0.
 */
#include "core/embedding_state.h"

extern "C" {
bool isSetupClosed = false;
bool isGeometryValidated = false;
bool areMaterialsValidated = false;
int libraryStatus = 0;
}
