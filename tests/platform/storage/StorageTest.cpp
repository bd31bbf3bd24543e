// Paths, entries, files and the settings folder, in a scratch folder of their own.
#include <Entry.h>
#include <EntryRef.h>
#include <File.h>
#include <FindDirectory.h>
#include <Message.h>
#include <Path.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the storage classes against the real file system and compares their status codes, paths and
// contents with fixed expectations. Every test starts in a fresh folder that mkdtemp makes and
// TearDown deletes, so file names can repeat between tests without clashing. At builds paths
// inside that folder and WriteFile prepares content there, itself going through BFile. Environment
// variables and the working directory belong to the whole process, so the tests that change them
// put them back: ScopedEnv does it for variables, and the working directory test does it by hand.
class Storage : public ::testing::Test {
protected:
	void SetUp() override
	{
		// An array rather than a pointer to a literal, because mkdtemp writes the chosen name over
		// the X characters in place.
		char pattern[] = "/tmp/klapo-storage-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		root = pattern;
	}
	void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }

	std::string At(const std::string& leaf) const { return root + "/" + leaf; }

	// B_ERASE_FILE makes the file hold exactly the given content even when a longer one was there.
	// A failed ASSERT returns from this helper alone: the test is marked as failed, but its body
	// runs on.
	void WriteFile(const std::string& path, const std::string& content)
	{
		BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(file.InitCheck(), B_OK);
		ASSERT_EQ(file.Write(content.data(), content.size()), (ssize_t)content.size());
	}

	std::string root;
};

// Sets an environment variable for one scope.
class ScopedEnv {
public:
	// A null value unsets the variable for the scope. The name is kept as a pointer, so it must
	// outlive the object, as the literals used here do; the value is needed just during the
	// constructor, since setenv copies it.
	ScopedEnv(const char* name, const char* value) : fName(name)
	{
		const char* old = getenv(name);
		fHad = old != nullptr;
		// The old value is copied before setenv runs, as the memory getenv points to may change
		// then. fHad tells a variable that was unset from one that was set but empty, so each
		// comes back as it was.
		if (fHad)
			fOld = old;
		if (value != nullptr)
			setenv(name, value, 1);
		else
			unsetenv(name);
	}
	~ScopedEnv()
	{
		if (fHad)
			setenv(fName, fOld.c_str(), 1);
		else
			unsetenv(fName);
	}

private:
	const char* fName;
	bool fHad;
	std::string fOld;
};

// stat follows links, so a link to a folder counts as one; a path that does not exist gives false.
bool IsFolder(const std::string& path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

TEST_F(Storage, SettingsFolderFollowsXdgThenHomeAndIsMadeOnRequest)
{
	BPath path;
	{
		// Neither "xdg" nor "config" exists yet, so the call that asks for creation has to make
		// the missing parent as well.
		std::string config = At("xdg/config");
		ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
		ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
		EXPECT_STREQ(path.Path(), config.c_str());
		EXPECT_FALSE(IsFolder(config)) << "made without being asked to";
		ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
		EXPECT_TRUE(IsFolder(config));
	}
	{
		// A relative XDG_CONFIG_HOME must count as unset, which leaves HOME to decide. HOME points
		// into the scratch folder so that .config is not made in the real home.
		ScopedEnv xdg("XDG_CONFIG_HOME", "relative/is/ignored");
		ScopedEnv home("HOME", root.c_str());
		ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
		EXPECT_EQ(std::string(path.Path()), At(".config"));
		EXPECT_TRUE(IsFolder(At(".config")));
	}
	{
		// Something in the way of the folder.
		std::string blocked = At("file");
		WriteFile(blocked, "x");
		ScopedEnv xdg("XDG_CONFIG_HOME", (blocked + "/sub").c_str());
		EXPECT_NE(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
	}
	EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, nullptr), B_BAD_VALUE);
	EXPECT_EQ(find_directory((directory_which)12345, &path), B_BAD_VALUE);
}

