function test_timeout(root)
  % 'timeout', S stops a long run after the step in progress once S seconds have
  % passed: the blocks are terminated and sfsim:timeout is raised, naming the time.
  long = fullfile(root, 'tests', 'models', 'long_run.json');
  y = 'kept';
  started = tic();
  try
    out = sfsim(long, 'quiet', true, 'timeout', 0.3);
    error('test:noError', 'the run ended by itself');
  catch err
    assert(strcmp(err.identifier, 'sfsim:timeout'), [err.identifier, ': ', err.message]);
    assert(! isempty(regexp(err.message, 'stopped after 0.3 s \(''timeout''\) at t = [1-9]', 'once')), ...
           err.message);
  end
  assert(toc(started) < 30, 'stopped soon after the timeout');
  assert(strcmp(y, 'kept') && exist('out', 'var') == 0, 'the workspace was left alone');

  % Without outputs, what the sinks gathered is in the workspace, as after a block error.
  clear y;
  try
    sfsim(long, 'quiet', true, 'timeout', 0.3);
  catch err
    assert(strcmp(err.identifier, 'sfsim:timeout'), err.message);
  end
  assert(exist('y', 'var') == 1 && y.time(1) == 0, 'the terminated sink published its log');

  for bad = {0, -1, Inf, NaN, 'soon'}
    try
      sfsim(long, 'timeout', bad{1});
      error('test:noError', 'a bad timeout was taken');
    catch err
      assert(strcmp(err.identifier, 'sfsim:option'), err.message);
    end
  end
end
