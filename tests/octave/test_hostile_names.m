function test_hostile_names(workdir)
  % Names read from a model are data. A logged variable name that is not an
  % identifier is refused as a model fault before the caller's workspace is touched,
  % with or without an output; a block name of any text is logged as it is. No name
  % ever runs as code.
  dir = tempname(workdir);
  mkdir(dir);
  pwned = fullfile(dir, 'pwned');
  hostile = {
    sprintf("x'); system('touch %s'); ('", pwned)
    sprintf('x"); system("touch %s"); ("', pwned)
    sprintf('system(''touch %s'')', pwned)
    sprintf('`touch %s`', pwned)
    sprintf('$(touch %s)', pwned)
    ['x\', "\n", 'y']
    'a;b'
    ['x', char(0), 'y']
    [char(27), ']0;title', char(7), char(27), '[2J']
    repmat('x', 1, 10240)
  };
  c = struct('name', 'c', 'block', 'Constant', 'value', 3);
  model.simulation = struct('stop', 3, 'step', 1);
  model.lines = {struct('from', 'c', 'to', 'log')};
  for k = 1:numel(hostile)
    sinks = {struct('name', 'log', 'sfunction', 'varsink', ...
                    'parameters', {{hostile{k}, 1, 0, 3, 1, 1}}), ...
             struct('name', 'log', 'block', 'ToWorkspace', 'variable', hostile{k})};
    for s = 1:numel(sinks)
      model.blocks = {c, sinks{s}};
      for outputs = 0:1
        [left, out, id, message] = run_alone(model, outputs);
        where = sprintf('name %d, sink %d, %d outputs: %s', k, s, outputs, message);
        assert(strcmp(id, 'sfsim:model'), where);
        assert(! isempty(regexp(message, 'not a valid variable name|Invalid variable name|NUL character', ...
                                'once')), where);
        assert(! any(ismember(message, char([0, 7, 13, 27]))), 'name %d: a control character in the message', k);
        assert(isempty(left), [where, ': the caller workspace got ', strjoin(left, ', ')]);
        assert(isempty(out), [where, ': something was returned']);
        assert(! exist(pwned, 'file'), [where, ': a name ran as code']);
      end
    end
  end

  % A block name is only a label: logged as it is, byte for byte. (A block name cannot
  % hold control characters or ':'; the loader refuses those.)
  for k = 1:numel(hostile)
    name = hostile{k};
    if any(name < 32) || any(name == ':')
      continue;
    end
    model.blocks = {c, struct('name', name, 'block', 'ToWorkspace', 'variable', 'y')};
    model.lines = {struct('from', 'c', 'to', name)};
    out = sfsim(model, 'quiet', true);
    assert(strcmp(out.y.blockName, name), 'block name %d logged as it is', k);
    assert(! exist(pwned, 'file'), 'block name %d ran as code', k);
  end
  confirm_recursive_rmdir(false, 'local');
  rmdir(dir, 's');
end

% Calls sfsim in a workspace of its own; `left` are the variables the call left in it.
function [left, out, id, message] = run_alone(model, outputs)
  out = [];
  id = '';
  message = '';
  try
    if outputs
      out = sfsim(model, 'quiet', true);
    else
      sfsim(model, 'quiet', true);
    end
  catch failure
    id = failure.identifier;
    message = failure.message;
  end
  left = setdiff(who(), {'model', 'outputs', 'out', 'id', 'message', 'failure'});
end
