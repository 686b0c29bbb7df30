// MATLAB array and MEX functions used by the blocks.
//
// Declared with C linkage under their public names and documented signatures, so a
// block built against this header runs on any runtime that provides them: the
// engine's own array runtime inside sfsim, or GNU Octave's. Blocks never define
// these symbols; the process that loads them does.
#pragma once

#include <cstddef>

extern "C" {

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;
typedef size_t mwIndex;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

typedef bool mxLogical;
typedef unsigned short mxChar;

// Shape and class.
size_t mxGetM(const mxArray* pa);
size_t mxGetN(const mxArray* pa);
size_t mxGetNumberOfElements(const mxArray* pa);
mwSize mxGetNumberOfDimensions(const mxArray* pa);
const mwSize* mxGetDimensions(const mxArray* pa);
void mxSetM(mxArray* pa, size_t m);
void mxSetN(mxArray* pa, size_t n);
mxClassID mxGetClassID(const mxArray* pa);
const char* mxGetClassName(const mxArray* pa);
size_t mxGetElementSize(const mxArray* pa);

bool mxIsComplex(const mxArray* pa);
bool mxIsDouble(const mxArray* pa);
bool mxIsSingle(const mxArray* pa);
bool mxIsNumeric(const mxArray* pa);
bool mxIsChar(const mxArray* pa);
bool mxIsLogical(const mxArray* pa);
bool mxIsStruct(const mxArray* pa);
bool mxIsCell(const mxArray* pa);
bool mxIsEmpty(const mxArray* pa);

// Numeric data. Complex doubles keep real and imaginary parts in separate arrays.
double mxGetScalar(const mxArray* pa);
double* mxGetPr(const mxArray* pa);
double* mxGetPi(const mxArray* pa);
void mxSetPr(mxArray* pa, double* pr);
void mxSetPi(mxArray* pa, double* pi);
void* mxGetData(const mxArray* pa);
void* mxGetImagData(const mxArray* pa);
mxLogical* mxGetLogicals(const mxArray* pa);
mxChar* mxGetChars(const mxArray* pa);

// Memory that an array may adopt with mxSetPr / mxSetPi.
void* mxMalloc(size_t n);
void* mxCalloc(size_t n, size_t size);
void* mxRealloc(void* ptr, size_t size);
void mxFree(void* ptr);

// Creation and destruction.
mxArray* mxCreateDoubleMatrix(size_t m, size_t n, mxComplexity complexity);
mxArray* mxCreateDoubleScalar(double value);
mxArray* mxCreateNumericMatrix(size_t m, size_t n, mxClassID classid, mxComplexity complexity);
mxArray* mxCreateLogicalMatrix(size_t m, size_t n);
mxArray* mxCreateLogicalScalar(mxLogical value);
mxArray* mxCreateString(const char* str);
mxArray* mxCreateStructMatrix(size_t m, size_t n, int nfields, const char** fieldnames);
mxArray* mxCreateCellMatrix(size_t m, size_t n);
mxArray* mxDuplicateArray(const mxArray* in);
void mxDestroyArray(mxArray* pa);

// Structs and cells: a container owns the arrays set into it.
int mxGetNumberOfFields(const mxArray* pa);
const char* mxGetFieldNameByNumber(const mxArray* pa, int n);
int mxGetFieldNumber(const mxArray* pa, const char* name);
mxArray* mxGetField(const mxArray* pa, size_t i, const char* fieldname);
mxArray* mxGetFieldByNumber(const mxArray* pa, size_t i, int fieldnum);
void mxSetFieldByNumber(mxArray* pa, size_t i, int fieldnum, mxArray* value);
mxArray* mxGetCell(const mxArray* pa, size_t i);
void mxSetCell(mxArray* pa, size_t i, mxArray* value);

// Text: 0 when the whole text and its terminator fit into buflen characters.
int mxGetString(const mxArray* pa, char* buf, size_t buflen);
char* mxArrayToString(const mxArray* pa);

// MEX services.
void mexMakeArrayPersistent(mxArray* pa);
void mexMakeMemoryPersistent(void* ptr);
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* functionName);
int mexPutVariable(const char* workspace, const char* varname, const mxArray* pa);
const mxArray* mexGetVariablePtr(const char* workspace, const char* varname);
int mexPrintf(const char* format, ...);
void mexWarnMsgTxt(const char* warningMsg);
void mexErrMsgTxt(const char* errorMsg);

// The one export of a MEX file (and so of every block).
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // extern "C"
