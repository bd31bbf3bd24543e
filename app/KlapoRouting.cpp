// Message routing of the application object and its quit sequence. Every field of a message
// is checked before use: any program may post to the application.
#include "Klapo.h"

#include <cstdio>

#include <AppDefs.h>
#include <FilePanel.h>
#include <LinkSession.h>
#include <Message.h>
#include <MidiIn.h>

#include "KlapoDataView.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "PlayerMidiIn.h"
#include "PulsePeriod.h"
#include "Renders.h"
#include "Sessions.h"

void Klapo::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case B_SIMPLE_DATA:
			LoadFile(message);
			break;

		case MSG_LOAD: {
			// The index is not used (the file goes to the active track), but a message that
			// does not carry a valid one did not come from a track view.
			int16 which;
			if (message->FindInt16("which", &which) == B_OK && which >= 0
				&& which < kTrackCount)
				OpenOpenPanel(which);
			break;
		}

		case MSG_LINK:
			if (player != nullptr)
				SetLinkEnabled(!Link()->IsEnabled());
			break;
		case MSG_LINK_CHANGED:
			LinkChanged();
			break;
		case MSG_TRANSPORT_TICK:
			FollowTransport();
			break;
		case MSG_PULSE_SPEED: {
			// From the main window, with the period its slider stands for; from anyone else
			// a period outside the slider's range, or none, changes nothing.
			int64 period;
			if (message->FindInt64("period", &period) != B_OK || period < 0
				|| period > kLongestPulsePeriod)
				break;
			// Moving the slider (or a tempo key) while learning picks it for the next knob.
			if (learning.load()) {
				midiLearn.Touched(MidiControl{MidiControl::kPulse, 0});
				MidiLearnChanged();
			}
			// One drag of the slider is one step to undo; a typed tempo, a key, a tap each one.
			int32 drag;
			const uint64 mergeKey = message->FindInt32("drag", &drag) == B_OK
				? (uint64)MSG_PULSE_SPEED << 32 | (uint32)drag : 0;
			SetPeriodByHand(period, mergeKey);
			break;
		}
		case MSG_CLEAR:
		case MSG_RTFI:
		case MSG_SYNC:
			if (player != nullptr)
				player->PostMessage(message);
			break;

		case MSG_CURSOR_TICK:
			CursorTick();
			break;
		case MSG_SONG:
			SongCommand(message);
			break;

		case MSG_SCENE:
		case MSG_NEW_SCENE:
		case MSG_DELETE_SCENE:
			SceneCommand(message);
			break;

		case MSG_DRAW_RANGE:
			DrawRange(message);
			break;

		case MSG_PLAY:
		case MSG_STOP:
			PlayCommand(message);
			break;

		case MSG_UNDO:
		case MSG_REDO:
			StepHistory(message->what == MSG_REDO);
			break;

		case MSG_MIDI_TRANSPORT:
		{
			// A Start while playing changes nothing; while stopped it plays from the top.
			const bool playing = message->GetBool("playing", false);
			if (playing && message->GetBool("top", false) && player != nullptr
				&& !player->IsPlaying()) {
				player->ToLoopStarts();
				LeadTransport(true, true);
			}
			FollowPlaying(playing);
			break;
		}

		case MSG_MIDI_POSITION:
		{
			// A pointer while stopped places the playheads; while playing it is ignored, as
			// a sender sends one only before its Continue.
			int32 sixteenths = -1;
			if (player != nullptr && !player->IsPlaying()
				&& message->FindInt32("sixteenths", &sixteenths) == B_OK && sixteenths >= 0
				&& sixteenths <= 0x3fff) {
				player->ToSongPosition(sixteenths);
				PostMessage(MSG_CURSOR_TICK);
			}
			break;
		}

		case MSG_MIDI_TEMPO:
		{
			double tempo = 0;
			if (player != nullptr && message->FindDouble("tempo", &tempo) == B_OK
				&& tempo >= 20 && tempo <= 999) {
				ApplyTempo(tempo);
				printf("midi clock: tempo %.3f BPM\n", tempo);
				fflush(stdout);
			}
			break;
		}

		case MSG_MIDI_MUTE:
		{
			// The window toggles the mute and draws it on its own thread.
			mainWindowMessenger.SendMessage(message);
			break;
		}

		case MSG_MIDI_CONTROL:
		case MSG_MIDI_LEARN:
		case MSG_MIDI_FORGET:
		case MSG_MIDI_TOUCHED:
			MidiLearnMessage(message);
			break;

		case MSG_PLAYER_STATE:
			// The player has started or stopped: the button follows it.
			UpdatePlayButton();
			break;

		case MSG_HELP:
			ShowHelp();
			break;

		default:
			// Render and session commands; codes the application does not know change
			// nothing.
			if (renders != nullptr && renders->MessageReceived(message))
				break;
			if (sessions != nullptr)
				sessions->MessageReceived(message);
			break;
	}
}

bool Klapo::QuitRequested()
{
	// Peers hear of the leave before anything else is torn down.
	LinkSession::LeaveAtQuit();
	// The whole state goes to the autosave while the player still knows its period; a quit
	// that the application itself was asked for asks nothing more.
	if (sessions != nullptr && startupDone)
		sessions->Quitting();
	// A render that runs is cancelled and waited for; it leaves nothing at its file.
	if (renders != nullptr)
		renders->Quitting();
	// The MIDI input plays through the player: it ends first.
	delete midiIn;
	midiIn = nullptr;
	midi_in_close_sequencer();
	if (player != nullptr) {
		player->PostMessage(B_QUIT_REQUESTED);
		// The player deletes itself once it has quit.
		player = nullptr;
	}

	// The panel goes before the windows are asked, so that it never outlives its own window.
	delete openPanel;
	openPanel = nullptr;

	// Each window stores its frame; the options window hides instead of closing. The
	// application quits whatever the windows answer.
	BApplication::QuitRequested();
	return true;
}
