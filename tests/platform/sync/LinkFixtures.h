// What the Link tests share: a private network namespace for a test's child process, real
// Klapo processes whose output lines are read as they come, a Link peer on the programs'
// clock, and the pulse logs (KLAPO_PULSE_LOG) they write.
#pragma once

#include <gtest/gtest.h>

#include <ableton/Link.hpp>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <OS.h>

#include "SpawnProgram.h"
#include "WaitFor.h"

namespace linktest {

constexpr bigtime_t kWaitLimit = 20000000;

// The calling process (a forked child) gets a network namespace of its own with loopback up
// and multicast routed through it; false with the reason when that cannot be done.
inline bool enter_private_network(std::string* why)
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
	// `netns`, when given, is the network namespace (a /proc/PID/ns/net path) it runs in.
	RunningKlapo(const std::vector<std::string>& args, const std::string& home,
		const std::string& pulseLog = "", const std::string& netns = "")
	{
		int fds[2];
		if (pipe(fds) != 0)
			return;
		setenv("KLAPO_DISPLAY", "headless", 1);
		setenv("KLAPO_AUDIO", "null", 1);
		setenv("XDG_CONFIG_HOME", home.c_str(), 1);
		setenv("XDG_STATE_HOME", home.c_str(), 1);
		if (pulseLog.empty())
			unsetenv("KLAPO_PULSE_LOG");
		else
			setenv("KLAPO_PULSE_LOG", pulseLog.c_str(), 1);
		if (netns.empty())
			fPid = testsupport::spawn_program(KLAPO_BINARY, args, fds[1], fds[0]);
		else {
			std::vector<std::string> all = {"--net=" + netns, "--", KLAPO_BINARY};
			all.insert(all.end(), args.begin(), args.end());
			fPid = testsupport::spawn_program("/usr/bin/nsenter", all, fds[1], fds[0]);
		}
		close(fds[1]);
		fReader = std::thread([this, fd = fds[0]] { Read(fd); });
	}

	~RunningKlapo()
	{
		Quit();
		if (fReader.joinable())
			fReader.join();
	}

	// Asks it to quit (SIGTERM), without waiting.
	void AskToQuit()
	{
		if (fPid > 0)
			kill(fPid, SIGTERM);
	}

	// Asks it to quit and waits until it has.
	void Quit()
	{
		if (fPid > 0) {
			kill(fPid, SIGTERM);
			waitpid(fPid, nullptr, 0);
			fPid = -1;
		}
	}

	// When the line first came (waiting for it up to 20 s), or -1.
	bigtime_t WaitForLine(const std::string& line, bigtime_t after = 0)
	{
		bigtime_t found = -1;
		testsupport::WaitFor([&] {
			std::lock_guard<std::mutex> lock(fLock);
			for (const auto& [when, text] : fLines) {
				if (text == line && when >= after) {
					found = when;
					return true;
				}
			}
			return false;
		}, kWaitLimit);
		return found;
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

// A Link peer on the clock of the program's system_time() (CLOCK_MONOTONIC), so that the
// times in the pulse logs go into its timeline as they are.
using MonotonicLink = ableton::BasicLink<ableton::platforms::linux::ClockMonotonic>;

// The whole lines of a pulse log: when each pulse's sound left the device.
inline std::vector<bigtime_t> read_pulses(const std::string& path)
{
	std::ifstream in(path);
	std::vector<bigtime_t> times;
	std::string line;
	while (std::getline(in, line) && !in.eof())
		times.push_back(std::stoll(line));
	return times;
}

inline bool wait_for_pulses(const std::string& path, size_t count)
{
	return testsupport::WaitFor([&] { return read_pulses(path).size() >= count; }, kWaitLimit,
		5000);
}

inline double percentile(std::vector<double> values, double share)
{
	if (values.empty())
		return 0;
	std::sort(values.begin(), values.end());
	return values[(size_t)std::min((double)values.size() - 1, share * values.size())];
}

// Runs `work` in a child process (a namespace is the process's own); the test skips when the
// child could not make one.
inline void run_in_child(const std::function<int(const std::string&, const std::string&)>& work,
	std::string* figures)
{
	char pattern[] = "/tmp/klapo-link-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string home = pattern;
	const std::string path = home + "/figures.txt";
	pid_t child = fork();
	if (child == 0)
		_exit(work(home, path));
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	if (WEXITSTATUS(status) == 77)
		GTEST_SKIP() << "no private network namespace here";
	ASSERT_EQ(WEXITSTATUS(status), 0);
	std::ifstream in(path);
	figures->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	std::string command = "rm -rf " + home;
	(void)system(command.c_str());
}

}  // namespace linktest
