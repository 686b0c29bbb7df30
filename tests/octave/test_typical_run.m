function test_typical_run(root)
  % The overview's typical run inside Octave: varsink publishes u and y into this
  % workspace (log format 1: a struct of Time and a cell of Value).
  sfsim(fullfile(root, 'examples', 'typical_run.json'), 'quiet', true);
  assert(exist('u', 'var') == 1 && exist('y', 'var') == 1, 'u and y are here');
  assert(isequal(u.Time, (0:16)'));
  assert(iscell(y.Value) && numel(y.Value) == 17);
  % The input tone is exp(j 2 pi 0.125 t).
  tone = cellfun(@(v) v, u.Value);
  assert(max(abs(tone - exp(2i * pi * 0.125 * (0:16)'))) < 1e-12);
  % The resonator at 0.125 cycles is not in the bank's set (0, 1/4, 1/2, 3/4), and
  % the bank with feedback has a finite response.
  out = cellfun(@(v) v, y.Value);
  assert(all(isfinite(out)) && any(abs(out) > 0.01));
end
