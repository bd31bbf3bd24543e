// Klapo in a Link session with other programs: two real Klapo processes (headless display,
// null audio) and a Link peer of the test's own, all inside a private network namespace with
// only loopback, so that no Link traffic ever leaves this machine. Needs root (unshare); skips
// without it.
#include <gtest/gtest.h>

#include <ableton/Link.hpp>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <OS.h>

extern char** environ;

namespace {

constexpr bigtime_t kWaitLimit = 20000000;

// The calling process (a forked child) gets a network namespace of its own with loopback up
// and multicast routed through it; false with the reason when that cannot be done.
bool enter_private_network(std::string* why)
{
	if (geteuid() != 0) {
		*why = "needs root for a private network namespace (unshare -n)";
		return false;
	}
	if (unshare(CLONE_NEWNET) != 0) {
		*why = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
		return false;
	}
	if (system("ip link set lo up && ip route add 224.0.0.0/4 dev lo") != 0) {
		*why = "ip could not set up loopback in the namespace (iproute2)";
		return false;
	}
	return true;
}

// A Klapo process whose standard output is read line by line, each line with when it came.
class RunningKlapo {
public:
	RunningKlapo(const std::vector<std::string>& args, const std::string& home)
	{
		int fds[2];
		if (pipe(fds) != 0)
			return;
		std::vector<std::string> all = {KLAPO_BINARY};
		all.insert(all.end(), args.begin(), args.end());
		std::vector<char*> argv;
		for (std::string& arg : all)
			argv.push_back(arg.data());
		argv.push_back(nullptr);
		setenv("KLAPO_DISPLAY", "headless", 1);
		setenv("KLAPO_AUDIO", "null", 1);
		setenv("XDG_CONFIG_HOME", home.c_str(), 1);
		setenv("XDG_STATE_HOME", home.c_str(), 1);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
		posix_spawn_file_actions_addclose(&actions, fds[0]);
		if (posix_spawn(&fPid, KLAPO_BINARY, &actions, nullptr, argv.data(), environ) != 0)
			fPid = -1;
		posix_spawn_file_actions_destroy(&actions);
		close(fds[1]);
		fReader = std::thread([this, fd = fds[0]] { Read(fd); });
	}

	~RunningKlapo()
	{
		if (fPid > 0) {
			kill(fPid, SIGTERM);
			waitpid(fPid, nullptr, 0);
		}
		if (fReader.joinable())
			fReader.join();
	}

	// When the line first came (waiting for it up to 20 s), or -1.
	bigtime_t WaitForLine(const std::string& line, bigtime_t after = 0)
	{
		const bigtime_t limit = system_time() + kWaitLimit;
		while (system_time() < limit) {
			{
				std::lock_guard<std::mutex> lock(fLock);
				for (const auto& [when, text] : fLines) {
					if (text == line && when >= after)
						return when;
				}
			}
			snooze(1000);
		}
		return -1;
	}

	std::string Output()
	{
		std::lock_guard<std::mutex> lock(fLock);
		std::string all;
		for (const auto& entry : fLines)
			all += entry.second + "\n";
		return all;
	}

private:
	void Read(int fd)
	{
		std::string pending;
		char buffer[256];
		ssize_t got;
		while ((got = read(fd, buffer, sizeof(buffer))) > 0) {
			pending.append(buffer, (size_t)got);
			size_t end;
			while ((end = pending.find('\n')) != std::string::npos) {
				std::lock_guard<std::mutex> lock(fLock);
				fLines.emplace_back(system_time(), pending.substr(0, end));
				pending.erase(0, end + 1);
			}
		}
		close(fd);
	}

	pid_t fPid = -1;
	std::thread fReader;
	std::mutex fLock;
	std::vector<std::pair<bigtime_t, std::string>> fLines;
};

// The child's work; it prints what went wrong and returns the exit status.
int TwoKlapos(const std::string& home, const std::string& figures)
{
	std::string why;
	if (!enter_private_network(&why)) {
		fprintf(stderr, "%s\n", why.c_str());
		return 77;
	}
	// Both at 120 BPM (125 ms a pulse, four to the beat).
	RunningKlapo first({"--link"}, home + "/a");
	if (first.WaitForLine("link: 0 peers") < 0) {
		fprintf(stderr, "first: %s\n", first.Output().c_str());
		return 1;
	}
	RunningKlapo second({"--link"}, home + "/b");
	if (second.WaitForLine("link: 1 peers") < 0 || first.WaitForLine("link: 1 peers") < 0) {
		fprintf(stderr, "first: %s\nsecond: %s\n", first.Output().c_str(),
			second.Output().c_str());
		return 2;
	}

	// A peer of the test's own joins (whose session wins depends on which began first), then
	// sets tempos the Klapos must follow.
	ableton::Link peer(90);
	peer.enable(true);
	const bigtime_t joinLimit = system_time() + kWaitLimit;
	while (peer.numPeers() < 2 && system_time() < joinLimit)
		snooze(1000);
	if (peer.numPeers() < 2 || first.WaitForLine("link: 2 peers") < 0) {
		fprintf(stderr, "peer sees %d peers\n", (int)peer.numPeers());
		return 3;
	}

	FILE* out = fopen(figures.c_str(), "w");
	for (double tempo : {140.0, 97.5, 133.0}) {
		auto state = peer.captureAppSessionState();
		const bigtime_t set = system_time();
		state.setTempo(tempo, peer.clock().micros());
		peer.commitAppSessionState(state);
		char line[64];
		snprintf(line, sizeof(line), "link: tempo %.3f BPM", tempo);
		bigtime_t a = first.WaitForLine(line, set);
		bigtime_t b = second.WaitForLine(line, set);
		if (a < 0 || b < 0) {
			fprintf(stderr, "%s not seen:\nfirst: %s\nsecond: %s\n", line,
				first.Output().c_str(), second.Output().c_str());
			return 5;
		}
		fprintf(out, "%f %lld %lld\n", tempo, (long long)(a - set), (long long)(b - set));
	}
	fclose(out);
	return 0;
}

TEST(LinkTest, TwoKlaposAndAPeerShareOneTempo)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root for a private network namespace (unshare -n)";
	char pattern[] = "/tmp/klapo-link-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string home = pattern;
	const std::string figures = home + "/figures.txt";
	pid_t child = fork();
	if (child == 0)
		_exit(TwoKlapos(home, figures));
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	if (WEXITSTATUS(status) == 77)
		GTEST_SKIP() << "no private network namespace here";
	ASSERT_EQ(WEXITSTATUS(status), 0);
	std::ifstream in(figures);
	double tempo;
	long long first, second;
	int count = 0;
	while (in >> tempo >> first >> second) {
		printf("%.1f BPM reached the Klapos in %lld and %lld us\n", tempo, first, second);
		EXPECT_LT(first, 500000) << tempo;
		EXPECT_LT(second, 500000) << tempo;
		count++;
	}
	EXPECT_EQ(count, 3);
	std::string command = "rm -rf " + home;
	(void)system(command.c_str());
}

}  // namespace
