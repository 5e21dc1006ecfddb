// Paths of the run: the main input, the input and output directories, the search path.
#pragma once

#include <string>
#include <vector>

namespace brix {

extern std::string mainInputFile;            //!< main input file named on the command line ("-f")
extern std::string inputDir;                 //!< input directory
extern std::string outputDir;                //!< output directory of the run (results, "log", file flags)
extern std::string cacheDir;                 //!< on-disk table cache; stays empty (the cache is off)
extern std::string currentGeometryDir;       //!< directory of the geometry being loaded
extern std::string inputFileBuffer;          //!< the whole prepared input text
extern std::vector<std::string> searchPath;  //!< directories searched for files, first searched first
extern bool lUseCache;                       //!< on-disk table cache in use; cleared by main, set by nothing

}  // namespace brix
