#include "common/job.h"

#include <mpi.h>

#include <exception>
#include <iostream>

namespace tq {

int run_job(int argc, char** argv, Program program, void (*body)(RunContext& ctx)) {
  MPI_Init(&argc, &argv);
  RunContext ctx;
  ctx.profile = &program_profile(program);
  MPI_Comm_rank(MPI_COMM_WORLD, &ctx.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ctx.nprocs);
  ctx.nwind = ctx.nprocs;
  ctx.attach(Channel::console, &std::cout);
  int status = 0;
  bool abort_job = false;
  try {
    body(ctx);
  } catch (const RunStop& stop) {
    status = stop.status == 0 ? 1 : stop.status;
    abort_job = !stop.every_rank;
  } catch (const std::exception& e) {
    std::cout << " FATAL: " << e.what() << std::endl;
    status = 1;
    abort_job = true;
  }
  // The files belong to the body and were flushed and closed when it ended.
  std::cout.flush();
  if (abort_job) MPI_Abort(MPI_COMM_WORLD, status);
  MPI_Finalize();
  return status;
}

void open_output(const RunContext& ctx, std::ofstream& file, const std::string& name) {
  file.open(name, std::ios::out | std::ios::trunc);
  if (!file)
    stop_this_rank(ctx, {Channel::console},
                   {{"FATAL: cannot create the file \"" + name + "\" in the working directory"}});
}

}  // namespace tq
