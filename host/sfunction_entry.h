// The end of every block source, after its callbacks: the entry glue that exports
// mexFunction and hands the host the block's callbacks. Built with MATLAB's mex
// (MATLAB_MEX_FILE defined) that is Simulink's own simulink.c; otherwise sfsim's glue.
#if defined(MATLAB_MEX_FILE)
#include "simulink.c"
#else
#include "host/sfunction_glue.h"
#endif
