/*
 * Defines the run's path settings: every path and the search path start empty, with the cache off.
 */
#include "core/run_paths.h"

namespace brix {

std::string mainInputFile;
std::string inputDir;
std::string outputDir;
std::string cacheDir;
std::string currentGeometryDir;
std::string inputFileBuffer;
std::vector<std::string> searchPath;
bool lUseCache = false;

}  // namespace brix
