// What every block source (and the typed signal library) includes first: the Simulink
// SimStruct operations and the MATLAB array functions a block may use. Built with MATLAB's
// mex, which defines MATLAB_MEX_FILE, they are Simulink's and MATLAB's own headers;
// otherwise ours, with nothing of sfsim's host in them. A block ends with
// host/sfunction_entry.h, which makes the same choice for the entry glue.
#pragma once

#if defined(MATLAB_MEX_FILE)
#include "mex.h"
#include "simstruc.h"
#else
#include "host/mx.h"
#include "host/simstruct_api.h"
#endif
