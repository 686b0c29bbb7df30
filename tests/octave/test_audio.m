function test_audio(root, sfsim_command, workdir)
  % A WAV file written by ToAudio reads back in Octave (audioread) as the signal the run
  % logged, sample for sample, at 16-bit resolution: round(x * 2^15) / 2^15.
  model = fullfile(root, 'tests', 'models', 'builtins', 'audio_out.json');
  wav = fullfile(workdir, 'audio_out.wav');
  matfile = fullfile(workdir, 'audio_out.mat');
  [status, out] = system(sprintf('"%s" run "%s" --set "speaker.file=%s" -o "%s" --quiet', ...
                                 sfsim_command, model, wav, matfile));
  assert(status == 0, out);
  logged = load(matfile);
  x = logged.y.signals.values;
  [read, rate] = audioread(wav);
  assert(rate == 2000);
  assert(isequal(size(read), size(x)), 'one frame per hit, one channel per element');
  expected = min(round(x * 32768), 32767) / 32768;
  assert(isequal(read, expected), 'audioread gives back the samples written');
  assert(any(abs(read(:)) > 0.4), 'the tone is in the file');
end
