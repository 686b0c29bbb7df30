// The progress bar of a run on standard error, redrawn in place.
#pragma once

namespace sfsim::cli {

class ProgressBar {
 public:
  // Draws nothing unless enabled (the front end enables it for a terminal).
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(double fraction);
  // Erases the bar, so what follows starts on a clean line.
  void finish();

 private:
  bool enabled_;
  bool drawn_ = false;
};

}  // namespace sfsim::cli
