// The real application object started as the program starts it (headless display, offline
// audio device), with its sound rendered in real time on a thread of our own, the way a device
// would pull it, so that tests can listen to what comes out while they push at the program.
#pragma once

#include <SupportDefs.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ShellFixture.h"

namespace reliability {

// Renders the offline device one 512-frame buffer at a time, paced by the clock, and keeps
// every stereo frame. Test thread: construct, read, destroy.
class AudioTap {
public:
	AudioTap();
	~AudioTap();

	int64 Frames();
	// Waits until the frames [from, from + count) are rendered (false after 20 s) and copies
	// them, interleaved stereo, into `out`.
	bool Get(int64 from, int64 count, std::vector<float>& out);
	// The next `count` frames from now.
	std::vector<float> Next(int64 count);

private:
	void Loop();

	std::mutex fLock;
	std::vector<float> fFrames;
	std::atomic<bool> fQuit{false};
	std::thread fThread;
};

// Amplitude of the tone of `hz` in one channel (0 left, 1 right) of interleaved stereo.
double ToneLevel(const std::vector<float>& stereo, int32 channel, double hz);
// Largest magnitude in one channel of interleaved stereo, from frame `from` on.
float PeakOf(const std::vector<float>& stereo, int32 channel, int64 from = 0);

// A started program with a listening tap. The tones of tracks 0 to 3 are sines on the left
// channel; tracks 4 to 7 are panned right.
class RunningKlapo : public shelltest::ShellTest {
protected:
	static constexpr double kTones[4] = {1000.0, 1500.0, 2250.0, 3375.0};

	void TearDown() override;

	// Start-up, then the tap.
	void StartListening();
	// Every track: a hit on every step, one step per pulse, full gain, pan left for tracks 0 to
	// 3 and right for 4 to 7, no frequency offset.
	void PrepareTracks();
	// Loads the tone files into tracks 0 to 3 and expects each to work.
	void LoadTones();
	// MSG_PLAY to the application; waits for the player to follow.
	void TogglePlay();
	// The player's InitSound on the application's thread, as loading calls it; `printed` gets
	// what it wrote to standard output.
	int32 InitSound(const std::string& path, int32 track, std::string* printed);
	// Whether every tone of tracks 0 to 3 is in the left channel of `stereo`; names the
	// missing ones in `missing`.
	bool TonesHeard(const std::vector<float>& stereo, std::string* missing);

	AudioTap* tap = nullptr;
};

}  // namespace reliability
