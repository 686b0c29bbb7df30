function test_outputs(root)
  % out = sfsim(...) returns the sinks' variables as a struct and leaves the caller's
  % workspace as it was; [out, info] adds the run's summary; no output assigns.
  file = fullfile(root, 'examples', 'typical_run.json');
  y = 'kept';   % a variable the run would overwrite
  [out, info] = sfsim(file, 'quiet', true);
  assert(isequal(sort(fieldnames(out)), {'u'; 'y'}));
  assert(strcmp(y, 'kept'), 'y of this workspace was left alone');
  assert(exist('u', 'var') == 0, 'u was not assigned here');
  assert(isequal(out.u.Time, (0:16)'));
  tone = cellfun(@(v) v, out.u.Value);
  assert(max(abs(tone - exp(2i * pi * 0.125 * (0:16)'))) < 1e-12);

  assert(info.steps == 17 && info.start == 0 && info.stop == 16 && info.step == 1);
  assert(info.elapsed >= 0 && iscell(info.warnings) && isempty(info.warnings));

  % The same run assigned here, without outputs, gives the same values.
  sfsim(file, 'quiet', true);
  assert(isequal(y.Time, out.y.Time) && isequal(y.Value, out.y.Value));

  % A warning of the run is both a warning and a line of info.warnings.
  model.simulation = struct('stop', 2, 'step', 1);
  model.blocks = {struct('name', 'log', 'block', 'ToWorkspace', 'variable', 'z')};
  model.lines = {};
  warning('off', 'sfsim:warning');
  [out, info] = sfsim(model, 'quiet', true);
  warning('on', 'sfsim:warning');
  assert(numel(info.warnings) == 1 && ! isempty(strfind(info.warnings{1}, 'log')), ...
         'the unconnected input is reported');
  assert(isequal(out.z.signals.values, zeros(3, 1)));
end
