/*
 * Shares one job pointer between the caller and a sleeping helper thread under one mutex: run
 * publishes it and does part 0, serve runs part 1 and clears the pointer, and run waits until it
 * is cleared.
 */
#include "platform/speech/whisper/WorkSplit.h"

namespace platform::speech::whisper {

// helper_ is declared last, so the mutex and condition variables exist before serve starts.
WorkSplit::WorkSplit() : helper_([this] { serve(); }) {}

WorkSplit::~WorkSplit() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  helper_.join();
}

void WorkSplit::run(const std::function<void(int)>& job) {
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
  }
  wake_.notify_one();
  job(0);
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return job_ == nullptr; });
}

void WorkSplit::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return job_ != nullptr || stopping_; });
    if (stopping_) return;
    const auto* job = job_;
    lock.unlock();
    (*job)(1);
    lock.lock();
    job_ = nullptr;
    finished_.notify_one();
  }
}

}  // namespace platform::speech::whisper
