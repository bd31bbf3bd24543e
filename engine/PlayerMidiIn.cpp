#include "PlayerMidiIn.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <vector>

#include <pthread.h>

#include <GameMixer.h>
#include <Message.h>
#include <MidiIn.h>

#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "MidiClockTempo.h"
#include "Song.h"

PlayerMidiIn::PlayerMidiIn(KlapoPlayer& player)
	:
	fPlayer(player)
{
}

PlayerMidiIn::~PlayerMidiIn()
{
	Stop();
}

void PlayerMidiIn::Start(const BMessenger& target, bool muteNotes, bool followClock)
{
	if (fThread.joinable())
		return;
	fTarget = target;
	fMuteNotes = muteNotes;
	fFollowClock = followClock;
	fQuit.store(false);
	// What came in before anyone listened is old: not played now.
	MidiInEvent stale;
	while (midi_in_pop(&stale)) {
	}
	try {
		fThread = std::thread(&PlayerMidiIn::Run, this);
		// Named, so that it can be told apart in top and in a test of its wake-ups.
		pthread_setname_np(fThread.native_handle(), "klapo midi in");
	} catch (const std::system_error&) {
		fprintf(stderr, "klapo: no thread for MIDI in\n");
	}
}

void PlayerMidiIn::Stop()
{
	if (!fThread.joinable())
		return;
	fQuit.store(true);
	midi_in_wake();
	fThread.join();
}

void PlayerMidiIn::SetWantedControl(uint8 channel, uint8 number, bool wanted)
{
	const int32 knob = (channel & 15) * 128 + (number & 127);
	const uint64 bit = (uint64)1 << (knob % 64);
	if (wanted)
		fWanted[knob / 64].fetch_or(bit);
	else
		fWanted[knob / 64].fetch_and(~bit);
}

void PlayerMidiIn::Run()
{
	MidiClockTempo clock(fPlayer.mixer.Rate());
	// The last value of each wanted knob since the wake-up, and the knobs that have one, in
	// the order they first came.
	int16 knobValue[kKnobs];
	std::fill(std::begin(knobValue), std::end(knobValue), (int16)-1);
	std::vector<int32> changedKnobs;
	changedKnobs.reserve(kKnobs);
	while (!fQuit.load()) {
		MidiInEvent event;
		while (midi_in_pop(&event)) {
			const MidiMessage& message = event.message;
			switch (message.kind) {
				case MidiMessage::kControlChange:
				{
					const int32 knob = message.channel * 128 + (message.data1 & 127);
					if ((fWanted[knob / 64].load(std::memory_order_relaxed)
						& ((uint64)1 << (knob % 64))) == 0)
						break;
					if (knobValue[knob] < 0)
						changedKnobs.push_back(knob);
					knobValue[knob] = message.data2;
					break;
				}
				case MidiMessage::kNoteOn:
					for (int32 track = 0; track < kTrackCount; track++) {
						if (fPlayer.Midi().Note(track) != message.data1)
							continue;
						if (fMuteNotes) {
							BMessage mute(MSG_MIDI_MUTE);
							mute.AddInt32("track", track);
							fTarget.SendMessage(&mute);
						} else {
							fPlayer.PlayNote(track, message.data2 / 127.0f,
								fPlayer.mixer.StreamTimeAt(event.when));
						}
					}
					break;
				case MidiMessage::kClock:
				{
					double tempo;
					if (fFollowClock && clock.Clock(event.frame, &tempo)) {
						BMessage follow(MSG_MIDI_TEMPO);
						follow.AddDouble("tempo", tempo);
						fTarget.SendMessage(&follow);
					}
					break;
				}
				case MidiMessage::kStart:
				case MidiMessage::kContinue:
				case MidiMessage::kStop:
				{
					clock.Reset();
					BMessage transport(MSG_MIDI_TRANSPORT);
					transport.AddBool("playing", message.kind != MidiMessage::kStop);
					transport.AddBool("top", message.kind == MidiMessage::kStart);
					fTarget.SendMessage(&transport);
					break;
				}
				case MidiMessage::kProgramChange:
				{
					// Program N chooses scene N + 1, as a key does (queued for the bar while
					// playing); the application ignores a program beyond the scenes.
					BMessage scene(MSG_SCENE);
					scene.AddInt32("index", message.data1);
					scene.AddBool("atOnce", false);
					fTarget.SendMessage(&scene);
					break;
				}
				case MidiMessage::kSongPosition:
				{
					if (!fFollowClock)
						break;
					clock.Reset();
					BMessage position(MSG_MIDI_POSITION);
					position.AddInt32("sixteenths", message.position);
					fTarget.SendMessage(&position);
					break;
				}
				default:
					// Note-offs change nothing: a hit plays out whole.
					break;
			}
		}
		for (int32 knob : changedKnobs) {
			BMessage control(MSG_MIDI_CONTROL);
			control.AddInt32("channel", knob / 128);
			control.AddInt32("number", knob % 128);
			control.AddInt32("value", knobValue[knob]);
			fTarget.SendMessage(&control);
			knobValue[knob] = -1;
		}
		changedKnobs.clear();
		midi_in_wait();
	}
}
