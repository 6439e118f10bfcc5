/*
 * Runs a callable on a short-lived pthread with a stack of kLargeStackBytes and blocks until it
 * has finished. Because of that wait the job can live on the caller's stack, and an exception from
 * the work is rethrown in the caller.
 */
#include "platform/large_stack.h"

#include <pthread.h>

#include <exception>
#include <stdexcept>

namespace kestro::platform {
namespace {

struct Job {
  const std::function<void()>* work;
  std::exception_ptr error;
};

void* runJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    (*job->work)();
  } catch (...) {
    // An exception that left a pthread start routine would end the process.
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void runOnLargeStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw std::runtime_error("unable to create thread with 8MiB stack");
  Job job{&work, nullptr};
  pthread_t thread;
  const bool ok = pthread_attr_setstacksize(&attr, kLargeStackBytes) == 0 &&
                  pthread_create(&thread, &attr, runJob, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) throw std::runtime_error("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace kestro::platform
