// One background job on a thread of its own, polled through its done flag
// (the soccer and pool programs load their scenes with it).
// What the job wrote is published by the flag: the job's thread sets it
// after the work with a full barrier, and a poller that reads it true may
// read everything the job wrote. Destroying the task joins the thread, so a
// task destroyed while its job runs waits for the job to finish.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <thread>

class AsyncTask {
 public:
  AsyncTask() = default;
  AsyncTask(const AsyncTask&) = delete;
  AsyncTask& operator=(const AsyncTask&) = delete;
  ~AsyncTask() { join(); }

  // Starts the job; a task runs one job in its life (a second call is
  // refused and answers false).
  bool run(std::function<void()> job) {
    if (m_thread.joinable() || running.load()) return false;
    running.store(true, std::memory_order_seq_cst);
    m_thread = std::thread([this, job = std::move(job)] {
      // A job that throws still ends the task: the failure is kept for the
      // poller, never lets the thread end the process.
      try {
        job();
      } catch (const std::exception& e) {
        m_failure = e.what()[0] != '\0' ? e.what() : "unknown failure";
      } catch (...) {
        m_failure = "unknown failure";
      }
      std::atomic_thread_fence(std::memory_order_seq_cst);
      done.store(true, std::memory_order_seq_cst);
      running.store(false, std::memory_order_seq_cst);
    });
    return true;
  }

  bool isDone() const {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool value = done.load(std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return value;
  }

  // Empty unless the job threw; read only after isDone() answered true.
  const std::string& failure() const { return m_failure; }

  void join() {
    if (m_thread.joinable()) m_thread.join();
  }

  std::atomic<bool> running{false};
  std::atomic<bool> done{false};

 private:
  std::string m_failure;
  std::thread m_thread;
};
