// Hostile sound files loaded into a playing program: each one either fails with the one
// diagnostic line or plays, and the tracks loaded before keep sounding throughout.
#include <SimpleGameSound.h>

#include <sys/stat.h>
#include <unistd.h>

#include "HostileFiles.h"
#include "RunningKlapo.h"
#include "SoundFixtures.h"
#include "TestSupport.h"

namespace reliability {
namespace {

constexpr int32 kTarget = 7;          // panned right: the right channel is this track alone
constexpr int64 kListenFrames = 5292;  // 120 ms
constexpr int64 kTailFrames = 2646;    // the last 60 ms of it, after any fade-out

const char* const kDiagnostic = "InitCheck() failed.\n";
// How many listening windows a sound may take to come: on a machine loaded with other
// real-time threads the sound thread may start its next hits late, which is not what this test
// is about. Two seconds; a track that stays silent that long has lost its sound.
constexpr int32 kPatience = 17;

const char* OutcomeName(Outcome outcome)
{
	switch (outcome) {
		case Outcome::kFails: return "fails";
		case Outcome::kPlays: return "plays";
		default: return "either";
	}
}

class HostileFilesTest : public RunningKlapo {};

TEST_F(HostileFilesTest, EachFileFailsCleanlyOrPlaysWhileTheOtherTracksKeepPlaying)
{
	StartListening();
	PrepareTracks();
	LoadTones();
	app->player->SetMPulseSpeed(10000);
	TogglePlay();

	std::vector<float> before = tap->Next(kListenFrames);
	std::string missing;
	ASSERT_TRUE(TonesHeard(before, &missing)) << "before any hostile file:" << missing;

	int32 failed = 0;
	int32 played = 0;
	for (const HostileFile& file : make_hostile_files(sounds.Path())) {
		SCOPED_TRACE(file.what + " (" + file.path + ")");
		std::string printed;
		int32 result = InitSound(file.path, kTarget, &printed);
		int64 frames = 0;
		ASSERT_TRUE(testsupport::RunOnLooper(app, [&] {
			BSimpleGameSound* voice = app->player->voices[kTarget].load();
			frames = voice != nullptr ? voice->FrameCount() : 0;
		}));

		if (result == 0) {
			played++;
			EXPECT_EQ(printed, "");
			EXPECT_NE(file.expected, Outcome::kFails) << "loaded although it must not";
		} else {
			failed++;
			EXPECT_EQ(result, -1);
			EXPECT_EQ(printed, kDiagnostic);
			EXPECT_NE(file.expected, Outcome::kPlays) << "refused although it is a sound";
		}

		// Listens until the earlier tracks and, for a file that loaded, its track are heard.
		bool sounds = result == 0 && frames >= 441;
		bool tonesHeard = false;
		float right = 0;
		for (int32 window = 0; window < kPatience && !(tonesHeard && (!sounds || right > 0.2f));
			 window++) {
			std::vector<float> heard = tap->Next(kListenFrames);
			missing.clear();
			tonesHeard = TonesHeard(heard, &missing);
			right = PeakOf(heard, 1, kListenFrames - kTailFrames);
			if (result != 0) {
				// The track's earlier sound is gone with the failed load.
				EXPECT_LT(right, 1e-4f) << "a refused file still sounds";
			}
		}
		EXPECT_TRUE(tonesHeard) << "earlier tracks went quiet:" << missing;
		if (sounds) {
			EXPECT_GT(right, 0.2f) << "loaded (" << frames << " frames, expected "
				<< OutcomeName(file.expected) << ") but not heard";
		}
	}
	printf("hostile files: %d refused, %d played\n", (int)failed, (int)played);
	EXPECT_GT(failed, 20);
	EXPECT_GT(played, 20);

	// Still playing, still answering.
	EXPECT_TRUE(app->player->IsPlaying());
	TogglePlay();
	EXPECT_FALSE(app->player->IsPlaying());
}

TEST_F(HostileFilesTest, AnUnreadableFileFails)
{
	if (geteuid() == 0)
		GTEST_SKIP() << "running as root, which reads any file whatever its mode: the "
			"unreadable case cannot be made here";
	StartListening();
	std::string path = sounds.Path("locked.wav");
	ASSERT_TRUE(write_sine(path, 441.0, 4410));
	ASSERT_EQ(chmod(path.c_str(), 0), 0);
	std::string printed;
	EXPECT_EQ(InitSound(path, 0, &printed), -1);
	EXPECT_EQ(printed, kDiagnostic);
}

}  // namespace
}  // namespace reliability
