function test_errors()
  % A block error is an Octave error with the block's text, raised after the blocks
  % were terminated, so what was gathered until then is in the workspace.
  model.simulation = struct('stop', 5, 'step', 1);
  model.blocks = {struct('name', 'c', 'block', 'Constant', 'value', 3), ...
                  struct('name', 'kept', 'block', 'ToWorkspace', 'variable', 'kept'), ...
                  struct('name', 'log', 'sfunction', 'varsink', 'parameters', {{42, 1, 0, 5, 1, 1}})};
  model.lines = {struct('from', 'c', 'to', 'kept'), struct('from', 'c', 'to', 'log')};
  caught = false;
  try
    sfsim(model, 'quiet', true);
  catch err
    caught = true;
    assert(! isempty(strfind(err.message, "block 'log' (varsink): parameter 1 (variable name) = 42: Invalid variable name")), ...
           err.message);
  end
  assert(caught, 'the bad variable name stopped the run');
  assert(exist('kept', 'var') == 1, 'the ToWorkspace variable was put before the error');
  assert(kept.signals.values(1) == 3);

  % A bad dialog parameter, found while compiling.
  model.blocks{3} = struct('name', 'box', 'sfunction', 'boxer', 'parameters', {{0, 1, 1}});
  model.lines = {struct('from', 'c', 'to', 'box')};
  try
    sfsim(model, 'quiet', true);
    error('test:noError', 'boxer with width 0 ran');
  catch err
    assert(! isempty(strfind(err.message, "block 'box' (boxer): parameter 1 (input width W) = 0: Input width must be 1 at least!")), ...
           err.message);
  end

  % A bad model: the place is named.
  model.blocks{3} = struct('name', 'c', 'block', 'Constant', 'value', 1);
  try
    sfsim(model, 'quiet', true);
    error('test:noError', 'a duplicate name was accepted');
  catch err
    assert(! isempty(strfind(err.message, "'c'")), err.message);
  end
end
