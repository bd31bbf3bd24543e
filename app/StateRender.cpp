#include "StateRender.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <AtomicWrite.h>
#include <EntryRef.h>
#include <OfflineOutput.h>
#include <PathParts.h>
#include <SimpleGameSound.h>

#include "KlapoPlayer.h"
#include "PulsePeriod.h"
#include "SessionFormat.h"
#include "Song.h"
#include "SongMode.h"

namespace {

// The tracks of `state` and their sounds into the song and the player, as opening a session
// does. False (said) when a sound named on the command line cannot be read.
bool PutState(const RenderOrder& order, Song* song, KlapoPlayer* player, const RenderHooks& hooks)
{
	const SessionState& state = order.state;
	for (int32 t = 0; t < kTrackCount; t++) {
		ApplyTrack(state.tracks[t], &song->tracks[t]);
		const std::string& sound = state.tracks[t].sound;
		if (sound.empty())
			continue;
		entry_ref ref(sound.c_str());
		BSimpleGameSound* voice = new BSimpleGameSound(&ref, &player->mixer);
		if (voice->InitCheck() != B_OK) {
			delete voice;
			hooks.say(sound + ": can't be read as a sound"
				+ (order.soundsRequired ? "" : "; its track stays silent"));
			if (order.soundsRequired)
				return false;
			continue;
		}
		player->ReplaceVoice(t, voice);
	}
	// Each track on the note the program's MIDI out would give it.
	for (int32 t = 0; t < kTrackCount; t++)
		player->Midi().SetTrackNote(t, state.tracks[t].midiNote, state.tracks[t].sound);
	player->SetMPulseSpeed(state.microPulsePeriod);
	song->wholeSteps = state.wholeSteps;
	// A version 2 session's scenes and song, for the song's render.
	ApplyScenes(state, song);
	return true;
}

// How long the render is, or false (a bad request, said) when longer than ten minutes.
// `songPulses`: the song's, when the render plays one (0: none).
bool Plan(const RenderOrder& order, const Song& song, bigtime_t period, int64 songPulses,
	RenderPlan* plan, const RenderHooks& hooks)
{
	if (order.seconds > 0) {
		plan->bodyFrames = llround(order.seconds * kRenderRate);
		plan->pulses = (int64)std::ceil(order.seconds * 1e6 / (double)period);
		plan->tail = false;
		return true;
	}
	plan->pulses = order.pulses > 0 ? order.pulses
		: songPulses > 0 ? songPulses
		: default_render_pulses(song.tracks[0], period, song.wholeSteps);
	// Known only now that the period is: a render is at most ten minutes long.
	if ((double)plan->pulses * (double)period > (double)kLongestRender) {
		hooks.say("--render: longer than ten minutes: " + std::to_string(plan->pulses)
			+ " pulses of " + std::to_string(period) + " us");
		return false;
	}
	plan->bodyFrames = llround((double)plan->pulses * (double)period * kRenderRate / 1e6);
	return true;
}

}  // namespace

bool check_render_output(const std::string& out,
	const std::function<void(const std::string& line)>& say)
{
	struct stat info;
	if (stat(out.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
		say(out + ": is a folder");
		return false;
	}
	std::string reason;
	if (CheckAtomicTarget(out.c_str(), AtomicReplace::kWritableOnly, &reason) != B_OK) {
		say(reason);
		return false;
	}
	const std::string folder = FolderOf(out);
	if (access(folder.c_str(), W_OK | X_OK) != 0) {
		say(out + ": can't write in " + folder + ": " + strerror(errno));
		return false;
	}
	return true;
}

RenderEnd render_state(RenderOrder& order, const RenderHooks& hooks)
{
	RenderEnd end;
	order.extras.SetSay(hooks.say);
	if (!order.extras.Prepare(order.state))
		return end;
	// Declared in this order so that the player (and its voices) go before the song and the
	// mixer they play into.
	OfflineOutput output(order.extras.TrackOutputs());
	std::unique_ptr<Song> song(new Song());
	std::unique_ptr<KlapoPlayer> player(
		new KlapoPlayer("KlapoLooper", 110, *song, output.Mixer()));
	if (!PutState(order, song.get(), player.get(), hooks))
		return end;

	const bigtime_t period = pulse_wait(player->GetMPulseSpeed());
	int32 trackNotes[kTrackCount];
	for (int32 t = 0; t < kTrackCount; t++)
		trackNotes[t] = player->Midi().Note(t);
	RenderPlan plan;
	// A session with a song renders the song, from its first entry.
	SongMode songMode;
	const int64 songPulses = start_song_render(player.get(), &songMode, period, &plan);
	if (!Plan(order, *song, period, songPulses, &plan, hooks)) {
		end.status = 2;
		return end;
	}

	// The file is encoded straight into the temporary that becomes OUT once complete, so that a
	// render's memory stays the same however long it is; until then OUT stays as it was, and
	// the temporary goes with a failure, a cancel or a quit signal.
	const std::string& shown = order.shownOut;
	AtomicFile file;
	std::string reason;
	if (file.Open(order.out.c_str(), &reason) != B_OK) {
		hooks.say(shown + ": " + reason);
		return end;
	}
	SoundFileWriter writer(order.format, kRenderRate, file.Descriptor());
	if (writer.InitCheck() != B_OK) {
		hooks.say(shown + ": " + writer.Problem());
		return end;
	}
	RenderResult result;
	status_t status = render_player(player.get(), output, plan,
		[&](const float* frames, int32 count) {
			if (hooks.keepGoing && !hooks.keepGoing()) {
				end.stopped = true;
				return false;
			}
			return writer.Write(frames, count) == B_OK;
		},
		hooks.progress, &result, order.extras.Taps(period, player->PulsesPerBeat(), trackNotes));
	end.seconds = result.seconds;
	if (end.stopped)
		return end;
	if (status != B_OK && order.extras.TapFailed())
		return end;
	if (status == B_OK)
		status = writer.Finish();
	if (status != B_OK && writer.WriteError() != 0) {
		hooks.say(shown + ": can't write " + file.TemporaryPath() + ": "
			+ strerror(writer.WriteError()));
		return end;
	}
	if (status != B_OK) {
		hooks.say(shown + ": can't encode the sound: "
			+ (writer.Problem().empty() ? std::string(strerror(EIO)) : writer.Problem()));
		return end;
	}
	if (file.Commit(&reason) != B_OK) {
		hooks.say(shown + ": " + reason);
		return end;
	}
	if (!order.extras.Finish())
		return end;
	end.status = 0;
	end.frames = result.frames;
	end.peak = result.peak;
	end.clamped = writer.ClampedSamples();
	return end;
}
