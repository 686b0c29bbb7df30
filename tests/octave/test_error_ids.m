function test_error_ids()
  % Errors carry identifiers that try/catch can tell apart, and a model struct's
  % faults name the field path, not a line of text the user never wrote.
  base.simulation = struct('stop', 3, 'step', 1);
  base.blocks = {struct('name', 'c', 'block', 'Constant', 'value', 3), ...
                 struct('name', 'box', 'sfunction', 'boxer', 'parameters', {{1, 1, 1}}), ...
                 struct('name', 'log', 'block', 'ToWorkspace', 'variable', 'y')};
  base.lines = {struct('from', 'c', 'to', 'box'), struct('from', 'box', 'to', 'log')};

  bad_key = base;
  bad_key.blocks{3}.colour = 'red';
  bad_value = base;
  bad_value.blocks{1}.value = struct('a', 1);
  bad_port = base;
  bad_port.lines{2}.from = 'box:7';
  failing = base;   % varsink refuses a variable name that is not text at its first record
  failing.blocks{3} = struct('name', 'log', 'sfunction', 'varsink', 'parameters', {{42, 1, 0, 3, 1, 1}});
  fn = base;
  fn.blocks{1}.value = @sin;
  zero_width = base;   % refused while compiling, as the command line does (exit 2)
  zero_width.blocks{2}.parameters{1} = 0;
  twice = base;
  twice.blocks{3}.name = 'c';
  two_lines = base;
  two_lines.lines{3} = struct('from', 'c', 'to', 'box');
  cases = {
    % call arguments, identifier, part of the message
    {{base, 'colour', 1}, 'sfsim:option', "unknown option 'colour'"}
    {{base, 'stop', 'soon'}, 'sfsim:option', "'stop' must be a real scalar"}
    {{base, 'set', {'box=1'}}, 'sfsim:option', "'set'"}
    {{bad_key}, 'sfsim:model', 'model struct, blocks{3}.colour'}
    {{bad_value}, 'sfsim:model', 'model struct, blocks{1}.value'}
    {{bad_port}, 'sfsim:model', 'model struct, lines{2}'}
    {{fn}, 'sfsim:model', 'blocks{1}.value'}
    {{failing}, 'sfsim:block', "block 'log' (varsink): parameter 1 (variable name) = 42: Invalid variable name"}
    {{zero_width}, 'sfsim:model', "model struct, blocks{2}: block 'box' (boxer): parameter 1 (input width W) = 0: Input width must be 1 at least!"}
    {{twice}, 'sfsim:model', 'first used at blocks{1}'}
    {{two_lines}, 'sfsim:model', 'already has a line (at lines{1})'}
    {{'no_such_model.json'}, 'sfsim:model', 'no_such_model.json'}
  };
  for k = 1:numel(cases)
    [args, id, text] = cases{k}{:};
    try
      sfsim(args{:}, 'quiet', true);
      error('test:noError', 'case %d ran', k);
    catch err
      assert(strcmp(err.identifier, id), sprintf('case %d: %s (%s)', k, err.identifier, err.message));
      assert(! isempty(strfind(err.message, text)), sprintf('case %d: %s', k, err.message));
      assert(isempty(regexp(err.message, 'model struct:[0-9]|at line [0-9]', 'once')), err.message);
    end
  end
end
