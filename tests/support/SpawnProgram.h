// Starting a real program from a test, its standard output going where the test reads it.
//
// Header only, so that tests of the kits use it without the rest of the test support.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdio>

#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// Starts `binary` with `args` and this process's environment, its standard output on the
// descriptor `out`; `closeInChild` (another end of the same pipe, say) is closed in the child.
// The process id, or -1 when it could not start.
inline pid_t spawn_program(const char* binary, const std::vector<std::string>& args, int out,
	int closeInChild = -1)
{
	std::vector<std::string> all = {binary};
	all.insert(all.end(), args.begin(), args.end());
	std::vector<char*> argv;
	for (std::string& arg : all)
		argv.push_back(arg.data());
	argv.push_back(nullptr);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, out, 1);
	if (closeInChild >= 0)
		posix_spawn_file_actions_addclose(&actions, closeInChild);
	pid_t pid = -1;
	if (posix_spawn(&pid, binary, &actions, nullptr, argv.data(), environ) != 0)
		pid = -1;
	posix_spawn_file_actions_destroy(&actions);
	return pid;
}

// Runs `command` through the shell and reads what it writes on its standard output. The exit
// status (-1 when it did not exit normally or could not start) and that output.
struct CommandResult {
	int status = -1;
	std::string out;
};

inline CommandResult run_command(const std::string& command)
{
	CommandResult result;
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return result;
	char buffer[512];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		result.out.append(buffer, got);
	const int status = pclose(pipe);
	result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return result;
}

}  // namespace testsupport
