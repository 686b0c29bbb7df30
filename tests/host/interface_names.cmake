# Every Simulink (ss*) and MATLAB (mx*, mex*) name that the block sources and the typed
# signal library use is one a block may use: the SimStruct operations and MATLAB array
# functions of the block interface, a few documented Simulink getters of what a block
# declared itself, and no name of sfsim's host (its record, its services, its own
# operations). Run with -DSOURCE_DIR=<repository>.
cmake_minimum_required(VERSION 3.25)
set(allowed
  # Dialog parameters
  ssSetNumSFcnParams ssGetSFcnParamsCount ssGetSFcnParam
  # Ports
  ssSetNumInputPorts ssSetNumOutputPorts ssGetNumInputPorts ssGetNumOutputPorts
  ssSetInputPortWidth ssSetInputPortDirectFeedThrough ssSetInputPortDataType
  ssSetInputPortComplexSignal ssSetOutputPortWidth ssSetOutputPortDataType
  ssSetOutputPortComplexSignal
  ssGetInputPortWidth ssGetInputPortDataType ssGetInputPortComplexSignal
  ssGetOutputPortWidth ssGetOutputPortDataType ssGetOutputPortComplexSignal
  # Data types
  ssRegisterDataType ssSetDataTypeSize ssSetDataTypeZero
  # Sizes, work vectors, sample times
  ssSetNumContStates ssSetNumDiscStates ssSetNumSampleTimes ssSetNumPWork ssSetNumRWork
  ssSetNumIWork ssSetNumNonsampledZCs ssSetNumModes ssSetOptions ssGetNumPWork ssGetPWork
  ssSetSampleTime ssSetOffsetTime
  # Signals, time, errors
  ssGetInputPortSignalPtrs ssGetInputPortRealSignalPtrs ssGetOutputPortSignal
  ssGetOutputPortRealSignal ssGetT ssGetTStart ssGetTFinal ssSetErrorStatus
  # MATLAB arrays and MEX services
  mxArray mxComplexity mxREAL mxCOMPLEX
  mxGetM mxGetN mxGetNumberOfElements mxIsComplex mxIsDouble mxIsNumeric mxGetScalar
  mxGetPr mxGetPi mxSetPr mxSetPi mxSetM mxSetN mxMalloc mxRealloc
  mxCreateDoubleMatrix mxCreateDoubleScalar mxCreateStructMatrix mxSetFieldByNumber
  mxGetFieldByNumber mxCreateCellMatrix mxSetCell mxGetString mxDestroyArray
  mexMakeArrayPersistent mexCallMATLAB mexPutVariable)

file(GLOB_RECURSE sources
  ${SOURCE_DIR}/blocks/*.cc ${SOURCE_DIR}/blocks/*.h
  ${SOURCE_DIR}/typedsignal/*.cc ${SOURCE_DIR}/typedsignal/*.h)
if(NOT sources)
  message(FATAL_ERROR "no block sources under ${SOURCE_DIR}")
endif()
set(faults "")
set(seen "")
foreach(file ${sources})
  file(READ ${file} text)
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z_0-9]*" names "${text}")
  list(FILTER names INCLUDE REGEX "^(ss[A-Z_]|mx[A-Z]|mex[A-Z]|sfsim$)")
  list(REMOVE_DUPLICATES names)
  foreach(name ${names})
    list(APPEND seen ${name})
    if(NOT name IN_LIST allowed)
      file(RELATIVE_PATH where ${SOURCE_DIR} ${file})
      string(APPEND faults "  ${where}: ${name}\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "names outside the block interface:\n${faults}")
endif()
# The scan itself must see the block interface, or it checks nothing.
foreach(name ssGetSFcnParam ssSetErrorStatus mxGetScalar)
  if(NOT name IN_LIST seen)
    message(FATAL_ERROR "the scan found no ${name}: it reads the wrong files")
  endif()
endforeach()
list(REMOVE_DUPLICATES seen)
list(LENGTH seen count)
message(STATUS "${count} interface names in use, all of the block interface")
