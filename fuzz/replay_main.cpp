// Runs a fuzz target's entry point over files and folders of inputs (seeds and every input that
// once crashed), so the normal build keeps them as regression tests.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

static int sRan = 0;

static void RunFile(const std::string& path)
{
	FILE* file = fopen(path.c_str(), "rb");
	if (file == nullptr)
		return;
	std::vector<uint8_t> data;
	uint8_t chunk[65536];
	size_t got;
	while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
		data.insert(data.end(), chunk, chunk + got);
	fclose(file);
	LLVMFuzzerTestOneInput(data.data(), data.size());
	sRan++;
}

static void RunPath(const std::string& path)
{
	struct stat info;
	if (stat(path.c_str(), &info) != 0)
		return;
	if (!S_ISDIR(info.st_mode)) {
		RunFile(path);
		return;
	}
	DIR* dir = opendir(path.c_str());
	if (dir == nullptr)
		return;
	while (dirent* entry = readdir(dir)) {
		std::string name = entry->d_name;
		if (name != "." && name != "..")
			RunPath(path + "/" + name);
	}
	closedir(dir);
}

int main(int argc, char** argv)
{
	if (LLVMFuzzerInitialize != nullptr)
		LLVMFuzzerInitialize(&argc, &argv);
	for (int i = 1; i < argc; i++)
		RunPath(argv[i]);
	printf("replayed %d inputs\n", sRan);
	return 0;
}
