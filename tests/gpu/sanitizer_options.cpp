// Options of the leak check in a sanitized build of the GPU engine's tests, read before main (the
// LSAN_OPTIONS of the environment add to them). An ordinary build never calls this function.
//
// Thread-local storage is not a root of the check: the OpenCL runtime compiles device programs and loads
// them into the process, and this toolchain's leak check can fault while it walks the dynamic thread-local
// blocks of the runtime's threads ("Tracer caught signal 11"), ending the test program with a failure after
// every test has passed. Nothing of the engine lives in thread-local storage (its host code runs on the
// test's one thread and keeps no thread-local data), and fewer roots can only make the check report more,
// never less: no leak of ours can hide behind this.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
