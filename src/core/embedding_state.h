// State of the engine when it is embedded in another program through its C interface.
#pragma once

extern "C" {
extern bool isSetupClosed;          //!< the embedded set-up was closed
extern bool isGeometryValidated;    //!< the embedded geometry passed its checks
extern bool areMaterialsValidated;  //!< the embedded materials passed their checks
extern int libraryStatus;           //!< status of the embedded engine (0 = not started)
}
