#include "common/job.h"

#include <mpi.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "common/job_lock.h"

namespace tq {

int run_job(int argc, char** argv, Program program, void (*body)(RunContext& ctx, const CommandLine& options)) {
  // Only this thread calls the message-passing layer; the walkers' threads do not.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  RunContext ctx;
  ctx.profile = &program_profile(program);
  MPI_Comm_rank(MPI_COMM_WORLD, &ctx.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ctx.nprocs);
  std::mutex output_lock;
  ctx.output_lock = &output_lock;
  ctx.attach(Channel::console, &std::cout);

  // Every rank reads the same command line and comes to the same outcome.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  CommandLineOutcome cl = parse_command_line(ctx.program(), args, std::getenv("OMP_NUM_THREADS"));
  if (cl.kind == CommandLineOutcome::run && cl.options.windows > 0 &&
      static_cast<long long>(ctx.nprocs) >
          static_cast<long long>(cl.options.windows) * static_cast<long long>(cl.options.replicas)) {
    cl.kind = CommandLineOutcome::exit_failure;
    const std::string ranks = " ranks of the job; start at most as many ranks as windows";
    const long long units = static_cast<long long>(cl.options.windows) * cl.options.replicas;
    cl.text = std::string(ctx.program().name) + ": --windows " + std::to_string(cl.options.windows) +
              (cl.options.replicas > 1
                   ? " with --replicas " + std::to_string(cl.options.replicas) + " gives " + std::to_string(units) +
                         " windows to walk, fewer than the " + std::to_string(ctx.nprocs) + ranks +
                         " times replicas (" + std::to_string(units) + ")\n"
                   : " gives fewer windows than the " + std::to_string(ctx.nprocs) + ranks + "\n");
  }
  if (cl.kind != CommandLineOutcome::run) {
    if (ctx.rank == 0) std::cout << cl.text << std::flush;
    MPI_Finalize();
    return cl.kind == CommandLineOutcome::exit_success ? 0 : 2;
  }
  ctx.nwind = cl.options.windows > 0 ? cl.options.windows : ctx.nprocs;
  ctx.threads = cl.options.threads;
  ctx.replicas = cl.options.replicas;

  // One job per directory: rank 0 takes the directory's lock before any rank creates a file, and
  // holds it until the job's files are complete. A refusal stops every rank at once. A check of
  // the input creates no file, the lock's neither.
  JobLock lock;
  if (!cl.options.check) {
    int refused = 0;
    if (ctx.rank == 0) {
      const std::string problem = lock.acquire(".", std::string(ctx.program().name));
      if (!problem.empty()) {
        std::cout << " FATAL: " << problem << std::endl;
        refused = 1;
      } else if (!lock.warning().empty()) {
        std::cout << " WARNING: " << lock.warning() << std::endl;
      }
    }
    MPI_Bcast(&refused, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (refused != 0) {
      MPI_Finalize();
      return 1;
    }
  }

  int status = 0;
  bool abort_job = false;
  try {
    body(ctx, cl.options);
  } catch (const RunStop& stop) {
    status = stop.status == 0 ? 1 : stop.status;
    abort_job = !stop.every_rank && !ctx.alone;
  } catch (const std::exception& e) {
    std::cout << " FATAL: " << e.what() << std::endl;
    status = 1;
    abort_job = !ctx.alone;
  }
  // The files belong to the body and were flushed and closed when it ended; the lock is released
  // after them. An aborted job leaves the lock file behind, without a lock on it: the next job
  // takes it over.
  std::cout.flush();
  if (abort_job) MPI_Abort(MPI_COMM_WORLD, status);
  // The pictures drawn after the job are files of the job too: the lock stays until they are.
  // Otherwise it goes before the ranks part: once one rank has ended with a failure the launcher
  // ends the others, which may not have got further.
  const bool work_after = status == 0 && static_cast<bool>(ctx.after_job);
  if (!work_after) lock.release();
  MPI_Finalize();
  if (work_after) {
    try {
      status = ctx.after_job();
    } catch (const std::exception& e) {
      std::cout << " FATAL: " << e.what() << std::endl;
      status = 1;
    }
  }
  lock.release();
  return status;
}

bool wait_for_every_rank(const std::atomic<bool>* interrupt, double grace) {
  MPI_Request request;
  MPI_Ibarrier(MPI_COMM_WORLD, &request);
  auto pause = std::chrono::microseconds(50);
  std::chrono::steady_clock::time_point deadline{};
  bool counting = false;
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) return true;
    if (interrupt != nullptr && interrupt->load()) {
      const auto now = std::chrono::steady_clock::now();
      if (!counting) {
        counting = true;
        deadline =
            now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(grace));
      } else if (now >= deadline) {
        return false;
      }
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

bool any_rank(bool flag) {
  int mine = flag ? 1 : 0, any = 0;
  MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return any != 0;
}

}  // namespace tq
