// Writes the seed corpora of the fuzzers: flattened messages like the settings file, and small
// sound files in every format and layout the loader takes. Usage: make_seeds OUTDIR
#include <DataIO.h>
#include <Message.h>
#include <Rect.h>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "SessionFormat.h"

static void WriteFile(const std::string& path, const void* data, size_t size)
{
	FILE* file = fopen(path.c_str(), "wb");
	if (file == nullptr) {
		perror(path.c_str());
		return;
	}
	fwrite(data, 1, size, file);
	fclose(file);
}

static void WriteMessage(const std::string& path, const BMessage& message)
{
	ssize_t size = message.FlattenedSize();
	std::vector<char> flat(size);
	if (message.Flatten(flat.data(), size) == B_OK)
		WriteFile(path, flat.data(), flat.size());
}

static void WriteSound(const std::string& path, int format, int channels, int rate, int frames)
{
	SF_INFO info = {};
	info.samplerate = rate;
	info.channels = channels;
	info.format = format;
	SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
	if (file == nullptr) {
		fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
		return;
	}
	std::vector<float> samples(frames * channels);
	for (int i = 0; i < frames; i++) {
		for (int c = 0; c < channels; c++)
			samples[i * channels + c] = 0.5f * std::sin(2 * M_PI * 440.0 * (c + 1) * i / rate)
				* std::exp(-8.0 * i / frames);
	}
	sf_writef_float(file, samples.data(), frames);
	sf_close(file);
}

int main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: make_seeds OUTDIR\n");
		return 2;
	}
	std::string out = argv[1];
	std::string messages = out + "/unflatten/";
	std::string sounds = out + "/soundfile/";
	std::string sessions = out + "/session/";

	BMessage settings(0);
	settings.AddRect("klapoWindowRect", BRect(50, 100, 802, 550));
	settings.AddRect("optionWindowRect", BRect(5, 100, 205, 300));
	WriteMessage(messages + "settings", settings);

	BMessage oneKey(0);
	oneKey.AddRect("klapoWindowRect", BRect(10, 20, 762, 488));
	WriteMessage(messages + "one-key", oneKey);

	BMessage mixed(four_char_code("drsn"));
	mixed.AddInt16("which", 3);
	mixed.AddInt16("left", 10);
	mixed.AddInt16("right", 20);
	mixed.AddInt64("when", 123456789);
	mixed.AddString("name", "kick.wav");
	mixed.AddBool("flag", true);
	mixed.AddFloat("f", 0.5f);
	mixed.AddDouble("d", 0.25);
	mixed.AddPoint("p", BPoint(3, 4));
	BMessage nested(four_char_code("nest"));
	nested.AddInt32("deep", 7);
	mixed.AddMessage("inner", &nested);
	WriteMessage(messages + "mixed", mixed);

	WriteMessage(messages + "empty", BMessage());

	const int frames = 512;
	WriteSound(sounds + "pcm16-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, frames);
	WriteSound(sounds + "pcm24-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, frames);
	WriteSound(sounds + "float-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, frames);
	WriteSound(sounds + "u8-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, frames);
	WriteSound(sounds + "pcm32-4ch.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 4, 96000, frames);
	WriteSound(sounds + "pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 22050, frames);
	WriteSound(sounds + "mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, frames);
	WriteSound(sounds + "stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 4096);

	SessionState* fresh = new SessionState();
	std::string text = FormatSession(*fresh, "/home/user/beats");
	WriteFile(sessions + "start-up.klapo", text.data(), text.size());
	SessionState* busy = new SessionState();
	busy->microPulsePeriod = 42875;
	busy->activeTrack = 5;
	for (int t = 0; t < kTrackCount; t++) {
		TrackState& track = busy->tracks[t];
		track.sound = t % 2 == 0 ? "/home/user/beats/kit/" + std::to_string(t) + ".wav"
			: "/usr/share/sounds/" + std::to_string(t) + ".flac";
		for (int i = 0; i < kStepCount; i++) {
			track.events[i] = (float)((i * 7 + t) % 101) / 100.0f;
			track.pan[i] = (float)((i + t) % 101) / 50.0f - 1.0f;
			track.gain[i] = 1.0f / (float)(1 + (i % 9));
			track.freq[i] = -track.pan[i];
			track.hits[i] = (i + t) % 3 == 0;
		}
		track.loopLeft = (int16)(10 * t);
		track.loopRight = (int16)(600 - t);
		track.speed = 0.1f * (float)t;
		track.position = 3.5f + (float)t;
		track.lumpiness = (int16)(t * 12);
		track.freqRange = 1234.5f;
		track.glissTime = 250000.0f;
		track.trackGain = 0.3f;
		track.muted = t == 3;
		track.zoomed = t == 1;
	}
	text = FormatSession(*busy, "/home/user/beats");
	WriteFile(sessions + "busy.klapo", text.data(), text.size());
	// Names that are not UTF-8, in their escaped form, inside the folder and outside it.
	busy->tracks[2].sound = "/home/user/beats/caf\xE9 100%.wav";
	busy->tracks[5].sound = "/old/\xFF\xC3(\xE6\x97\xA5.flac";
	text = FormatSession(*busy, "/home/user/beats");
	WriteFile(sessions + "escaped.klapo", text.data(), text.size());
	// Three scenes, one with a sound of its own, and a song.
	busy->scenes.resize(3);
	for (int s = 0; s < 3; s++) {
		for (int t = 0; t < kTrackCount; t++) {
			busy->scenes[s].tracks[t] = busy->tracks[t];
			busy->scenes[s].tracks[t].sound.clear();
			busy->scenes[s].tracks[t].position = 0.0f;
			busy->scenes[s].tracks[t].zoomed = false;
			busy->scenes[s].tracks[t].loopRight = (int16)(500 + s);
		}
	}
	busy->scenes[2].tracks[4].sound = "/home/user/beats/kit/other.wav";
	busy->currentScene = 1;
	busy->chain = {{0, 2}, {1, 1}, {2, 4}, {0, 1}};
	text = FormatSession(*busy, "/home/user/beats");
	WriteFile(sessions + "scenes.klapo", text.data(), text.size());
	delete fresh;
	delete busy;
	return 0;
}
