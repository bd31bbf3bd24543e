#include "StemFiles.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <AtomicWrite.h>
#include <PathParts.h>

StemFiles::StemFiles(const std::string& folder, const std::string (&sounds)[kTrackCount],
	int32 rate)
	: fFolder(folder),
	  fRate(rate)
{
	for (int32 t = 0; t < kTrackCount; t++)
		fNames[t] = NameFor(t, sounds[t]);
}

std::string StemFiles::NameFor(int32 track, const std::string& sound)
{
	if (sound.empty())
		return "";
	std::string name = LeafOf(sound);
	const size_t dot = name.rfind('.');
	if (dot != std::string::npos && dot > 0)
		name.resize(dot);
	return std::to_string(track) + "-" + name + ".wav";
}

bool StemFiles::Prepare(std::string* problem)
{
	struct stat info;
	if (stat(fFolder.c_str(), &info) != 0) {
		if (errno != ENOENT || mkdir(fFolder.c_str(), 0777) != 0) {
			*problem = fFolder + ": " + strerror(errno);
			return false;
		}
	} else if (!S_ISDIR(info.st_mode)) {
		*problem = fFolder + ": is not a folder";
		return false;
	}
	if (access(fFolder.c_str(), W_OK | X_OK) != 0) {
		*problem = "can't write in " + fFolder + ": " + strerror(errno);
		return false;
	}
	for (int32 t = 0; t < kTrackCount; t++) {
		if (fNames[t].empty())
			continue;
		const std::string path = fFolder + "/" + fNames[t];
		if (lstat(path.c_str(), &info) == 0) {
			*problem = path + " is already there: stems never replace a file";
			return false;
		}
		std::string reason;
		if (fFiles[t].Open(path.c_str(), &reason, nullptr, AtomicReplace::kNever) != B_OK) {
			*problem = path + ": " + reason;
			return false;
		}
		fWriters[t] = std::make_unique<SoundFileWriter>(SoundFileFormat::kFloat, fRate,
			fFiles[t].Descriptor());
		if (fWriters[t]->InitCheck() != B_OK) {
			*problem = fWriters[t]->Problem();
			return false;
		}
	}
	return true;
}

bool StemFiles::Write(int32 track, const float* frames, int32 count)
{
	if (track < 0 || track >= kTrackCount || fWriters[track] == nullptr)
		return true;
	float peak = fPeaks[track];
	for (int32 i = 0; i < count * 2; i++)
		peak = std::fmax(peak, std::fabs(frames[i]));
	fPeaks[track] = peak;
	if (fWriters[track]->Write(frames, count) == B_OK)
		return true;
	if (!fWriteFailed) {
		const int error = fWriters[track]->WriteError();
		fprintf(stderr, "klapo: --stems: %s/%s: can't write %s: %s\n", fFolder.c_str(),
			fNames[track].c_str(), fFiles[track].TemporaryPath().c_str(),
			error != 0 ? strerror(error) : fWriters[track]->Problem().c_str());
		fWriteFailed = true;
	}
	return false;
}

bool StemFiles::Finish(std::vector<std::string>* written, std::string* problem)
{
	for (int32 t = 0; t < kTrackCount; t++) {
		if (fWriters[t] == nullptr)
			continue;
		// A track that stayed silent (muted, no hits, or no sound to play) has no stem.
		if (!(fPeaks[t] > 0)) {
			fWriters[t].reset();
			fFiles[t].Abandon();
			continue;
		}
		const std::string path = fFolder + "/" + fNames[t];
		if (fWriters[t]->Finish() != B_OK) {
			const int error = fWriters[t]->WriteError();
			*problem = path + (error != 0 ? ": can't write " + fFiles[t].TemporaryPath() + ": "
				+ strerror(error) : ": can't encode the sound: " + fWriters[t]->Problem());
			return false;
		}
		fWriters[t].reset();
		std::string reason;
		if (fFiles[t].Commit(&reason) != B_OK) {
			*problem = path + ": " + reason;
			return false;
		}
		written->push_back(fNames[t]);
	}
	return true;
}
