// The scene keys (WindowKeys.h): go to a scene (on the bar while playing, or at once), a new
// scene from the current one, and deleting the current one after asking. Every change that
// replaces the live tracks runs between two pulses; a switch the player makes on the bar is
// caught up with on the cursor tick.
#include "Klapo.h"

#include <Alert.h>
#include <Message.h>

#include <string>

#include "KlapoDataView.h"
#include "KlapoMessages.h"
#include "MidiControl.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "OptionWindow.h"

void Klapo::SceneCommand(BMessage* message)
{
	if (player == nullptr)
		return;
	song.CollectSwitch();
	const int32 count = song.SceneCount();
	switch (message->what) {
		case MSG_SCENE: {
			int32 index = -1;
			int32 step = 0;
			bool atOnce = false;
			message->FindBool("atOnce", &atOnce);
			if (message->FindInt32("index", &index) != B_OK) {
				if (message->FindInt32("step", &step) != B_OK || (step != 1 && step != -1))
					return;
				// From the queued scene on, so that two presses go two scenes on.
				const int32 from = player->QueuedScene() >= 0 ? player->QueuedScene()
					: song.currentScene;
				index = from + step;
			}
			// A scene that does not exist is no command.
			if (index < 0 || index >= count)
				return;
			// While learning, the scene chosen is the control a knob or pad binds to next.
			ControlTouched(MidiControl{MidiControl::kScene, (uint8)index});
			player->QueueScene(index, atOnce);
			break;
		}
		case MSG_NEW_SCENE:
			// The copy is what the tracks hold already: nothing of them changes.
			if (song.NewScene() < 0)
				return;
			break;
		case MSG_DELETE_SCENE: {
			if (count == 1)
				return;
			const std::string text = "delete scene " + std::to_string(song.currentScene + 1)
				+ " of " + std::to_string(count) + "? (undo brings it back)";
			BAlert* alert = new BAlert("delete scene", text.c_str(), "cancel", "delete", nullptr,
				B_WIDTH_AS_USUAL, B_WARNING_ALERT);
			alert->SetShortcut(0, B_ESCAPE);
			if (alert->Go() != 1)
				return;
			player->BetweenPulses([&] {
				if (song.DeleteScene(song.currentScene))
					player->SceneReplacedByHand();
			});
			break;
		}
		default:
			return;
	}
	ShowScene();
	PostMessage(MSG_SESSION_CHECK);
}

void Klapo::SceneTick()
{
	if (song.CollectSwitch())
		ShowScene();
}

void Klapo::ShowScene()
{
	if (mainWindow == nullptr)
		return;
	std::string title;
	const int32 count = song.SceneCount();
	if (count > 1) {
		title = " [scene " + std::to_string(song.currentScene + 1) + "/"
			+ std::to_string(count);
		const int32 queued = player != nullptr ? player->QueuedScene() : -1;
		if (queued >= 0)
			title += " > " + std::to_string(queued + 1);
		title += "]";
	}
	if (LockMainWindow()) {
		for (KlapoDataView* view : mainWindow->dataViews) {
			if (view == nullptr)
				continue;
			view->UpdateRects();
			view->Invalidate();
		}
		// Under the messenger's lock: once the window is gone (quitting), nothing is set.
		mainWindow->SetTitleScene(title.c_str());
		mainWindow->Unlock();
	}
	if (LockOptionWindow()) {
		optionWindow->SetWhich(optionWindow->Which());
		optionWindow->Unlock();
	}
}
