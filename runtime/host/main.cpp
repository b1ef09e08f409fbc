// quendary: the TV host of the game runtime. Starts the platform, installs
// the crash handlers, runs the runtime and the game on the application
// thread, and ends with status 0 (a game's exit code is not the process's).
// Only a host-services table with an empty entry, a fault of the build,
// ends it before anything starts, with a message and status 1.
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/host/host_services.h"
#include "runtime/host/loader.h"
#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/thread_core.h"
#include "runtime/platform/tv_platform.h"

namespace {

struct ApplicationThread {
  int32_t result;  // the run loop's result; 1 until a game part ran
  int returned;    // 0 after the game part, 1 after a failed start
};

void* applicationThreadBody(void* argument) {
  auto* thread = static_cast<ApplicationThread*>(argument);
  thread->returned = k7r::runApplicationThread(&thread->result);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (k7r::startHostServices(k7r::quendaryServices(), stderr) != 0) return EXIT_FAILURE;
  k7r::initPlatform(argc, argv);
  k7r::installCrashHandlers();
  k7r::prepareLoader();
  k7r::platformBeforeAppThread();
  k7r::recordMainThread();

  ApplicationThread application{1, 1};
  pthread_t thread;
  const int created = pthread_create(&thread, nullptr, applicationThreadBody, &application);
  k7r::platformOnAppThreadStarted(created);
  if (created == 0) {
    pthread_join(thread, nullptr);
    if (application.returned == 0) k7r::shutDownLoader();
  }
  k7r::removeCrashHandlers();
  k7r::finalizePlatform();
  return EXIT_SUCCESS;
}
