// Opening files to read and replacing them whole, against paths that are not what they seem:
// FIFOs, devices, folders, links planted or dangling, and writers killed half way.
#include <AtomicWrite.h>
#include <SafeOpen.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SafeFiles : public ::testing::Test {
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/klapo-safe-files-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		root = pattern;
	}
	void TearDown() override
	{
		SetAtomicRenameStep(nullptr);
		fs::remove_all(root);
	}

	std::string At(const std::string& leaf) const { return root + "/" + leaf; }

	static void Put(const std::string& path, const std::string& content)
	{
		std::ofstream(path, std::ios::binary) << content;
	}
	static std::string Get(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		std::stringstream bytes;
		bytes << in.rdbuf();
		return bytes.str();
	}
	std::set<std::string> Entries(const std::string& folder) const
	{
		std::set<std::string> names;
		for (const auto& entry : fs::directory_iterator(folder))
			names.insert(entry.path().filename().string());
		return names;
	}

	status_t Write(const std::string& path, const std::string& content,
		AtomicWriteStep* step = nullptr, std::string* reason = nullptr)
	{
		std::string ignored;
		return WriteFileAtomically(path.c_str(), content.data(), content.size(),
			reason != nullptr ? reason : &ignored, step);
	}

	std::string root;
};

TEST_F(SafeFiles, OpenRegularFileTakesOnlyRegularFilesAndNeverWaits)
{
	Put(At("sound"), "bytes");
	fs::create_directory(At("folder"));
	ASSERT_EQ(mkfifo(At("fifo").c_str(), 0644), 0);
	fs::create_symlink(At("sound"), At("link"));
	fs::create_symlink(At("nothing"), At("dangling"));
	// A path longer than the old OS's 1,024 bytes but within the system's own limit.
	std::string deep = root;
	while (deep.size() < 1100) {
		deep += "/" + std::string(200, 'd');
		fs::create_directory(deep);
	}
	Put(deep + "/sound", "deep bytes");

	struct Case {
		const char* what;
		std::string path;
		std::string content;  // what reading gives; empty when refused
		int error;
	} const cases[] = {
		{"a regular file", At("sound"), "bytes", 0},
		{"a link to one", At("link"), "bytes", 0},
		{"a path of 1,100 bytes", deep + "/sound", "deep bytes", 0},
		{"nothing there", At("missing"), "", ENOENT},
		{"a dangling link", At("dangling"), "", ENOENT},
		{"a folder", At("folder"), "", EISDIR},
		{"a FIFO with no writer", At("fifo"), "", EINVAL},
		{"a device", "/dev/null", "", EINVAL},
		{"an empty path", "", "", ENOENT},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		std::string reason;
		int fd = OpenRegularFile(c.path.c_str(), &reason);
		if (c.error != 0) {
			EXPECT_EQ(fd, -1);
			EXPECT_EQ(errno, c.error);
			EXPECT_FALSE(reason.empty());
			continue;
		}
		ASSERT_GE(fd, 0) << reason;
		EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads would not wait";
		EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
		char buffer[64];
		ssize_t got = read(fd, buffer, sizeof(buffer));
		close(fd);
		EXPECT_EQ(std::string(buffer, got > 0 ? (size_t)got : 0), c.content);
	}
}

TEST_F(SafeFiles, AtomicWriteReplacesTheFileTheNameLeadsTo)
{
	fs::create_directory(At("dotfiles"));
	struct Case {
		const char* what;
		std::string path;    // what the writer is given
		std::string target;  // the file that must end up holding the content
		const char* linkStays;  // a link that must still be a link afterwards, or null
	} const cases[] = {
		{"a new file", At("new"), At("new"), nullptr},
		{"an old file", At("old"), At("old"), nullptr},
		{"a link to a file elsewhere", At("linked"), At("dotfiles/linked"), "linked"},
		{"a dangling link", At("dangling"), At("dotfiles/not-yet"), "dangling"},
		{"a chain of relative links", At("chain"), At("dotfiles/end"), "chain"},
		{"the longest name a folder takes", At(std::string(255, 'n')), At(std::string(255, 'n')),
			nullptr},
	};
	Put(At("old"), std::string(10000, 'o'));
	Put(At("dotfiles/linked"), "old content");
	fs::create_symlink(At("dotfiles/linked"), At("linked"));
	fs::create_symlink("dotfiles/not-yet", At("dangling"));
	Put(At("dotfiles/end"), "old");
	fs::create_symlink("end", At("dotfiles/middle"));
	fs::create_symlink("dotfiles/middle", At("chain"));

	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		std::string reason;
		ASSERT_EQ(Write(c.path, std::string("new ") + c.what, nullptr, &reason), B_OK) << reason;
		EXPECT_EQ(Get(c.target), std::string("new ") + c.what);
		if (c.linkStays != nullptr) {
			EXPECT_TRUE(fs::is_symlink(At(c.linkStays)));
		}
	}
	// Only the names made above: no temporary file stays in either folder.
	EXPECT_EQ(Entries(root), (std::set<std::string>{"new", "old", "linked", "dangling", "chain",
		"dotfiles", std::string(255, 'n')}));
	EXPECT_EQ(Entries(At("dotfiles")),
		(std::set<std::string>{"linked", "not-yet", "end", "middle"}));
}

