// Start-up: the track store's defaults, the stored frames, both windows and the player, then
// the files that arrived before all of that existed.
#include "Klapo.h"

#include <AtomicWrite.h>
#include <EmergencyExit.h>
#include <GameMixer.h>
#include <MidiIn.h>

#include <cstring>

#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "PlayerMidiIn.h"
#include "OptionWindow.h"
#include "QEXSlider.h"
#include "Sessions.h"
#include "Settings.h"

static const BRect kDefaultMainFrame(50, 100, 802, 550);
static const BRect kDefaultOptionFrame(5, 100, 205, 300);
static const int64 kInitialMPulseSpeed = 125000;  // 0.5^3 s: the speed slider's middle
static const int32 kPlayerPriority = 110;

void Klapo::ReadyToRun()
{
	// The windows read the store while they are built, so it gets its values first.
	for (int32 i = 0; i < kTrackCount; i++)
		song.tracks[i].SetDefaults();

	BRect mainFrame = kDefaultMainFrame;
	BRect optionFrame = kDefaultOptionFrame;
	std::vector<MidiBinding> bindings;
	ReadSettings(mainFrame, optionFrame, &bindings);
	midiLearn.SetBindings(bindings);
	savedBindings = midiLearn.Bindings();
	// Until a window reports its frame on closing, the frame it opened at is the one to keep.
	mainWindowRect = mainFrame;
	optionWindowRect = optionFrame;

	mainWindow = new KlapoWindow(mainFrame, song, *this);
	mainWindowMessenger = BMessenger(mainWindow);

	optionWindow = new OptionWindow(optionFrame, song, *this);
	optionWindowMessenger = BMessenger(optionWindow);
	optionWindow->SetWhich(0);

	player = new KlapoPlayer("KlapoLooper", kPlayerPriority, song, *GameMixer::Default());
	player->SetMPulseSpeed(kInitialMPulseSpeed);
	player->SetPulsesPerBeat(syncOptions.pulsesPerBeat);
	mainWindow->SetPulsesPerBeat(syncOptions.pulsesPerBeat);
	player->Midi().SetChannel(syncOptions.midiChannel);
	if (syncOptions.midiClockAlways) {
		const int32 pulsesPerBeat = player->PulsesPerBeat();
		player->Midi().SetClockAlways(true, [midiPlayer = player, pulsesPerBeat] {
			return pulse_wait(midiPlayer->GetMPulseSpeed()) * pulsesPerBeat;
		});
	}
	// Without a sound device the mixer plays into silence; the title says so from the start.
	if (strcmp(GameMixer::Default()->DeviceName(), "null") == 0)
		mainWindow->SetTitleNotice(" [no audio]");
	// For tests.
	const char* pulseLog = getenv("KLAPO_PULSE_LOG");
	if (pulseLog != nullptr && *pulseLog != '\0')
		player->LogPulses(pulseLog);

	optionWindow->Show();
	mainWindow->Show();
	player->Run();
	// JACK has its midi_in port; beside the SDL device the ALSA sequencer may have one.
	const char* device = GameMixer::Default()->DeviceName();
	if (strcmp(device, "jack") == 0
		|| (strcmp(device, "sdl") == 0 && midi_in_open_sequencer(GameMixer::Default()->Rate()))) {
		midiIn = new PlayerMidiIn(*player);
		midiIn->Start(BMessenger(this), syncOptions.midiMuteNotes, syncOptions.midiClockIn);
		MidiLearnChanged();
	}

	startupDone = true;
	// Should the program have to end at once from now on, it still saves the frames, and a
	// render cut short leaves no temporary beside its file.
	set_emergency_save([](void* app) {
		static_cast<Klapo*>(app)->WriteLastKnownSettings();
		remove_atomic_temporaries();
	}, this);
	// The session first: sound files named beside it still go into tracks 0, 1, 2, ...
	sessions->Start();
	LoadPendingFiles();
	if (syncOptions.link)
		SetLinkEnabled(true);
	if (syncOptions.jackTransport)
		StartFollowingTransport();
}
