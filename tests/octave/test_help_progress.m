function test_help_progress(root)
  % help sfsim documents the call, the options, the struct model and the error
  % identifiers; progress goes through Octave's output once a run takes long enough.
  text = evalc('help sfsim');
  for word = {'[OUT, INFO] = sfsim', "'stop'", "'set'", "'plugins'", "'quiet'", ...
              "'progress'", 'model.blocks', 'struct arrays', 'sfsim:option', 'sfsim:model', ...
              'sfsim:block'}
    assert(! isempty(strfind(text, word{1})), ['help lacks ' word{1}]);
  end

  file = fullfile(root, 'examples', 'typical_run.json');
  shown = evalc('out = sfsim(file, ''progress'', 0);');
  assert(! isempty(regexp(shown, 'sfsim: +[0-9]+% of 17 steps, [0-9]+:[0-9][0-9] elapsed', 'once')), shown);
  assert(isempty(evalc('out = sfsim(file, ''progress'', 0, ''quiet'', true);')));
  assert(isempty(strfind(evalc('out = sfsim(file);'), '% of')), 'a short run shows none');
end
