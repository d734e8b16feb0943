#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::speech::whisper {

// Runs a job in two parts at once: part 0 on the calling thread, part 1 on a
// helper thread that sleeps between jobs. For the decoder's per-token
// products, too small for a thread started per product to pay off.
class WorkSplit {
 public:
  WorkSplit();
  ~WorkSplit();
  WorkSplit(const WorkSplit&) = delete;
  WorkSplit& operator=(const WorkSplit&) = delete;

  // Calls job(0) and job(1), the second on the helper; returns when both are done.
  void run(const std::function<void(int part)>& job);

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(int)>* job_ = nullptr;
  bool stopping_ = false;
  std::thread helper_;
};

}  // namespace platform::speech::whisper
