// The settings file on its own: what reading makes of each kind of file, and writing that
// never leaves a damaged file behind.
#include <Message.h>
#include <Rect.h>

#include <gtest/gtest.h>

#include <AtomicWrite.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FilePanels.h"
#include "Settings.h"
#include "ShellFixture.h"

using shelltest::ReadBytes;
using shelltest::TempFolder;
using shelltest::WriteBytes;

namespace {

const BRect kMainDefault(50, 100, 802, 550);
const BRect kOptionDefault(5, 100, 205, 300);
const BRect kStoredMain(300, 200, 1052, 668);
const BRect kStoredOption(900, 40, 1100, 240);

std::string Flattened(const BMessage& message)
{
	std::string bytes((size_t)message.FlattenedSize(), '\0');
	EXPECT_EQ(message.Flatten(bytes.data(), (ssize_t)bytes.size()), B_OK);
	return bytes;
}

std::string BothKeys()
{
	BMessage message(0);
	message.AddRect("klapoWindowRect", kStoredMain);
	message.AddRect("optionWindowRect", kStoredOption);
	return Flattened(message);
}

// What a run that never used a file panel writes: both frames and the version.
std::string WrittenFile()
{
	BMessage message(0);
	message.AddRect("klapoWindowRect", kStoredMain);
	message.AddRect("optionWindowRect", kStoredOption);
	message.AddInt32("klapoSettingsVersion", 2);
	return Flattened(message);
}

class SettingsTest : public ::testing::Test {
protected:
	void SetUp() override { setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1); }

	// Reads with the defaults in place; returns what was printed.
	std::string Read(BRect& main, BRect& option)
	{
		main = kMainDefault;
		option = kOptionDefault;
		testing::internal::CaptureStdout();
		ReadSettings(main, option);
		fflush(stdout);
		return testing::internal::GetCapturedStdout();
	}

	std::string Write(BRect main, BRect option)
	{
		testing::internal::CaptureStdout();
		WriteSettings(main, option);
		fflush(stdout);
		return testing::internal::GetCapturedStdout();
	}

	std::string FilePath() const { return folder.Path("KlapoPrefs"); }

	TempFolder folder{"klapo-settings"};
};

struct ReadCase {
	const char* name;
	std::string content;  // "<none>": no file at all; "<fifo>", "<folder>": one of those
	const char* printed;
	BRect main;
	BRect option;
};

TEST_F(SettingsTest, ReadingEachKindOfFile)
{
	BMessage mainOnly(0);
	mainOnly.AddRect("klapoWindowRect", kStoredMain);
	BMessage optionOnly(0);
	optionOnly.AddRect("optionWindowRect", kStoredOption);
	BMessage wrongType(0);
	wrongType.AddInt32("klapoWindowRect", 7);
	wrongType.AddRect("optionWindowRect", kStoredOption);
	std::string whole = BothKeys();

	const ReadCase cases[] = {
		{"missing", "<none>", "couldn't open settings file...\n", kMainDefault, kOptionDefault},
		// Neither may hold up the start waiting for a writer or be read as a file.
		{"a FIFO", "<fifo>", "couldn't open settings file...\n", kMainDefault, kOptionDefault},
		{"a folder", "<folder>", "couldn't open settings file...\n", kMainDefault,
			kOptionDefault},
		{"empty", "", "trouble unflattening message\ntrouble reading klapoWindowRect\n"
			"trouble reading optionWindowRect\n", kMainDefault, kOptionDefault},
		{"garbage", "this is not a message at all, just some text\n",
			"trouble unflattening message\ntrouble reading klapoWindowRect\n"
			"trouble reading optionWindowRect\n", kMainDefault, kOptionDefault},
		{"cut short", whole.substr(0, whole.size() - 5),
			"trouble unflattening message\ntrouble reading klapoWindowRect\n"
			"trouble reading optionWindowRect\n", kMainDefault, kOptionDefault},
		{"main key only", Flattened(mainOnly), "trouble reading optionWindowRect\n", kStoredMain,
			kOptionDefault},
		{"option key only", Flattened(optionOnly), "trouble reading klapoWindowRect\n",
			kMainDefault, kStoredOption},
		{"key of the wrong type", Flattened(wrongType), "trouble reading klapoWindowRect\n",
			kMainDefault, kStoredOption},
		{"both keys", whole, "", kStoredMain, kStoredOption},
		{"long old tail", whole + std::string(4000, 'x') + whole, "", kStoredMain,
			kStoredOption},
	};

	for (const ReadCase& c : cases) {
		SCOPED_TRACE(c.name);
		std::filesystem::remove(FilePath());
		if (c.content == "<fifo>")
			ASSERT_EQ(mkfifo(FilePath().c_str(), 0644), 0);
		else if (c.content == "<folder>")
			std::filesystem::create_directory(FilePath());
		else if (c.content != "<none>")
			WriteBytes(FilePath(), c.content);
		BRect main;
		BRect option;
		EXPECT_EQ(Read(main, option), c.printed);
		EXPECT_EQ(main, c.main);
		EXPECT_EQ(option, c.option);
	}
}

