/*
 * Holds the run's plugin hook lists and its unknown particle codes.
 */
#include "beam/user_source.h"

namespace brix {

UserSourceHooks userSourceHooks;
std::set<int> unknownPIDs;

}  // namespace brix