TEST_F(Storage, PathJoinsNormalisesAndSplits)
{
	// The second row covers each normalising step: in "/a//b/./c/../d/" the double slash
	// collapses, "." drops out, "c/.." cancels and the trailing slash goes, leaving "/a/b/d". The
	// root is the one path that keeps its slash, and its leaf is empty rather than null.
	struct Case {
		const char* path;
		const char* leaf;
		const char* expected;
		const char* expectedLeaf;
	} cases[] = {
		{"/a/b", "c.wav", "/a/b/c.wav", "c.wav"},
		{"/a//b/./c/../d/", nullptr, "/a/b/d", "d"},
		{"/", nullptr, "/", ""},
		{"/a", "x/y", "/a/x/y", "y"},
	};
	for (const Case& c : cases) {
		BPath path(c.path, c.leaf);
		ASSERT_EQ(path.InitCheck(), B_OK) << c.path;
		EXPECT_STREQ(path.Path(), c.expected);
		EXPECT_STREQ(path.Leaf(), c.expectedLeaf);
	}

	BPath relative("here");
	ASSERT_EQ(relative.InitCheck(), B_OK);
	EXPECT_EQ(relative.Path()[0], '/');

	BPath path("/home/user/klapo");
	BPath parent;
	ASSERT_EQ(path.GetParent(&parent), B_OK);
	EXPECT_STREQ(parent.Path(), "/home/user");
	ASSERT_EQ(parent.Append("KlapoPrefs"), B_OK);
	EXPECT_STREQ(parent.Path(), "/home/user/KlapoPrefs");
	EXPECT_EQ(parent.Append("/absolute"), B_BAD_VALUE);
	BPath top("/");
	EXPECT_EQ(top.GetParent(&parent), B_ENTRY_NOT_FOUND);

	// A path that was never set reports B_NO_INIT, while one given bad arguments reports
	// B_BAD_VALUE, so callers can tell the two apart.
	BPath unset;
	EXPECT_EQ(unset.InitCheck(), B_NO_INIT);
	EXPECT_EQ(unset.Path(), nullptr);
	EXPECT_EQ(unset.GetParent(&parent), B_NO_INIT);
	EXPECT_EQ(BPath((const char*)nullptr).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BPath("/a", "/b").InitCheck(), B_BAD_VALUE);
	EXPECT_NE(BPath(At("missing").c_str(), nullptr, true).InitCheck(), B_OK);  // normalize needs it
}

TEST_F(Storage, FileOpenModes)
{
	std::string path = At("prefs");
	struct Case {
		const char* label;
		uint32 mode;
		bool exists;
		status_t expected;
	} cases[] = {
		{"read missing", B_READ_ONLY, false, B_ENTRY_NOT_FOUND},
		{"create", B_READ_WRITE | B_CREATE_FILE, false, B_OK},
		{"create existing", B_READ_WRITE | B_CREATE_FILE, true, B_OK},
		{"fail if exists", B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, true, B_FILE_EXISTS},
		{"read existing", B_READ_ONLY, true, B_OK},
		{"bad access mode", 3, true, B_BAD_VALUE},
	};
	for (const Case& c : cases) {
		// Each case starts without the file, or a file created by the case before would turn
		// "missing" into "existing".
		unlink(path.c_str());
		if (c.exists)
			WriteFile(path, "old");
		BFile file(path.c_str(), c.mode);
		EXPECT_EQ(file.InitCheck(), c.expected) << c.label;
	}
	BFile folder(root.c_str(), B_READ_ONLY);
	EXPECT_EQ(folder.InitCheck(), B_IS_A_DIRECTORY);
	BFile none;
	char byte;
	EXPECT_EQ(none.InitCheck(), B_NO_INIT);
	EXPECT_EQ(none.Read(&byte, 1), B_NO_INIT);

	// The settings writer's mode (0x202) keeps the old content; B_ERASE_FILE drops it.
	WriteFile(path, "0123456789");
	BFile keep(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
	EXPECT_EQ(B_READ_WRITE | B_CREATE_FILE, 0x202u);
	off_t size = 0;
	ASSERT_EQ(keep.GetSize(&size), B_OK);
	EXPECT_EQ(size, 10);
	keep.Unset();
	EXPECT_EQ(keep.InitCheck(), B_NO_INIT);
	// Opening is enough to empty the file: the size drops from 10 to 0 before anything is written.
	BFile erase(path.c_str(), B_WRITE_ONLY | B_ERASE_FILE);
	ASSERT_EQ(erase.GetSize(&size), B_OK);
	EXPECT_EQ(size, 0);

	BFile readOnly(path.c_str(), B_READ_ONLY);
	EXPECT_TRUE(readOnly.IsReadable());
	EXPECT_FALSE(readOnly.IsWritable());
	// Just the sign is checked, so any negative error code will do.
	EXPECT_LT(readOnly.Write("x", 1), 0);
}

TEST_F(Storage, FileReadsWritesSeeksAndSizes)
{
	BFile file(At("data").c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(file.InitCheck(), B_OK);
	EXPECT_EQ(file.Write("hello world", 11), 11);
	EXPECT_EQ(file.Position(), 11);
	// Bytes 6 to 10 are overwritten in place, so the length stays 11 and the later read gives
	// "hello WORLD".
	EXPECT_EQ(file.WriteAt(6, "WORLD", 5), 5);
	EXPECT_EQ(file.Position(), 11);  // positional writes leave the position
	EXPECT_EQ(file.Seek(0, SEEK_SET), 0);
	char buffer[32] = {};
	EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 11);
	EXPECT_STREQ(buffer, "hello WORLD");
	EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);  // at the end
	EXPECT_EQ(file.ReadAt(6, buffer, 3), 3);
	// Compared by length because ReadAt replaced just the first three bytes; the rest of the
	// buffer still holds text from the earlier read.
	EXPECT_EQ(std::string(buffer, 3), "WOR");
	// Five back from the end of 11 bytes is 6. The next seek would land before the start and must
	// be refused.
	EXPECT_EQ(file.Seek(-5, SEEK_END), 6);
	EXPECT_EQ(file.Seek(-100, SEEK_SET), B_BAD_VALUE);
	EXPECT_EQ(file.SetSize(5), B_OK);
	off_t size = 0;
	EXPECT_EQ(file.GetSize(&size), B_OK);
	EXPECT_EQ(size, 5);
	EXPECT_EQ(file.Sync(), B_OK);
}