TEST_F(SettingsTest, FramesNoWindowCouldOpenAtGiveThatWindowsDefault)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	struct Case {
		const char* what;
		BRect stored;
		bool kept;
	} const cases[] = {
		{"not a number", BRect(nan, 100, 802, 550), false},
		{"infinite", BRect(50, 100, inf, 550), false},
		{"minus infinity", BRect(-inf, 100, 802, 550), false},
		{"empty", BRect(0, 0, -1, -1), false},
		{"upside down", BRect(50, 550, 802, 100), false},
		{"1e30 wide", BRect(0, 0, 1e30f, 400), false},
		{"1e30 away", BRect(1e30f, 1e30f, 1e30f, 1e30f), false},
		{"16,385 pixels tall", BRect(0, 0, 400, 16384), false},
		{"16,384 pixels wide", BRect(0, 0, 16383, 400), true},
		{"one pixel", BRect(10, 10, 10, 10), true},
		{"off every screen to the left", BRect(-9000, -9000, -8248, -8550), true},
		{"off every screen far right", BRect(40000, 100, 40752, 550), true},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		// The broken frame in either key; the other key's frame is used as it is.
		for (bool inMain : {true, false}) {
			BMessage message(0);
			message.AddRect("klapoWindowRect", inMain ? c.stored : kStoredMain);
			message.AddRect("optionWindowRect", inMain ? kStoredOption : c.stored);
			WriteBytes(FilePath(), Flattened(message));
			BRect main;
			BRect option;
			EXPECT_EQ(Read(main, option), "");
			BRect expected = c.kept ? c.stored : (inMain ? kMainDefault : kOptionDefault);
			EXPECT_EQ(inMain ? main : option, expected);
			EXPECT_EQ(inMain ? option : main, inMain ? kStoredOption : kStoredMain);
		}
	}
}

TEST_F(SettingsTest, WriteThenReadGivesTheFramesBack)
{
	// First run: the folder itself does not exist yet.
	std::string nested = folder.Path("not/yet/there");
	setenv("XDG_CONFIG_HOME", nested.c_str(), 1);
	EXPECT_EQ(Write(kStoredMain, kStoredOption), "");
	EXPECT_TRUE(std::filesystem::exists(nested + "/KlapoPrefs"));

	BRect main;
	BRect option;
	EXPECT_EQ(Read(main, option), "");
	EXPECT_EQ(main, kStoredMain);
	EXPECT_EQ(option, kStoredOption);

	// Exactly one message of "what" 0 with the two keys and the version, nothing else in the
	// file.
	BMessage stored;
	std::string bytes = ReadBytes(nested + "/KlapoPrefs");
	ASSERT_EQ(stored.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_EQ(stored.what, 0u);
	EXPECT_EQ(stored.CountNames(B_ANY_TYPE), 3);
	EXPECT_EQ(stored.GetInt32("klapoSettingsVersion", 0), 2);
	EXPECT_EQ((ssize_t)bytes.size(), stored.FlattenedSize());
}

TEST_F(SettingsTest, WritingReplacesALongerOldFileWhole)
{
	WriteBytes(FilePath(), BothKeys() + std::string(10000, 'x'));
	// The temporary file of a run killed in the middle of its write goes with the next write.
	pid_t gone = fork();
	if (gone == 0)
		_exit(0);
	waitpid(gone, nullptr, 0);
	WriteBytes(folder.Path("KlapoPrefs." + std::to_string(gone) + ".tmp"), "half a message");
	EXPECT_EQ(Write(BRect(1, 2, 3, 4), BRect(5, 6, 7, 8)), "");

	std::string bytes = ReadBytes(FilePath());
	BMessage stored;
	ASSERT_EQ(stored.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_EQ((ssize_t)bytes.size(), stored.FlattenedSize());
	EXPECT_EQ(stored.GetRect("klapoWindowRect", BRect()), BRect(1, 2, 3, 4));

	// No temporary file stays behind.
	int32 entries = 0;
	for (auto& entry : std::filesystem::directory_iterator(folder.Path())) {
		(void)entry;
		entries++;
	}
	EXPECT_EQ(entries, 1);
}

TEST_F(SettingsTest, AFolderThatCannotBeMadeLeavesEverythingAsItWas)
{
	// The settings "folder" is a plain file, so nothing can be created inside it (this holds
	// for root as well, unlike a read-only folder).
	std::string blocker = folder.Path("blocker");
	WriteBytes(blocker, "keep me");
	setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);

	EXPECT_EQ(Write(kStoredMain, kStoredOption), "couldn't write settings...\n");
	EXPECT_EQ(ReadBytes(blocker), "keep me");

	BRect main;
	BRect option;
	EXPECT_EQ(Read(main, option), "couldn't open settings file...\n");
	EXPECT_EQ(main, kMainDefault);
}

TEST_F(SettingsTest, AFailedWriteKeepsTheOldFile)
{
	std::string old = BothKeys();
	WriteBytes(FilePath(), old);
	SetAtomicRenameStep([](const char*, const char*) {
		errno = ENOSPC;
		return -1;
	});
	std::string printed = Write(BRect(1, 2, 3, 4), BRect(5, 6, 7, 8));
	SetAtomicRenameStep(nullptr);
	EXPECT_EQ(printed, "trouble writing flattened message\n");
	EXPECT_EQ(ReadBytes(FilePath()), old);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
		std::filesystem::directory_iterator()), 1);
}

