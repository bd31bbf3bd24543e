// The settings file on its own: what reading makes of each kind of file, and writing that
// never leaves a damaged file behind.
#include <Message.h>
#include <Rect.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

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
	std::string content;  // "<none>": no file at all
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
		if (c.content != "<none>")
			WriteBytes(FilePath(), c.content);
		BRect main;
		BRect option;
		EXPECT_EQ(Read(main, option), c.printed);
		EXPECT_EQ(main, c.main);
		EXPECT_EQ(option, c.option);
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

	// Exactly one message of "what" 0 with the two keys, nothing else in the file.
	BMessage stored;
	std::string bytes = ReadBytes(nested + "/KlapoPrefs");
	ASSERT_EQ(stored.Unflatten(bytes.data(), bytes.size()), B_OK);
	EXPECT_EQ(stored.what, 0u);
	EXPECT_EQ(stored.CountNames(B_ANY_TYPE), 2);
	EXPECT_EQ((ssize_t)bytes.size(), stored.FlattenedSize());
}

TEST_F(SettingsTest, WritingReplacesALongerOldFileWhole)
{
	WriteBytes(FilePath(), BothKeys() + std::string(10000, 'x'));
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
	// A folder where the temporary file would go makes the write fail before the rename.
	std::filesystem::path blockerDir = folder.Path("KlapoPrefs." + std::to_string(getpid()) + ".tmp");
	std::filesystem::create_directory(blockerDir);

	EXPECT_EQ(Write(BRect(1, 2, 3, 4), BRect(5, 6, 7, 8)), "couldn't write settings...\n");
	EXPECT_EQ(ReadBytes(FilePath()), old);
}

}  // namespace
