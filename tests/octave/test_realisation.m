function test_realisation()
  % polecast feeding Ringset with feedback realises num/den: its impulse response is
  % Octave's filter(num, den, impulse), with Octave's own roots inside polecast.
  rand('seed', 11);
  randn('seed', 11);
  samples = 200;
  first = 3;  % polecast converts at step 0, Ringset takes the parameters at step 1
  for order = 1:8
    [num, den] = random_stable(order);
    reference = filter(num, den, [1, zeros(1, samples - 1)]);
    for placement = [1 3]
      y = run_bank(num, den, placement, first, samples);
      err = max(abs(y(first + 1:end) - reference)) / max(abs(reference));
      assert(err < 1e-9, sprintf('order %d placement %d: relative error %g', ...
                                 order, placement, err));
    end
  end
end

function [num, den] = random_stable(order)
  poles = [];
  while numel(poles) < order
    if order - numel(poles) >= 2 && rand() < 0.5
      p = 0.95 * rand() * exp(1i * pi * rand());
      poles = [poles, p, conj(p)];
    else
      poles = [poles, 1.9 * rand() - 0.95];
    end
  end
  den = real(poly(poles));
  num = randn(1, order + 1);
  num(1) = num(1) + sign(num(1));  % b0 well away from 0
end

function y = run_bank(num, den, placement, first, samples)
  u = zeros(1, first + samples);
  u(first + 1) = 1;
  blocks = {
    struct('name', 'tf', 'block', 'TypedConstant', 'type', 'TransferFn', ...
           'fields', struct('num', num, 'den', den)), ...
    struct('name', 'fire', 'block', 'Constant', 'value', 1), ...
    struct('name', 'pc', 'sfunction', 'polecast', 'parameters', {{placement, 1}}), ...
    struct('name', 'impulse', 'block', 'Sequence', ...
           'values', struct('re', u, 'im', zeros(size(u)))), ...
    struct('name', 'no_states', 'block', 'TypedConstant', 'type', 'CpxVector', 'value', 0), ...
    struct('name', 'hold', 'block', 'Constant', 'value', 0), ...
    struct('name', 'bank', 'sfunction', 'Ringset', 'parameters', {{1, 1, 3, 1}}), ...
    struct('name', 'log', 'block', 'ToWorkspace', 'variable', 'h')};
  lines = {struct('from', 'tf', 'to', 'pc:0'), struct('from', 'pc', 'to', 'bank:1'), ...
           struct('from', 'impulse', 'to', 'bank:0'), struct('from', 'fire', 'to', 'bank:2'), ...
           struct('from', 'no_states', 'to', 'bank:3'), struct('from', 'hold', 'to', 'bank:4'), ...
           struct('from', 'bank:1', 'to', 'log')};
  if placement == 1
    lines{end + 1} = struct('from', 'fire', 'to', 'pc:1');
  else
    % Any reference of n elements selects one of the two candidate sets; both realise
    % the transfer function.
    n = numel(den) - 1;
    blocks{end + 1} = struct('name', 'ref', 'block', 'TypedConstant', 'type', 'CpxVector', ...
                             'value', struct('re', cos(2 * pi * (0:n - 1) / n), ...
                                             'im', sin(2 * pi * (0:n - 1) / n)));
    lines{end + 1} = struct('from', 'ref', 'to', 'pc:1');
    lines{end + 1} = struct('from', 'fire', 'to', 'pc:2');
  end
  model = struct('simulation', struct('start', 0, 'stop', first + samples - 1, 'step', 1));
  model.blocks = blocks;
  model.lines = lines;
  sfsim(model, 'quiet', true);
  y = real(h.signals.values(:)).';
end