TEST_F(SettingsTest, APlantedLinkIsNeverWrittenThroughButALinkedSettingsFileIs)
{
	// A link at the name the temporary file once had, aimed at a file of the user's.
	std::string victim = folder.Path("victim");
	WriteBytes(victim, "precious");
	std::filesystem::create_symlink(victim,
		folder.Path("KlapoPrefs." + std::to_string(getpid()) + ".tmp"));
	EXPECT_EQ(Write(kStoredMain, kStoredOption), "");
	EXPECT_EQ(ReadBytes(victim), "precious");
	EXPECT_EQ(ReadBytes(FilePath()), WrittenFile());

	// Settings kept in a dotfiles folder and linked from the settings folder: the link stays
	// and its target gets the new frames.
	std::filesystem::create_directory(folder.Path("dotfiles"));
	std::string kept = folder.Path("dotfiles/KlapoPrefs");
	WriteBytes(kept, "old");
	std::filesystem::remove(FilePath());
	std::filesystem::create_symlink(kept, FilePath());
	EXPECT_EQ(Write(kStoredMain, kStoredOption), "");
	EXPECT_TRUE(std::filesystem::is_symlink(FilePath()));
	EXPECT_EQ(ReadBytes(kept), WrittenFile());
}

TEST_F(SettingsTest, ThePanelsFoldersComeBackAndOldFilesHaveNone)
{
	const std::string sounds = folder.Path("kits");
	const std::string sessions = "/music/caf\xe9";  // a file name is bytes, not UTF-8
	SetLastPanelFolder(kSoundsPanel, sounds);
	SetLastPanelFolder(kSessionsPanel, sessions);
	SetLastPanelFolder(kRendersPanel, "");
	EXPECT_EQ(Write(kStoredMain, kStoredOption), "");

	for (int32 purpose = 0; purpose < kPanelPurposeCount; purpose++)
		SetLastPanelFolder((PanelPurpose)purpose, "/stale");
	BRect main;
	BRect option;
	EXPECT_EQ(Read(main, option), "");
	EXPECT_EQ(main, kStoredMain);
	EXPECT_EQ(LastPanelFolder(kSoundsPanel), sounds);
	EXPECT_EQ(LastPanelFolder(kSessionsPanel), sessions);
	EXPECT_EQ(LastPanelFolder(kRendersPanel), "") << "none was written";

	// A file of the version before (the frames alone), and folders that are none: read
	// without a line, every panel without a folder of its own.
	BMessage odd(0);
	odd.AddRect("klapoWindowRect", kStoredMain);
	odd.AddRect("optionWindowRect", kStoredOption);
	odd.AddInt32("klapoSettingsVersion", 99);
	odd.AddString("soundPanelFolder", "relative/kits");
	odd.AddInt32("sessionPanelFolder", 7);
	odd.AddString("renderPanelFolder", "");
	for (const std::string& content : {BothKeys(), Flattened(odd)}) {
		WriteBytes(FilePath(), content);
		for (int32 purpose = 0; purpose < kPanelPurposeCount; purpose++)
			SetLastPanelFolder((PanelPurpose)purpose, "/stale");
		EXPECT_EQ(Read(main, option), "");
		EXPECT_EQ(main, kStoredMain);
		EXPECT_EQ(option, kStoredOption);
		for (int32 purpose = 0; purpose < kPanelPurposeCount; purpose++)
			EXPECT_EQ(LastPanelFolder((PanelPurpose)purpose), "") << purpose;
	}
}

}  // namespace
