// Start-up of the pool program on its generated data, as a user sees it:
// from the process's start to its first drawn frame of the main menu, and
// with --bots-play (which starts a match as soon as loading ends) to its
// first drawn frame of a match. Each iteration starts durnsey afresh (a new
// save folder, so the first-run settings are written too), reads its log
// line by line until the first playing update has been drawn
// ("first_regular_update_completed"), and stops it. Needs a display (run
// under xvfb-run). Wall time; the counter p50_ms is the median of the runs.
// Not a pair: this is the program itself. POOL_STARTUP_PROGRAM, when set,
// names another build of the program to start (a before/after comparison
// in the same minutes).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 10;
constexpr const char* kMarker = "first_regular_update_completed";

// Seconds from fork to the marker line, or a negative value when the
// program ended, or went 60 s, without it.
double secondsToFirstFrame(const std::vector<std::string>& arguments) {
  char folder[] = "/tmp/pool_startup_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) return -1.0;
  std::error_code ignored;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    std::filesystem::remove_all(folder, ignored);
    return -1.0;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  // A failed fork must not reach the kill below: kill(-1, ...) signals
  // every process this user may signal.
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::filesystem::remove_all(folder, ignored);
    return -1.0;
  }
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    // The program starts as a user starts it, at the ordinary policy, not
    // at the real-time priority the benchmark script may run this process
    // at: a child that kept its core busy at that priority would never let
    // this process, on the same core, stop it.
    sched_param ordinary{};
    sched_setscheduler(0, SCHED_OTHER, &ordinary);
    if (chdir(POOL_DATA_DIR) != 0) _exit(127);
    setenv("KWTV_SAVE_DIR", folder, 1);
    unsetenv("KWTV_SCRIPT");
    // The program's log goes through stdio: line by line, so each line
    // arrives when it is written.
    const char* program = std::getenv("POOL_STARTUP_PROGRAM");
    std::vector<const char*> argv = {"stdbuf", "-oL", program != nullptr && program[0] != 0 ? program : DURNSEY_PATH};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    execvp("stdbuf", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(pipeEnds[1]);
  // Lines are read as they come, each wait bounded by what is left of the
  // 60 s: a program that stops writing must not hold the benchmark.
  const auto deadline = start + std::chrono::seconds(60);
  double seconds = -1.0;
  std::string pending;
  char chunk[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{pipeEnds[0], POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    pending.append(chunk, static_cast<size_t>(got));
    if (pending.find(kMarker) != std::string::npos) {
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    // Only the last line's unfinished part can still become the marker.
    const size_t lineEnd = pending.rfind('\n');
    if (lineEnd != std::string::npos) pending.erase(0, lineEnd + 1);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(pipeEnds[0]);
  std::filesystem::remove_all(folder, ignored);
  return seconds;
}

void measure(benchmark::State& state, const std::vector<std::string>& arguments) {
  std::vector<double> times;
  for (auto _ : state) {
    const double seconds = secondsToFirstFrame(arguments);
    if (seconds < 0) {
      state.SkipWithError("durnsey drew no playing frame");
      return;
    }
    state.SetIterationTime(seconds);
    times.push_back(seconds);
  }
  std::sort(times.begin(), times.end());
  // The median of an even count: the mean of the middle two.
  const size_t n = times.size();
  state.counters["p50_ms"] = (n % 2 != 0 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2) * 1e3;
  state.counters["max_ms"] = times.back() * 1e3;
}

void BM_StartupToMenuFrame(benchmark::State& state) { measure(state, {}); }
BENCHMARK(BM_StartupToMenuFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);

void BM_StartupToMatchFrame(benchmark::State& state) { measure(state, {"--bots-play"}); }
BENCHMARK(BM_StartupToMatchFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);

}  // namespace

BENCHMARK_MAIN();
