// Start-up of the real program with a damaged or unusable settings file: it opens its windows
// at the default frames, prints the settings lines, and at the end leaves a good file where it
// can.
#include <Message.h>
#include <Rect.h>

#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "ShellFixture.h"
#include "TestSupport.h"

namespace shelltest {
namespace {

const BRect kMainDefault(50, 100, 802, 550);
const BRect kOptionDefault(5, 100, 205, 300);
const char* const kUnreadable = "trouble unflattening message\n"
	"trouble reading klapoWindowRect\ntrouble reading optionWindowRect\n";

std::string GoodSettings()
{
	BMessage message(0);
	message.AddRect("klapoWindowRect", BRect(300, 200, 1052, 668));
	message.AddRect("optionWindowRect", BRect(900, 40, 1100, 240));
	std::string bytes((size_t)message.FlattenedSize(), '\0');
	message.Flatten(bytes.data(), (ssize_t)bytes.size());
	return bytes;
}

std::string RandomBytes(uint32 seed, size_t count)
{
	std::mt19937 random(seed);
	std::string bytes;
	for (size_t i = 0; i < count; i++)
		bytes += (char)(random() & 0xff);
	return bytes;
}

class SettingsAdversityTest : public ShellTest {
protected:
	// Frames the windows opened at.
	void ExpectDefaultFrames()
	{
		BRect main;
		BRect option;
		ASSERT_TRUE(testsupport::WithLock(app->mainWindow, [&] { main = app->mainWindow->Frame(); }));
		ASSERT_TRUE(testsupport::WithLock(app->optionWindow,
			[&] { option = app->optionWindow->Frame(); }));
		EXPECT_EQ(main.LeftTop(), kMainDefault.LeftTop());
		EXPECT_EQ(option, kOptionDefault);
	}

	std::string QuitAndCapture()
	{
		testing::internal::CaptureStdout();
		CloseAndQuit();
		fflush(stdout);
		return testing::internal::GetCapturedStdout();
	}

	// What the next start makes of the file the last run left.
	bool NextStartReadsItCleanly()
	{
		Start();
		bool clean = startupOutput.empty();
		CloseAndQuit();
		return clean;
	}
};

TEST_F(SettingsAdversityTest, DamagedFilesGiveTheDefaultsAndAreReplacedAtTheEnd)
{
	std::string good = GoodSettings();
	struct Case {
		const char* what;
		std::string content;
	};
	const Case cases[] = {
		{"random bytes", RandomBytes(1, 4096)},
		{"the right header, then random bytes", good.substr(0, 20) + RandomBytes(2, 200)},
		{"cut in the middle", good.substr(0, good.size() / 2)},
		{"cut one byte short", good.substr(0, good.size() - 1)},
		{"one byte", "K"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		WriteBytes(SettingsPath(), c.content);
		Start();
		EXPECT_EQ(startupOutput, kUnreadable);
		ExpectDefaultFrames();
		EXPECT_EQ(QuitAndCapture(), "");
		EXPECT_TRUE(NextStartReadsItCleanly());
	}
}

TEST_F(SettingsAdversityTest, ASettingsPathThatIsAFolderIsLeftAlone)
{
	std::filesystem::create_directory(SettingsPath());
	WriteBytes(SettingsPath() + "/keep", "mine");
	Start();
	EXPECT_EQ(startupOutput, "couldn't open settings file...\n");
	ExpectDefaultFrames();
	EXPECT_EQ(QuitAndCapture(), "trouble writing flattened message\n");
	EXPECT_EQ(ReadBytes(SettingsPath() + "/keep"), "mine");
	// No temporary file is left next to it.
	int32 entries = 0;
	for (auto& entry : std::filesystem::directory_iterator(config.Path())) {
		(void)entry;
		entries++;
	}
	EXPECT_EQ(entries, 1);
}

TEST_F(SettingsAdversityTest, ASettingsFolderThatIsAFileGivesTheDefaults)
{
	std::string blocker = config.Path("not-a-folder");
	WriteBytes(blocker, "plain file");
	setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
	Start();
	EXPECT_EQ(startupOutput, "couldn't open settings file...\n");
	ExpectDefaultFrames();
	EXPECT_EQ(QuitAndCapture(), "couldn't write settings...\n");
	EXPECT_EQ(ReadBytes(blocker), "plain file");
}

TEST_F(SettingsAdversityTest, AReadOnlySettingsFolderIsReadButNotWritten)
{
	if (geteuid() == 0)
		GTEST_SKIP() << "running as root, which writes into read-only folders: the read-only "
			"case cannot be made here";
	std::string good = GoodSettings();
	WriteBytes(SettingsPath(), good);
	ASSERT_EQ(chmod(config.Path().c_str(), 0555), 0);
	ASSERT_EQ(chmod(SettingsPath().c_str(), 0444), 0);
	Start();
	EXPECT_EQ(startupOutput, "");
	EXPECT_EQ(QuitAndCapture(), "couldn't write settings...\n");
	EXPECT_EQ(ReadBytes(SettingsPath()), good);

	// Nothing there at all, and nowhere to put it.
	chmod(config.Path().c_str(), 0755);
	std::filesystem::remove(SettingsPath());
	chmod(config.Path().c_str(), 0555);
	Start();
	EXPECT_EQ(startupOutput, "couldn't open settings file...\n");
	ExpectDefaultFrames();
	EXPECT_EQ(QuitAndCapture(), "couldn't write settings...\n");
	chmod(config.Path().c_str(), 0755);
}

}  // namespace
}  // namespace shelltest
