function build_blocks(outdir)
%BUILD_BLOCKS Build the twelve blocks as Simulink S-functions with MEX.
%   BUILD_BLOCKS compiles every block of the set from this repository's sources
%   into the current folder; BUILD_BLOCKS(OUTDIR) into OUTDIR. Add that folder to
%   the MATLAB path and name a block in an S-Function block (docs/simulink.md).
%
%   Each block is one MEX file named after its S-function name, built from the
%   block's own source and the typed signal library (typedsignal/*.cc), with
%   Simulink's simstruc.h and simulink.c, which mex supplies for MATLAB_MEX_FILE.
%   The blocks use the separate complex API (mxGetPi), so they are built with
%   -R2017b, and C++20; set up a compiler for it with "mex -setup C++".

if nargin < 1
    outdir = pwd;
end
if ~exist(outdir, 'dir')
    mkdir(outdir);
end
root = fileparts(fileparts(mfilename('fullpath')));

cc = mex.getCompilerConfigurations('C++', 'Selected');
if isempty(cc)
    error('build_blocks:compiler', ...
          'No C++ compiler is set up for MEX: run "mex -setup C++" first.');
end
% The language standard, in the selected compiler's own option.
if contains(cc.ShortName, 'MSVC')
    standard = 'COMPFLAGS=$COMPFLAGS /std:c++20';
else
    standard = 'CXXFLAGS=$CXXFLAGS -std=c++20';
end

% S-function name, then the block's own sources.
blocks = {
    'polecast',   {'blocks/filterdesign/polecast.cc', 'blocks/filterdesign/resonator_params.cc'}
    'specpicker', {'blocks/filterdesign/specpicker.cc'}
    'Ringset',    {'blocks/resonators/Ringset.cc'}
    'Ringcell',   {'blocks/resonators/Ringcell.cc'}
    'tessera',    {'blocks/resonators/tessera.cc'}
    'boxer',      {'blocks/routing/boxer.cc'}
    'unboxer',    {'blocks/routing/unboxer.cc'}
    'slotmerge',  {'blocks/routing/slotmerge.cc'}
    'slotsplit',  {'blocks/routing/slotsplit.cc'}
    'decomposer', {'blocks/routing/decomposer.cc'}
    'Sinesum',    {'blocks/routing/Sinesum.cc'}
    'varsink',    {'blocks/routing/varsink.cc'}
};

library = dir(fullfile(root, 'typedsignal', '*.cc'));
library = fullfile(root, 'typedsignal', {library.name});
flags = {'-R2017b', ['-I' root], standard, '-outdir', outdir};

for k = 1:size(blocks, 1)
    name = blocks{k, 1};
    sources = [fullfile(root, blocks{k, 2}), library];
    fprintf('Building %s\n', name);
    mex(flags{:}, '-output', name, sources{:});
end
fprintf('Built %d blocks into %s\n', size(blocks, 1), outdir);
end
