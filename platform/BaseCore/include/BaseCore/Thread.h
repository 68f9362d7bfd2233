// Worker threads of the core library.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "BaseCore/ProtoValue.h"
#include "winport/Sync.h"

// A thread that runs ThreadProc once. Start and Stop from the owning thread only.
class CSimpleThread {
 public:
  CSimpleThread() = default;
  virtual ~CSimpleThread();
  CSimpleThread(const CSimpleThread&) = delete;
  CSimpleThread& operator=(const CSimpleThread&) = delete;

  // False when already running or when the thread could not be made.
  bool Start();
  // Asks ThreadProc to end (StopRequested turns true, WakeUp is called) and joins it.
  void Stop();
  bool IsRunning() const { return running_.load(); }

 protected:
  virtual void ThreadProc() = 0;
  // Called by Stop so that a sleeping ThreadProc notices the request.
  virtual void WakeUp() {}
  bool StopRequested() const { return stop_.load(); }
  // Derived destructors must call Stop() themselves: the thread may not run while they tear down.

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
};

// A thread with a queue of messages, handled one by one in the order they were posted.
class CMsgProcessor : public CSimpleThread {
 public:
  struct Msg {
    unsigned int message;
    uintptr_t wparam;
    intptr_t lparam;
    CRefPtr<ProtoValueCount> data;
  };

  CMsgProcessor() = default;
  ~CMsgProcessor() override;

  // Any thread. Queues the message for the processor's thread; false when the processor does not
  // run, is stopping, or holds |max_queued| messages already.
  bool PostMsg(unsigned int message, uintptr_t wparam, intptr_t lparam, CRefPtr<ProtoValueCount> data);
  // Stops after every message queued so far has been handled; joins the thread.
  void Drain();
  size_t Pending() const;
  void SetMaxQueued(size_t n) { max_queued_ = n; }

 protected:
  // Called on the processor's thread with every message waiting at that moment, in order. The
  // default calls OnMsg for each; a derived class may handle a batch as a whole (one transaction).
  virtual void OnMsgBatch(std::vector<Msg>& batch);
  virtual void OnMsg(const Msg& msg) { (void)msg; }
  // On the processor's thread, from OnMsgBatch: sleeps until a message is posted, a stop is asked
  // for or |timeout| has passed; true when messages wait.
  bool WaitForMessages(std::chrono::microseconds timeout);
  // Called on the processor's thread when it starts and before it ends.
  virtual void OnThreadStart() {}
  virtual void OnThreadEnd() {}

 private:
  void ThreadProc() override;
  void WakeUp() override;

  mutable winport::Mutex mu_;
  winport::ConditionVariable cv_;
  // Swapped whole with the batch being handled, so that taking the waiting messages holds the
  // lock only for a moment and the two vectors keep their room.
  std::vector<Msg> queue_ QX_GUARDED_BY(mu_);
  std::atomic<size_t> queued_{0};  // queue_.size(), readable without the lock
  bool accepting_ QX_GUARDED_BY(mu_) = true;
  bool draining_ QX_GUARDED_BY(mu_) = false;
  size_t max_queued_ = 1u << 20;
};
