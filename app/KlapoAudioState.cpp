// The sound device's state in the main window's title: a JACK server that went away, and the
// cycles this client missed while playing.
#include <string>

#include "Klapo.h"
#include "KlapoWindow.h"

namespace {

std::string audio_status(const AudioOutputState& state, bool playing)
{
	std::string status;
	if (state.serverGone)
		status += " [jack: server gone]";
	if (playing && state.xruns > 0)
		status += " [xruns: " + std::to_string(state.xruns) + "]";
	return status;
}

}  // namespace

void Klapo::ShowAudioState()
{
	// Polled often: the window is only locked when the text changes.
	const std::string status = audio_status(audioStateSource(), cursorRunner != nullptr);
	if (status == audioStatus || !LockMainWindow())
		return;
	audioStatus = status;
	mainWindow->SetTitleStatus(status.c_str());
	mainWindow->Unlock();
}
