function test_struct_arrays()
  % Struct arrays of blocks and lines run as the cell arrays do; a field another
  % element needs is [] where it does not belong.
  blocks = struct('name', {'c', 'box', 'log'}, ...
                  'block', {'Constant', [], 'ToWorkspace'}, ...
                  'value', {[1 2], [], []}, ...
                  'sfunction', {[], 'boxer', []}, ...
                  'parameters', {[], {2, 1, 1}, []}, ...
                  'variable', {[], [], 'y'});
  lines = struct('from', {'c', 'box'}, 'to', {'box', 'un'});
  blocks(4) = struct('name', 'un', 'block', [], 'value', [], 'sfunction', 'unboxer', ...
                     'parameters', {{2, 1, 0}}, 'variable', []);
  lines(3) = struct('from', 'un', 'to', 'log');
  model = struct('simulation', struct('stop', 2, 'step', 1));
  model.blocks = blocks;
  model.lines = lines;
  fromArrays = sfsim(model, 'quiet', true);

  model.blocks = num2cell(blocks);
  model.lines = num2cell(lines);
  for k = 1:numel(model.blocks)   % the cell form leaves the empty fields out
    b = model.blocks{k};
    names = fieldnames(b);
    model.blocks{k} = rmfield(b, names(cellfun(@(f) isempty(b.(f)) && isnumeric(b.(f)), names)));
  end
  fromCells = sfsim(model, 'quiet', true);
  assert(isequal(fromArrays.y.signals.values, repmat([1 2], 3, 1)));
  assert(isequal(fromArrays, fromCells));

  % A fault inside a struct array names the element.
  model.blocks = blocks;
  model.blocks(2).parameters = {2, 1};
  try
    sfsim(model, 'quiet', true);
    error('test:noError', 'two parameters for boxer ran');
  catch err
    assert(strcmp(err.identifier, 'sfsim:model'), err.identifier);
    assert(! isempty(strfind(err.message, 'blocks(2)')), err.message);
  end
end
