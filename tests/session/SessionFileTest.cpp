// Session files on disk: a save killed half way leaves the old session whole, and a save that
// cannot be made says why and leaves the old file as it was.
#include <AtomicWrite.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "SessionFile.h"
#include "SessionFixtures.h"

namespace {

class SessionFileTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/klapo-session-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		root = pattern;
	}
	void TearDown() override
	{
		SetAtomicRenameStep(nullptr);
		std::filesystem::remove_all(root);
	}

	std::string root;
};

TEST_F(SessionFileTest, ASaveKilledBeforeItsRenameLeavesTheOldSessionWhole)
{
	std::string path = root + "/song.klapo";
	std::unique_ptr<SessionState> old = BusySession(root);
	ASSERT_EQ(WriteSessionFile(path.c_str(), *old, nullptr), B_OK);

	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	pid_t saver = fork();
	ASSERT_GE(saver, 0);
	if (saver == 0) {
		static int signalFd;
		signalFd = ready[1];
		SetAtomicRenameStep([](const char*, const char*) {
			char byte = 1;
			(void)!write(signalFd, &byte, 1);
			pause();
			return -1;
		});
		WriteSessionFile(path.c_str(), SessionState(), nullptr);
		_exit(0);
	}
	close(ready[1]);
	char byte;
	ASSERT_EQ(read(ready[0], &byte, 1), 1);  // the new text is written and flushed, not renamed
	close(ready[0]);
	kill(saver, SIGKILL);
	waitpid(saver, nullptr, 0);

	std::unique_ptr<SessionState> back(new SessionState());
	std::string problem;
	ASSERT_EQ(ReadSessionFile(path.c_str(), back.get(), &problem), B_OK) << problem;
	EXPECT_TRUE(SameSession(*back, *old));
}

TEST_F(SessionFileTest, ASaveThatCannotBeMadeSaysWhyAndKeepsTheOldFile)
{
	std::string blocker = root + "/blocker";
	std::ofstream(blocker) << "not a folder";
	std::string reason;
	EXPECT_NE(WriteSessionFile((blocker + "/song.klapo").c_str(), SessionState(), &reason), B_OK);
	EXPECT_NE(reason.find("Not a directory"), std::string::npos) << reason;

	std::string path = root + "/song.klapo";
	ASSERT_EQ(WriteSessionFile(path.c_str(), *BusySession(root), nullptr), B_OK);
	SetAtomicRenameStep([](const char*, const char*) {
		errno = ENOSPC;
		return -1;
	});
	reason.clear();
	EXPECT_NE(WriteSessionFile(path.c_str(), SessionState(), &reason), B_OK);
	EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
	SetAtomicRenameStep(nullptr);
	std::unique_ptr<SessionState> back(new SessionState());
	ASSERT_EQ(ReadSessionFile(path.c_str(), back.get(), nullptr), B_OK);
	EXPECT_TRUE(SameSession(*back, *BusySession(root)));
	// No temporary file stays beside it.
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root),
		std::filesystem::directory_iterator()), 2);
}

}  // namespace
