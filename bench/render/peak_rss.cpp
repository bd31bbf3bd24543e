// peak_rss PROGRAM ARG...: runs PROGRAM (its standard output on /dev/null) and prints
// "peak_kib=K wall_s=S status=N": its peak resident size, from exec to exit, and its wall time.
// A small process of its own, because a child's peak counts the memory of the process it was
// forked from until its exec, and a script's interpreter would dwarf what is measured.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: peak_rss PROGRAM [ARG...]\n");
		return 2;
	}
	timespec start;
	clock_gettime(CLOCK_MONOTONIC, &start);
	const pid_t child = fork();
	if (child < 0)
		return 2;
	if (child == 0) {
		const int null = open("/dev/null", O_WRONLY);
		if (null >= 0)
			dup2(null, STDOUT_FILENO);
		execvp(argv[1], argv + 1);
		_exit(127);
	}
	int status = 0;
	rusage usage{};
	if (wait4(child, &status, 0, &usage) != child)
		return 2;
	timespec end;
	clock_gettime(CLOCK_MONOTONIC, &end);
	const double wall = (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
	printf("peak_kib=%ld wall_s=%.6f status=%d\n", usage.ru_maxrss, wall,
		WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
	return 0;
}
