% -- OUT = sfsim (MODEL)
% -- OUT = sfsim (MODEL, OPTION, VALUE, ...)
% -- [OUT, INFO] = sfsim (...)
% -- sfsim (...)
%     Run a model of S-function block plug-ins and built-in blocks inside Octave.
%
%     MODEL is a model file name ('examples/typical_run.json') or a struct shaped
%     like the model file:
%
%       model.simulation = struct ('start', 0, 'stop', 10, 'step', 1);
%       model.blocks = {struct('name', 'tf', 'block', 'TypedConstant', ...
%                              'type', 'TransferFn', ...
%                              'fields', struct('num', [1 0.2], 'den', [1 -0.9 0.5])), ...
%                       struct('name', 'fire', 'block', 'Constant', 'value', 1), ...
%                       struct('name', 'pc', 'sfunction', 'polecast', ...
%                              'parameters', {{1, 1}}), ...
%                       struct('name', 'log', 'sfunction', 'varsink', ...
%                              'parameters', {{'R', 3, 0, 10, 1, 1}})};
%       model.lines = {struct('from', 'tf', 'to', 'pc:0'), ...
%                      struct('from', 'fire', 'to', 'pc:1'), ...
%                      struct('from', 'pc', 'to', 'log')};
%
%     blocks and lines may also be struct arrays (a field left [] in an element is
%     a key left out). Dialog parameters are ordinary Octave values: numbers,
%     rows and matrices, complex values, text, other numeric classes. Lines name
%     ports as 'BLOCK' (port 0) or 'BLOCK:K'.
%
%     OUT = sfsim (...) returns the variables the run's sinks (varsink,
%     ToWorkspace) wrote as fields of a struct and leaves this workspace as it
%     was. Without an output they are assigned in the calling workspace.
%     [OUT, INFO] = sfsim (...) also returns the run's summary: INFO.steps,
%     INFO.start, INFO.stop, INFO.step (the base step), INFO.elapsed (seconds)
%     and INFO.warnings (a cell of texts, also issued as warnings with the
%     identifier sfsim:warning).
%
%     Options:
%       'stop', T          the stop time, replacing the model's
%       'set', {'BLOCK.N=VALUE', 'BLOCK.key=VALUE', ...}
%                          replace dialog parameter N (from 1) of a plug-in
%                          block, or a built-in's key; VALUE in the model
%                          file's value syntax
%       'plugins', DIR     also look for block plug-ins in DIR (plug-ins are
%                          code: by default they are taken only from the
%                          plugins folder beside sfsim.mex or beside its
%                          folder, never from the current directory)
%       'quiet', true      no summary line and no progress
%       'progress', S      show progress once a run takes S seconds (default 3)
%       'timeout', S       stop the run after the step in progress once the
%                          call has taken S seconds (raises sfsim:timeout)
%
%     Ctrl-C during a run stops it after the step in progress: every started
%     block is terminated and sfsim:interrupted is raised; Octave's prompt comes
%     back. As after a block error, without an output the variables gathered
%     until then are in the workspace; with one, nothing is returned and the
%     workspace is left as it was.
%
%     Errors carry identifiers, so that try/catch can tell them apart:
%       sfsim:option       a bad call: unknown option, wrong value, bad 'set'
%       sfsim:model        a fault of the model, whatever the command line
%                          exits 2 for: a parameter a block refuses included
%                          ("block 'box' (boxer): parameter 1 (input width W) =
%                          0: ..."), and a logged variable name that is not an
%                          identifier; in a model struct the place is the field
%                          path, e.g. "model struct, blocks{3}.parameters{2}: ..."
%       sfsim:block        a block stopped the run: "block 'NAME' (SFUNCTION):
%                          MESSAGE"; the variables gathered until then are in
%                          the workspace
%       sfsim:interrupted  Ctrl-C stopped the run
%       sfsim:timeout      'timeout' stopped the run
%
%     Names in a model are data: sfsim never runs a name as Octave code.
%
%     Example:
%       [out, info] = sfsim ('examples/typical_run.json', 'quiet', true);
%       plot (out.y.Time, real ([out.y.Value{:}]));
%
%     This file holds the help text; the function itself is the MEX file sfsim.mex
%     beside it.