TEST_F(SafeFiles, AtomicWriteKeepsTheModeOfAReplacedFileAndTheUmaskForANewOne)
{
	Put(At("private"), "secret");
	chmod(At("private").c_str(), 0600);
	mode_t old = umask(027);
	ASSERT_EQ(Write(At("private"), "still secret"), B_OK);
	ASSERT_EQ(Write(At("fresh"), "x"), B_OK);
	umask(old);

	struct stat info;
	ASSERT_EQ(stat(At("private").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0600u);
	ASSERT_EQ(stat(At("fresh").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(SafeFiles, APlantedLinkAtATemporaryNameIsNeverFollowed)
{
	// Links at every name an older writer would have used (the process id), pointing at a file
	// the attacker wants destroyed; and while the write is held before its rename, the file it
	// made is a fresh regular file of its own.
	Put(At("victim"), "precious");
	fs::create_symlink(At("victim"), At("prefs." + std::to_string(getpid()) + ".tmp"));
	fs::create_symlink(At("victim"), At("prefs.tmp"));

	static std::string seen;
	seen.clear();
	SetAtomicRenameStep([](const char* from, const char* to) {
		struct stat info;
		if (lstat(from, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1)
			seen = from;
		return rename(from, to);
	});
	ASSERT_EQ(Write(At("prefs"), "mine"), B_OK);

	EXPECT_EQ(Get(At("victim")), "precious");
	EXPECT_EQ(Get(At("prefs")), "mine");
	EXPECT_FALSE(seen.empty());
	EXPECT_EQ(fs::path(seen).parent_path(), fs::path(root));
}

TEST_F(SafeFiles, AFailedWriteLeavesTheTargetAndNoTemporary)
{
	Put(At("keep"), "old");
	fs::create_directory(At("folder"));
	Put(At("folder/inside"), "mine");

	SetAtomicRenameStep([](const char*, const char*) {
		errno = EIO;
		return -1;
	});
	AtomicWriteStep step = AtomicWriteStep::kCreate;
	EXPECT_EQ(Write(At("keep"), "new", &step), B_IO_ERROR);
	EXPECT_EQ(step, AtomicWriteStep::kReplace);
	EXPECT_EQ(Get(At("keep")), "old");
	SetAtomicRenameStep(nullptr);

	// A folder in the file's place is not replaced.
	EXPECT_NE(Write(At("folder"), "new", &step), B_OK);
	EXPECT_EQ(step, AtomicWriteStep::kReplace);
	EXPECT_EQ(Get(At("folder/inside")), "mine");

	// No folder to put a temporary file in.
	std::string reason;
	EXPECT_EQ(Write(At("nowhere/file"), "new", &step, &reason), B_ENTRY_NOT_FOUND);
	EXPECT_EQ(step, AtomicWriteStep::kCreate);
	EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;

	// A loop of links leads nowhere.
	fs::create_symlink("loop-b", At("loop-a"));
	fs::create_symlink("loop-a", At("loop-b"));
	EXPECT_NE(Write(At("loop-a"), "new", &step), B_OK);
	EXPECT_EQ(step, AtomicWriteStep::kCreate);

	EXPECT_EQ(Entries(root), (std::set<std::string>{"keep", "folder", "loop-a", "loop-b"}));
}

TEST_F(SafeFiles, TemporariesOfAWriterKilledHalfWayGoAtTheNextWrite)
{
	Put(At("prefs"), "old");
	// A writer killed with SIGKILL while its rename is held: its temporary file stays.
	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	pid_t writer = fork();
	ASSERT_GE(writer, 0);
	if (writer == 0) {
		static int signalFd;
		signalFd = ready[1];
		SetAtomicRenameStep([](const char*, const char*) {
			char byte = 1;
			(void)!write(signalFd, &byte, 1);
			pause();
			return -1;
		});
		const char content[] = "half";
		WriteFileAtomically((root + "/prefs").c_str(), content, 4, nullptr);
		_exit(0);
	}
	close(ready[1]);
	char byte;
	ASSERT_EQ(read(ready[0], &byte, 1), 1);
	close(ready[0]);
	kill(writer, SIGKILL);
	waitpid(writer, nullptr, 0);
	ASSERT_EQ(Entries(root).size(), 2u) << "the killed writer's temporary file";

	// The name an older build used, a live process's temporary, and look-alikes that are not
	// this file's temporaries.
	std::string dead = std::to_string(writer);
	Put(At("prefs." + dead + ".tmp"), "older build");
	std::string live = std::to_string(getppid());
	Put(At("prefs." + live + ".abcdef.tmp"), "someone writing now");
	Put(At("other." + dead + ".abcdef.tmp"), "not ours");
	Put(At("prefs.notes.tmp"), "not ours");
	fs::create_directory(At("prefs." + dead + ".zzzzzz.tmp"));

	ASSERT_EQ(Write(At("prefs"), "new"), B_OK);
	EXPECT_EQ(Get(At("prefs")), "new");
	EXPECT_EQ(Entries(root), (std::set<std::string>{"prefs", "prefs." + live + ".abcdef.tmp",
		"other." + dead + ".abcdef.tmp", "prefs.notes.tmp", "prefs." + dead + ".zzzzzz.tmp"}));
}

// What stands at the target decides before anything is made: nothing or a regular file (or a
// link to one) is written; a FIFO, a device (a node of /dev/null's own numbers, made here),
// a link to either, or a read-only file is refused with what it is, and stays as it was.
TEST_F(SafeFiles, OnlyARegularFileIsReplacedAndAReadOnlyOneOnlyWhenAskedTo)
{
	ASSERT_EQ(mkfifo(At("fifo").c_str(), 0644), 0);
	const bool devices = mknod(At("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
	fs::create_symlink("fifo", At("to-fifo"));
	Put(At("locked"), "keep me");
	ASSERT_EQ(chmod(At("locked").c_str(), 0444), 0);
	fs::create_symlink("locked", At("to-locked"));

	struct Case {
		std::string leaf;
		const char* said;
		status_t status;
	};
	std::vector<Case> cases = {
		{"fifo", "it is a FIFO, not a regular file", B_BAD_VALUE},
		{"to-fifo", "it is a FIFO, not a regular file", B_BAD_VALUE},
		{"locked", "it is read-only", B_NOT_ALLOWED},
		{"to-locked", "it is read-only", B_NOT_ALLOWED},
	};
	if (devices) {
		fs::create_symlink(At("null"), At("to-null"));
		cases.push_back({"null", "it is a character device, not a regular file", B_BAD_VALUE});
		cases.push_back({"to-null", "it is a character device, not a regular file",
			B_BAD_VALUE});
	}
	const std::set<std::string> before = Entries(root);
	for (const Case& test : cases) {
		std::string reason;
		AtomicWriteStep step = AtomicWriteStep::kWrite;
		EXPECT_EQ(Write(At(test.leaf), "new", &step, &reason), test.status) << test.leaf;
		EXPECT_EQ(step, AtomicWriteStep::kCreate) << test.leaf;
		EXPECT_EQ(reason.rfind("won't write " + At(test.leaf), 0), 0u) << reason;
		EXPECT_NE(reason.find(test.said), std::string::npos) << reason;
		EXPECT_EQ(CheckAtomicTarget(At(test.leaf).c_str(), AtomicReplace::kWritableOnly,
			&reason), test.status) << test.leaf;
		EXPECT_EQ(Entries(root), before) << test.leaf;
	}
	struct stat info;
	ASSERT_EQ(lstat(At("fifo").c_str(), &info), 0);
	EXPECT_TRUE(S_ISFIFO(info.st_mode));
	if (devices) {
		ASSERT_EQ(lstat(At("null").c_str(), &info), 0);
		EXPECT_TRUE(S_ISCHR(info.st_mode));
	}
	EXPECT_EQ(Get(At("locked")), "keep me");

	// Once the user has agreed, the read-only file is replaced, its mode kept.
	const char content[] = "agreed";
	EXPECT_EQ(WriteFileAtomically(At("to-locked").c_str(), content, 6, nullptr, nullptr,
		AtomicReplace::kEvenReadOnly), B_OK);
	EXPECT_EQ(Get(At("locked")), "agreed");
	ASSERT_EQ(stat(At("locked").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0444u);
	EXPECT_EQ(CheckAtomicTarget(At("new").c_str(), AtomicReplace::kWritableOnly, nullptr), B_OK);

	// Only a new file, when asked for that: whatever has the name already stays.
	Put(At("mine"), "mine");
	EXPECT_EQ(WriteFileAtomically(At("mine").c_str(), content, 6, nullptr, nullptr,
		AtomicReplace::kNever), B_FILE_EXISTS);
	EXPECT_EQ(Get(At("mine")), "mine");
	EXPECT_EQ(WriteFileAtomically(At("copy").c_str(), content, 6, nullptr, nullptr,
		AtomicReplace::kNever), B_OK);
	EXPECT_EQ(Get(At("copy")), "agreed");
	EXPECT_EQ(Entries(root).count("copy"), 1u);
}

// A writer ended by a signal while its temporary is written: the handler removes it, so none
// stays behind (the name is registered from its creation to its rename), whether the content
// was handed over whole or is being streamed through AtomicFile's descriptor.
TEST_F(SafeFiles, ASignalDuringAWriteLeavesNoTemporaryWhenTheHandlerRemovesIt)
{
	Put(At("render.wav"), "old");
	for (bool streamed : {false, true}) {
		SCOPED_TRACE(streamed ? "streamed" : "whole");
		int ready[2];
		ASSERT_EQ(pipe(ready), 0);
		pid_t writer = fork();
		ASSERT_GE(writer, 0);
		if (writer == 0) {
			static int signalFd;
			signalFd = ready[1];
			struct sigaction action = {};
			action.sa_handler = [](int signal) {
				remove_atomic_temporaries();
				::signal(signal, SIG_DFL);
				raise(signal);
			};
			sigaction(SIGTERM, &action, nullptr);
			const std::string content(1 << 20, 'x');
			char byte = 1;
			if (streamed) {
				AtomicFile file;
				if (file.Open(At("render.wav").c_str(), nullptr) == B_OK
					&& WriteAll(file.Descriptor(), content.data(), content.size())) {
					(void)!write(signalFd, &byte, 1);
					pause();
				}
				_exit(0);
			}
			SetAtomicRenameStep([](const char*, const char*) {
				char one = 1;
				(void)!write(signalFd, &one, 1);
				pause();
				return -1;
			});
			WriteFileAtomically(At("render.wav").c_str(), content.data(), content.size(),
				nullptr);
			_exit(0);
		}
		close(ready[1]);
		char byte;
		ASSERT_EQ(read(ready[0], &byte, 1), 1);  // written, the rename not yet done
		close(ready[0]);
		EXPECT_EQ(Entries(root).size(), 2u);
		kill(writer, SIGTERM);
		int status = 0;
		waitpid(writer, &status, 0);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
		EXPECT_EQ(Entries(root), std::set<std::string>{"render.wav"});
		EXPECT_EQ(Get(At("render.wav")), "old");
	}
}

// A streamed write: the temporary is written, sought and read through the descriptor while the
// target (here through a link) still holds its old content; Commit puts it in place with the
// old file's mode, the link staying a link. Abandoned, by call or by destruction, it leaves the
// target and no temporary.
TEST_F(SafeFiles, AStreamedWriteAppearsOnlyWhenCommitted)
{
	fs::create_directory(At("takes"));
	Put(At("takes/take.wav"), "old take");
	ASSERT_EQ(chmod(At("takes/take.wav").c_str(), 0600), 0);
	fs::create_symlink("takes/take.wav", At("link.wav"));
	const std::set<std::string> before = Entries(At("takes"));

	for (const char* how : {"Abandon", "destructor"}) {
		SCOPED_TRACE(how);
		auto file = std::make_unique<AtomicFile>();
		std::string reason;
		ASSERT_EQ(file->Open(At("link.wav").c_str(), &reason), B_OK) << reason;
		ASSERT_TRUE(WriteAll(file->Descriptor(), "dropped", 7));
		EXPECT_EQ(Entries(At("takes")).size(), before.size() + 1);
		if (strcmp(how, "Abandon") == 0) {
			file->Abandon();
			EXPECT_EQ(file->Descriptor(), -1);
		}
		file.reset();
		EXPECT_EQ(Entries(At("takes")), before);
		EXPECT_EQ(Get(At("takes/take.wav")), "old take");
	}

	AtomicFile file;
	std::string reason;
	ASSERT_EQ(file.Open(At("link.wav").c_str(), &reason), B_OK) << reason;
	const int fd = file.Descriptor();
	ASSERT_GE(fd, 0);
	EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
	EXPECT_EQ(fs::path(file.TemporaryPath()).parent_path(), fs::path(At("takes")));
	ASSERT_TRUE(WriteAll(fd, "....new take", 12));
	ASSERT_EQ(pwrite(fd, "HEAD", 4, 0), 4);  // a header finished last, as encoders do
	char back[4];
	ASSERT_EQ(pread(fd, back, 4, 8), 4);
	EXPECT_EQ(std::string(back, 4), "take");
	EXPECT_EQ(Get(At("takes/take.wav")), "old take");
	EXPECT_EQ(Get(file.TemporaryPath()), "HEADnew take");

	ASSERT_EQ(file.Commit(&reason), B_OK) << reason;
	EXPECT_EQ(file.Descriptor(), -1);
	EXPECT_EQ(Get(At("takes/take.wav")), "HEADnew take");
	EXPECT_TRUE(fs::is_symlink(At("link.wav")));
	struct stat info;
	ASSERT_EQ(stat(At("takes/take.wav").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0600u);
	EXPECT_EQ(Entries(At("takes")), before);
	EXPECT_NE(file.Commit(&reason), B_OK) << "committed twice";
}

// What stands at the name is checked again when a streamed write is committed, as a long
// render may have been going for minutes: whatever has come to be there since Open and may not
// be replaced stays, and so does the file a link has been turned to.
TEST_F(SafeFiles, AStreamedWriteKeepsWhatCameToTheNameMeanwhile)
{
	struct Case {
		const char* what;
		AtomicReplace replace;
		std::function<void()> meanwhile;
		status_t status;
		const char* said;
	};
	Put(At("elsewhere"), "elsewhere");
	const Case cases[] = {
		{"a FIFO in the file's place", AtomicReplace::kWritableOnly,
			[&] { ASSERT_EQ(mkfifo(At("out").c_str(), 0644), 0); }, B_BAD_VALUE,
			"it is a FIFO, not a regular file"},
		{"the file made read-only", AtomicReplace::kWritableOnly,
			[&] {
				Put(At("out"), "kept");
				ASSERT_EQ(chmod(At("out").c_str(), 0444), 0);
			},
			B_NOT_ALLOWED, "it is read-only"},
		{"a file where only a new one may go", AtomicReplace::kNever,
			[&] { Put(At("out"), "kept"); }, B_FILE_EXISTS, "File exists"},
		{"a link turned to another file", AtomicReplace::kWritableOnly,
			[&] {
				fs::remove(At("out"));
				fs::create_symlink("elsewhere", At("out"));
			},
			B_BUSY, "it changed while the file was written"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove(At("out"));
		if (strcmp(c.what, "a link turned to another file") == 0)
			Put(At("out"), "first");
		AtomicFile file;
		std::string reason;
		ASSERT_EQ(file.Open(At("out").c_str(), &reason, nullptr, c.replace), B_OK) << reason;
		ASSERT_TRUE(WriteAll(file.Descriptor(), "new", 3));
		c.meanwhile();
		AtomicWriteStep step = AtomicWriteStep::kWrite;
		EXPECT_EQ(file.Commit(&reason, &step), c.status);
		EXPECT_NE(reason.find(c.said), std::string::npos) << reason;
		EXPECT_EQ(Entries(root), (std::set<std::string>{"elsewhere", "out"}));
		EXPECT_EQ(Get(At("elsewhere")), "elsewhere");
		if (fs::is_regular_file(At("out")) && !fs::is_symlink(At("out"))) {
			EXPECT_EQ(Get(At("out")), "kept");
		}
	}
}

}  // namespace
