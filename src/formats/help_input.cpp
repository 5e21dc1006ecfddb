#include "formats/help_input.h"

namespace brix {

void helpInput() {}

}  // namespace brix
