#include "OfflineRender.h"

#include <cmath>
#include <vector>

#include <GameMixer.h>
#include <OfflineOutput.h>
#include <OS.h>

#include "KlapoPlayer.h"
#include "PulsePeriod.h"
#include "Song.h"
#include "SongMode.h"

namespace {

constexpr int32 kBlockFrames = kMaxRenderFrames;
// Quieter than the smallest step of a 24-bit file: the tail has rung out.
constexpr float kSilence = 1.0f / (1 << 24);

int64 frame_of_time(bigtime_t time)
{
	return llround((double)time * kRenderRate / 1e6);
}

}  // namespace

int64 default_render_pulses(const Track& track0, bigtime_t period, bool wholeSteps)
{
	const int64 longest = kLongestRender / (period > 0 ? period : 1);
	const double speed = track0.speed;
	const double length = track0.loop.Get().loopLength + (wholeSteps ? 1 : 0);
	if (!(speed > 0) || !std::isfinite(speed))
		return longest;
	const double pulses = std::ceil(length / speed);
	if (!(pulses >= 1))
		return 1;
	return pulses < (double)longest ? (int64)pulses : longest;
}

int64 start_song_render(KlapoPlayer* player, SongMode* mode, bigtime_t period, RenderPlan* plan)
{
	if (!mode->Start(player))
		return 0;
	plan->afterPulse = [player, mode] { mode->Follow(player); };
	return SongMode::TotalPulses(player->song, kLongestRender / (period > 0 ? period : 1) + 1);
}

status_t render_player(KlapoPlayer* player, OfflineOutput& output, const RenderPlan& plan,
	const RenderSink& sink, const RenderProgress& progress, RenderResult* result,
	const RenderTaps& taps)
{
	const TrackSink& tracks = taps.tracks;
	GameMixer* mixer = &output.Mixer();
	const bigtime_t start = system_time();
	const bigtime_t period = pulse_wait(player->GetMPulseSpeed());
	// Pulse n is due at origin + n x period in the stream's time; its sounds land at that
	// frame plus the mixer's fixed latency, where the render begins.
	const int64 firstFrame = output.FramesRendered();
	const bigtime_t origin = llround((double)firstFrame * 1e6 / kRenderRate);
	const int64 outStart = mixer->FrameOfStamp(origin);
	const int64 bodyEnd = outStart + plan.bodyFrames;
	const int64 tailEnd = bodyEnd + (plan.tail ? frame_of_time(kLongestTail) : 0);

	float block[kBlockFrames * 2];
	// Each track's share of the block, when stems are asked for.
	std::vector<float> trackFrames(tracks ? (size_t)kTrackCount * kBlockFrames * 2 : 0);
	float* trackBlocks[kTrackCount] = {};
	for (int32 t = 0; tracks && t < kTrackCount; t++)
		trackBlocks[t] = trackFrames.data() + (size_t)t * kBlockFrames * 2;
	int64 device = firstFrame;
	int64 pulse = 0;
	float peak = 0;
	status_t status = B_OK;
	while (device < tailEnd) {
		// Every pulse due before the end of the next block goes out before it, as the pulse
		// thread sends pulses ahead of their time; the latency keeps their sounds ahead of it.
		while (pulse < plan.pulses
			&& frame_of_time(origin + pulse * period) < device + kBlockFrames) {
			player->Pulse(origin + pulse * period);
			pulse++;
			if (plan.afterPulse)
				plan.afterPulse();
		}
		status = output.Render(block, kBlockFrames, tracks ? trackBlocks : nullptr);
		if (status != B_OK)
			break;
		if (taps.midi) {
			RenderedMidi midi[64];
			int32 got;
			do {
				got = output.TakeMidi(midi, 64);
				for (int32 i = 0; i < got; i++)
					taps.midi(midi[i].frame - outStart, midi[i].bytes, midi[i].size);
			} while (got == 64);
		}
		const int64 blockStart = device;
		device += kBlockFrames;
		const int64 from = outStart > blockStart ? outStart - blockStart : 0;
		const int64 to = tailEnd < device ? tailEnd - blockStart : kBlockFrames;
		if (from >= to)
			continue;
		float blockPeak = 0;
		for (int64 i = from * 2; i < to * 2; i++)
			blockPeak = std::fmax(blockPeak, std::fabs(block[i]));
		// In the tail, the first silent block ends the render (it is not kept).
		const bool inTail = blockStart + from >= bodyEnd;
		if (inTail && blockPeak < kSilence)
			break;
		peak = std::fmax(peak, blockPeak);
		if (!sink(block + from * 2, (int32)(to - from))) {
			status = B_INTERRUPTED;
			break;
		}
		for (int32 t = 0; tracks && t < kTrackCount && status == B_OK; t++) {
			if (!tracks(t, trackBlocks[t] + from * 2, (int32)(to - from)))
				status = B_INTERRUPTED;
		}
		if (status != B_OK)
			break;
		if (result != nullptr)
			result->frames += to - from;
		if (progress)
			progress(device - outStart, bodyEnd - outStart);
	}
	if (result != nullptr) {
		result->peak = peak;
		result->seconds = (double)(system_time() - start) / 1e6;
	}
	return status;
}