TEST_F(Storage, SettingsMessageRewrittenOverALongerOldFile)
{
	// What the settings writer does: flatten into the file from its start without truncating.
	std::string path = At("KlapoPrefs");
	WriteFile(path, std::string(500, 'x'));
	BMessage settings(0);
	settings.AddRect("klapoWindowRect", BRect(50, 100, 802, 550));
	{
		// Without B_ERASE_FILE, old bytes beyond the new message stay in the file, so Unflatten
		// has to find the end from the message itself and not from the file's size. The block
		// closes the file before it is opened again for reading.
		BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
		ASSERT_EQ(settings.Flatten(&file), B_OK);
	}
	BFile file(path.c_str(), B_READ_ONLY);
	BMessage read;
	ASSERT_EQ(read.Unflatten(&file), B_OK);
	EXPECT_EQ(read.GetRect("klapoWindowRect", BRect()), BRect(50, 100, 802, 550));

	// And a file that holds something else is refused.
	WriteFile(path, "garbage that is no message");
	BFile garbage(path.c_str(), B_READ_ONLY);
	BMessage refused;
	EXPECT_NE(refused.Unflatten(&garbage), B_OK);
}

TEST_F(Storage, EntryInspectsNamesParentsAndLinks)
{
	std::string file = At("kick.wav");
	WriteFile(file, "RIFF");
	ASSERT_EQ(symlink(file.c_str(), At("link.wav").c_str()), 0);

	BEntry entry(file.c_str());
	ASSERT_EQ(entry.InitCheck(), B_OK);
	EXPECT_TRUE(entry.Exists());
	EXPECT_TRUE(entry.IsFile());
	EXPECT_FALSE(entry.IsDirectory());
	// GetName is given no length, so the buffer must have room for the longest name,
	// B_FILE_NAME_LENGTH.
	char name[B_FILE_NAME_LENGTH];
	ASSERT_EQ(entry.GetName(name), B_OK);
	EXPECT_STREQ(name, "kick.wav");
	BEntry parent;
	ASSERT_EQ(entry.GetParent(&parent), B_OK);
	EXPECT_TRUE(parent.IsDirectory());
	BPath parentPath;
	ASSERT_EQ(parent.GetPath(&parentPath), B_OK);
	EXPECT_EQ(std::string(parentPath.Path()), root);
	entry_ref ref;
	ASSERT_EQ(entry.GetRef(&ref), B_OK);
	EXPECT_STREQ(ref.name, "kick.wav");
	EXPECT_EQ(BEntry(&ref), entry);

	BEntry link(At("link.wav").c_str());
	EXPECT_TRUE(link.IsSymLink());
	// The second argument asks for links to be followed. The entry then stands for kick.wav itself
	// and compares equal to it, whereas the one above stays the link.
	BEntry followed(At("link.wav").c_str(), true);
	EXPECT_TRUE(followed.IsFile());
	EXPECT_EQ(followed, entry);

	BEntry missing(At("missing.wav").c_str());
	EXPECT_EQ(missing.InitCheck(), B_OK);  // an entry need not exist
	EXPECT_FALSE(missing.Exists());
	EXPECT_EQ(BEntry((const char*)nullptr).InitCheck(), B_BAD_VALUE);
	EXPECT_EQ(BEntry("/").GetParent(&parent), B_ENTRY_NOT_FOUND);
}

