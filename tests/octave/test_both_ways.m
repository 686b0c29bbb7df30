function test_both_ways(root, sfsim_command, workdir)
  % The same model run by the sfsim command and inside Octave gives the same numbers.
  model = fullfile(root, 'examples', 'resonator_bank.json');
  matfile = fullfile(workdir, 'both_ways.mat');
  [status, out] = system(sprintf('"%s" run "%s" -o "%s" --quiet', sfsim_command, model, matfile));
  assert(status == 0, out);
  fromCommand = load(matfile);

  sfsim(model, 'quiet', true);
  assert(exist('y', 'var') == 1 && exist('u', 'var') == 1 && exist('P', 'var') == 1, ...
         'the run left y, u and P in this workspace');
  assert(isequal(size(y.signals.values), size(fromCommand.y.signals.values)));
  assert(max(abs(y.signals.values(:) - fromCommand.y.signals.values(:))) < 1e-12);
  assert(max(abs(u.signals.values(:) - fromCommand.u.signals.values(:))) < 1e-12);
  assert(any(abs(y.signals.values(:)) > 0.1), 'the bank produced an output');
  assert(isequal(y.time, fromCommand.y.time));
end
