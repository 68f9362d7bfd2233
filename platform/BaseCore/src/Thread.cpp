#include "BaseCore/Thread.h"
#include "winport/Sync.h"

CSimpleThread::~CSimpleThread() { Stop(); }

bool CSimpleThread::Start() {
  if (running_.load()) return false;
  if (thread_.joinable()) thread_.join();
  stop_.store(false);
  running_.store(true);
  try {
    thread_ = std::thread([this] {
      ThreadProc();
      running_.store(false);
    });
  } catch (...) {
    running_.store(false);
    return false;
  }
  return true;
}

void CSimpleThread::Stop() {
  stop_.store(true);
  if (thread_.joinable()) {
    // Called from ThreadProc itself: the thread cannot join itself; it ends when ThreadProc
    // returns and the next Stop from outside joins it.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    WakeUp();
    thread_.join();
  }
  running_.store(false);
}

CMsgProcessor::~CMsgProcessor() { Stop(); }

bool CMsgProcessor::PostMsg(unsigned int message, uintptr_t wparam, intptr_t lparam, CRefPtr<ProtoValueCount> data) {
  {
    winport::MutexLock lock(mu_);
    if (!IsRunning() || !accepting_ || StopRequested() || queue_.size() >= max_queued_) return false;
    queue_.push_back(Msg{message, wparam, lparam, std::move(data)});
    queued_.store(queue_.size(), std::memory_order_relaxed);
  }
  cv_.notify_one();
  return true;
}

void CMsgProcessor::Drain() {
  {
    winport::MutexLock lock(mu_);
    draining_ = true;
    accepting_ = false;
  }
  cv_.notify_one();
  Stop();
  winport::MutexLock lock(mu_);
  draining_ = false;
  accepting_ = true;
}

size_t CMsgProcessor::Pending() const { return queued_.load(std::memory_order_relaxed); }

void CMsgProcessor::OnMsgBatch(std::vector<Msg>& batch) {
  for (const Msg& m : batch) OnMsg(m);
}

bool CMsgProcessor::WaitForMessages(std::chrono::microseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  winport::MutexLock lock(mu_);
  while (queue_.empty() && !StopRequested() && !draining_) {
    if (cv_.wait_until(lock, until) == std::cv_status::timeout) break;
  }
  return !queue_.empty();
}

void CMsgProcessor::WakeUp() {
  winport::MutexLock lock(mu_);
  cv_.notify_all();
}

void CMsgProcessor::ThreadProc() {
  OnThreadStart();
  std::vector<Msg> batch;
  while (true) {
    {
      winport::MutexLock lock(mu_);
      while (queue_.empty() && !StopRequested() && !draining_) cv_.wait(lock);
      if (queue_.empty() && (StopRequested() || draining_)) break;
      // A plain Stop leaves what is still queued; Drain handles it all first.
      if (StopRequested() && !draining_) break;
      batch.swap(queue_);  // |batch| is empty here: the queue keeps its room
      queued_.store(0, std::memory_order_relaxed);
    }
    OnMsgBatch(batch);
    batch.clear();
    // After a large burst the room goes back, rather than staying with the idle processor.
    if (batch.capacity() > 4096) std::vector<Msg>().swap(batch);
  }
  OnThreadEnd();
}
