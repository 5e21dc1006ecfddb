// A stand-in libBrixGPU whose interface version is not brix's: the loader must refuse it before writing
// anything into it. Its record would be written if the loader failed to check.
extern "C" int bge_interfaceVersion() { return 999; }
extern "C" void* getRunPropertiesStructPtr() { return nullptr; }
