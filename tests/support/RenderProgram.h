// Running the program's --render from a test: its standard error into a file, a progress pipe
// as descriptor 3, a limit on the size of files it writes.
//
// Header only, as SpawnProgram.h beside it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SpawnProgram.h"

namespace testsupport {

// The exit status and standard error of `binary ARGS` run through the shell.
struct RenderOutcome {
	int status;
	std::string errors;
};

inline RenderOutcome run_program_errors(const char* binary, const std::string& args)
{
	const CommandResult run = run_command(std::string(binary) + " " + args + " 2>&1 >/dev/null");
	return {run.status, run.out};
}

// Starts `binary` --render `args` with standard error into `log`, --progress-fd's descriptor
// `progress` (if any) as descriptor 3, and files limited to `fileLimit` bytes (if any, the
// signal of a write past it ignored, so that the write fails as on a full disk).
inline pid_t start_render(const char* binary, const std::vector<std::string>& args,
	const std::string& log, int progress = -1, rlim_t fileLimit = 0)
{
	std::vector<std::string> all = {binary, "--render"};
	all.insert(all.end(), args.begin(), args.end());
	std::vector<char*> argv;
	for (std::string& arg : all)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	// Only these descriptors reach the program: a copy of the pipe's read end would keep it open.
	const int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (errors < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(errors, 2) < 0)
		_exit(126);
	if (progress >= 0 && (progress == 3 ? fcntl(3, F_SETFD, 0) : dup2(progress, 3)) < 0)
		_exit(126);
	if (fileLimit > 0) {
		signal(SIGXFSZ, SIG_IGN);
		const rlimit limit = {fileLimit, fileLimit};
		setrlimit(RLIMIT_FSIZE, &limit);
	}
	execv(argv[0], argv.data());
	_exit(127);
}

}  // namespace testsupport