TEST_F(Storage, RenameReplacesOnlyWhenAskedTo)
{
	std::string target = At("KlapoPrefs");
	WriteFile(target, "old");
	WriteFile(At("KlapoPrefs.new"), "new");
	BEntry entry(At("KlapoPrefs.new").c_str());
	EXPECT_EQ(entry.Rename("KlapoPrefs"), B_FILE_EXISTS);
	EXPECT_TRUE(entry.Exists());
	ASSERT_EQ(entry.Rename("KlapoPrefs", true), B_OK);
	char name[B_FILE_NAME_LENGTH];
	// The entry follows its file to the new name, which is why the later Rename to "moved" acts on
	// KlapoPrefs.
	entry.GetName(name);
	EXPECT_STREQ(name, "KlapoPrefs");
	EXPECT_FALSE(BEntry(At("KlapoPrefs.new").c_str()).Exists());
	BFile file(target.c_str(), B_READ_ONLY);
	char content[4] = {};
	EXPECT_EQ(file.Read(content, 3), 3);
	EXPECT_STREQ(content, "new");

	ASSERT_EQ(entry.Rename("moved"), B_OK);  // no target there: fine without clobber
	EXPECT_TRUE(BEntry(At("moved").c_str()).Exists());
	WriteFile(At("a"), "a");
	// "moved" exists from the rename above, so this shows that rename_entry replaces a target
	// without being asked, unlike BEntry::Rename.
	EXPECT_EQ(rename_entry(At("a").c_str(), At("moved").c_str()), B_OK);
	EXPECT_EQ(rename_entry(At("gone").c_str(), At("x").c_str()), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BEntry(At("moved").c_str()).Remove(), B_OK);
}

TEST_F(Storage, EntryRefsAndRefsForPaths)
{
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(At("new.wav").c_str(), &ref), B_OK);  // need not exist
	EXPECT_STREQ(ref.name, "new.wav");
	EXPECT_EQ(std::string(ref.path()), At("new.wav"));
	// The last name may be missing, but the folder that holds it must exist.
	EXPECT_EQ(get_ref_for_path(At("no/such/folder.wav").c_str(), &ref), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(get_ref_for_path(nullptr, &ref), B_BAD_VALUE);

	// The two failed calls above must have left ref alone: the copy's path below comes out in the
	// scratch folder only if ref still names new.wav there. Renaming the copy must not touch ref
	// either.
	entry_ref copy = ref;
	EXPECT_EQ(copy, ref);
	ASSERT_EQ(copy.set_name("other.wav"), B_OK);
	EXPECT_EQ(std::string(copy.path()), At("other.wav"));
	EXPECT_NE(copy, ref);
	// Both are in the same folder, so the names decide: "new.wav" sorts before "other.wav".
	EXPECT_TRUE(ref < copy);
	EXPECT_EQ(copy.set_name("a/b"), B_BAD_VALUE);
	EXPECT_EQ(copy.set_name(""), B_BAD_VALUE);
	EXPECT_EQ(entry_ref(), entry_ref());
	EXPECT_EQ(entry_ref().name, nullptr);
	EXPECT_STREQ(entry_ref("/").name, "");
}

TEST_F(Storage, RelativePathsNeedAReadableWorkingDirectoryOfAnyLength)
{
	std::string old = std::filesystem::current_path();
	// A working directory deeper than 1,024 bytes: relative names resolve inside it.
	std::string deep = root;
	// Each round adds 201 bytes to a root of 25, so six folders give 1,231. A single name of that
	// length would exceed the 255 bytes a folder entry may have, and mkdir makes one level at a
	// time.
	while (deep.size() < 1100) {
		deep += "/" + std::string(200, 'w');
		ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
	}
	ASSERT_EQ(chdir(deep.c_str()), 0);
	EXPECT_EQ(std::string(entry_ref("x.wav").path()), deep + "/x.wav");
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path("x.wav", &ref), B_OK);
	EXPECT_EQ(std::string(ref.path()), deep + "/x.wav");

	// A working directory that is gone: every relative name is refused, none is guessed.
	std::string gone = At("gone");
	ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
	ASSERT_EQ(chdir(gone.c_str()), 0);
	// Linux lets a process remove the folder it is standing in; from then on the working directory
	// has no path that a relative name could be joined to.
	ASSERT_EQ(rmdir(gone.c_str()), 0);
	entry_ref refused;
	EXPECT_EQ(refused.set_path("x.wav"), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(refused.path(), nullptr);
	EXPECT_EQ(get_ref_for_path("x.wav", &refused), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BPath("x.wav").InitCheck(), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(BEntry("x.wav").InitCheck(), B_ENTRY_NOT_FOUND);
	// Absolute names do not need it.
	EXPECT_EQ(BPath("/tmp").InitCheck(), B_OK);
	EXPECT_STREQ(entry_ref("/tmp/x.wav").path(), "/tmp/x.wav");

	// Later tests in this process resolve relative names too, such as "here" in the path test, and
	// would fail from a removed folder.
	ASSERT_EQ(chdir(old.c_str()), 0);
}
