function test_plugin_dirs(workdir, test_plugin)
  % Plug-ins are code: a plugins/ folder in the current directory, beside a model
  % received from someone else, is never searched. Only the folder beside sfsim.mex and
  % the folders named with 'plugins' are.
  dir = tempname(workdir);
  mkdir(fullfile(dir, 'plugins'));
  % Working plug-ins (a test plug-in that stops the run, renamed): one of a name that
  % exists beside sfsim.mex, one of a name that does not.
  copyfile(test_plugin, fullfile(dir, 'plugins', 'boxer.so'));
  copyfile(test_plugin, fullfile(dir, 'plugins', 'e2e_elsewhere.so'));
  here = pwd();
  cd(dir);
  restore = onCleanup(@() cd(here));

  model.simulation = struct('stop', 1, 'step', 1);
  model.blocks = {struct('name', 'c', 'block', 'Constant', 'value', 3), ...
                  struct('name', 'box', 'sfunction', 'boxer', 'parameters', {{1, 1, 1}})};
  model.lines = {struct('from', 'c', 'to', 'box')};
  [~, info] = sfsim(model, 'quiet', true);   % the boxer beside sfsim.mex ran
  assert(info.steps == 2);

  elsewhere = model;
  elsewhere.blocks{2} = struct('name', 'box', 'sfunction', 'e2e_elsewhere', 'parameters', {{0}});
  try
    sfsim(elsewhere, 'quiet', true);
    error('test:noError', 'a plug-in of the current directory ran');
  catch err
    assert(strcmp(err.identifier, 'sfsim:model'), err.message);
    assert(! isempty(strfind(err.message, 'no plug-in e2e_elsewhere.so in /')), err.message);
    assert(isempty(strfind(err.message, dir)), err.message);
  end

  % Named, the same folder is searched: the copy is a plug-in that would have run.
  try
    sfsim(elsewhere, 'quiet', true, 'plugins', fullfile(dir, 'plugins'));
    error('test:noError', 'the named plug-in did not stop the run');
  catch err
    assert(strcmp(err.identifier, 'sfsim:block'), err.message);
    assert(! isempty(strfind(err.message, 'failing as told')), err.message);
  end
  clear restore;
  confirm_recursive_rmdir(false, 'local');
  rmdir(dir, 's');
end
