#include "Renders.h"

#include <Alert.h>
#include <AppDefs.h>
#include <FilePanel.h>
#include <Message.h>
#include <AtomicWrite.h>
#include <PathParts.h>
#include <SoundWriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "FilePanels.h"
#include "Klapo.h"
#include "KlapoMessages.h"
#include "KlapoPlayer.h"
#include "KlapoWindow.h"
#include "OfflineRender.h"
#include "RenderJob.h"
#include "RenderWindow.h"
#include "SessionFile.h"
#include "SessionFileName.h"
#include "SessionState.h"
#include "Sessions.h"

namespace {

// Where the stems of a render to `out` go: beside it, its name without the ending + "-stems".
std::string StemFolderFor(const std::string& out)
{
	std::string leaf = LeafOf(out);
	const size_t dot = leaf.rfind('.');
	if (dot != std::string::npos && dot > 0)
		leaf.resize(dot);
	return FolderOf(out) + "/" + leaf + "-stems";
}

std::string Summary(const RenderOutcome& outcome, const std::string& name,
	const std::string& stemFolder)
{
	char figure[64];
	snprintf(figure, sizeof(figure), ": %.1f s", (double)outcome.frames / kRenderRate);
	std::string summary = "rendered " + name + figure;
	// Tracks without sounds or hits render silence, which has no peak to give.
	if (outcome.peak > 0) {
		snprintf(figure, sizeof(figure), ", peak %.1f dBFS", peak_decibels(outcome.peak));
		summary += figure;
	} else {
		summary += ", silent";
	}
	if (outcome.clamped > 0)
		summary += ", " + std::to_string((long long)outcome.clamped) + " samples clamped";
	if (!stemFolder.empty()) {
		summary += ", " + std::to_string(outcome.stems) + (outcome.stems == 1 ? " stem" : " stems")
			+ " in " + stemFolder;
	}
	return summary;
}

}  // namespace

Renders::Renders(Klapo* app)
	:
	fApp(app),
	fPanel(nullptr),
	fWindow(nullptr),
	fQuitting(false)
{
}

Renders::~Renders()
{
	// Quitting() asks open alerts to close, which lets their threads finish, so the joins come
	// after it. A thread still joinable when destroyed would end the program.
	Quitting();
	for (std::thread& thread : fAlertThreads)
		thread.join();
}

std::string Renders::Rendering() const
{
	return fJob != nullptr ? fJob->Out() : std::string();
}

bool Renders::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case MSG_RENDER:
			if (fQuitting)
				break;
			// A job whose end message was lost (a full queue drops messages) ends here.
			if (fJob != nullptr && fJob->Ended())
				Ended();
			if (fJob != nullptr) {
				Tell("a render is running", "one render at a time: "
					+ LeafOf(fJob->Out()) + " is still being rendered");
				if (fWindowMessenger.LockTarget()) {
					fWindow->Activate();
					fWindow->Unlock();
				}
			} else {
				ShowPanel(message->GetBool("stems", false));
			}
			return true;
		case MSG_RENDER_CHOSEN:
			if (!fQuitting)
				Chosen(message);
			return true;
		case MSG_RENDER_ENDED:
			Ended();
			return true;
		case MSG_RENDER_CANCEL:
			if (fJob != nullptr)
				fJob->Cancel();
			return true;
		default:
			return false;
	}
	return true;
}

void Renders::ShowPanel(bool stems)
{
	const std::string& session = fApp->sessions->Path();
	if (fPanel == nullptr) {
		fPanel = NewFilePanel(B_SAVE_PANEL, MSG_RENDER_CHOSEN, "render to a sound file: ",
			kRendersPanel);
		if (!session.empty())
			fPanel->SetPanelDirectory(FolderOf(session).c_str());
	}
	// The answer says whether stems were asked for, whichever key showed the panel last.
	BMessage chosen(MSG_RENDER_CHOSEN);
	if (stems)
		chosen.AddBool("stems", true);
	fPanel->SetMessage(&chosen);
	if (fPanel->Window()->Lock()) {
		fPanel->Window()->SetTitle(stems ? "render to a sound file, with stems: "
			: "render to a sound file: ");
		fPanel->Window()->Unlock();
	}
	const std::string name = session.empty() ? "untitled"
		: WithoutSessionEnding(LeafOf(session));
	fPanel->SetSaveText((name + ".wav").c_str());
	fPanel->Show();
}

void Renders::Chosen(BMessage* message)
{
	std::string prefix;
	std::string name;
	if (fJob != nullptr || !SavedName(message, &prefix, &name))
		return;
	// The name's ending gives the format, as on the command line.
	SoundFileFormat format;
	if (!sound_file_format_for_name(name, &format)) {
		if (name.find('.', 1) != std::string::npos) {
			Tell("can't render", "can't render " + name + ": the name's ending gives no "
				"format; it may end in " + kSoundFileEndings);
			return;
		}
		// The panel asked about the name as typed; the file gets the sound's ending.
		name += ".wav";
		if (!MayReplace(prefix, name))
			return;
	}
	// Said now rather than by the render once it has begun. A read-only file is not replaced
	// here at all: the render cannot be told that the user agreed.
	std::string reason;
	if (CheckAtomicTarget((prefix + name).c_str(), AtomicReplace::kWritableOnly, &reason)
		!= B_OK) {
		Tell("can't render", "can't render " + name + ": " + reason);
		return;
	}
	// The stems go into a folder made new here, so that they never meet a file of the user's.
	std::string stemFolder;
	if (message->GetBool("stems", false)) {
		stemFolder = StemFolderFor(prefix + name);
		struct stat info;
		if (lstat(stemFolder.c_str(), &info) == 0) {
			Tell("can't render", "can't render " + name + ": " + LeafOf(stemFolder)
				+ " is already there; the stems go into a new folder");
			return;
		}
		if (mkdir(stemFolder.c_str(), 0777) != 0) {
			Tell("can't render", "can't render " + name + ": can't make the folder "
				+ LeafOf(stemFolder) + ": " + strerror(errno));
			return;
		}
	}
	Begin(prefix + name, stemFolder);
}

void Renders::Begin(const std::string& out, const std::string& stemFolder)
{
	if (fApp->player == nullptr) {
		if (!stemFolder.empty())
			rmdir(stemFolder.c_str());
		return;
	}
	// What the session would save now; the playheads again between two pulses, so that they
	// are those of one moment.
	std::unique_ptr<SessionState> state = fApp->sessions->Capture();
	fApp->player->BetweenPulses([&] { CaptureTracks(fApp->song.tracks, state.get()); });

	const std::string name = LeafOf(out);
	BPoint leftTop(100, 100);
	if (fApp->LockMainWindow()) {
		leftTop = fApp->mainWindow->Frame().LeftTop() + BPoint(40, 40);
		fApp->mainWindow->Unlock();
	}
	fWindow = new RenderWindow(leftTop, name.c_str());
	fWindowMessenger = BMessenger(fWindow);

	fJob.reset(new RenderJob(out, stemFolder));
	BMessenger window = fWindowMessenger;
	BMessenger application = be_app_messenger;
	std::string problem;
	status_t status = fJob->Start(*state,
		[window](int64 done, int64 total) mutable {
			BMessage progress(MSG_RENDER_PROGRESS);
			progress.AddDouble("done", (double)done / kRenderRate);
			progress.AddDouble("total", (double)total / kRenderRate);
			window.SendMessage(&progress);
		},
		[application](const RenderOutcome&) mutable {
			application.SendMessage(MSG_RENDER_ENDED);
		},
		&problem);
	if (status != B_OK) {
		fJob.reset();
		if (!stemFolder.empty())
			rmdir(stemFolder.c_str());
		if (fWindow->Lock())
			fWindow->Quit();
		fWindow = nullptr;
		fWindowMessenger = BMessenger();
		Tell("can't render", "can't render " + name + ": " + problem);
		return;
	}
	fStemFolder = stemFolder;
	fWindow->Show();
	printf("rendering to %s\n", out.c_str());
	fflush(stdout);
}

void Renders::Ended()
{
	// Only the job's own end counts: any program may post to the application.
	if (fJob == nullptr || !fJob->Ended())
		return;
	fJob->Wait();
	const RenderOutcome outcome = fJob->Outcome();
	const std::string out = fJob->Out();
	const std::string stemFolder = fStemFolder;
	fJob.reset();
	fStemFolder.clear();
	CloseWindow();
	const std::string name = LeafOf(out);
	// A render that did not end well leaves no empty folder behind it.
	if (!outcome.done && !stemFolder.empty())
		rmdir(stemFolder.c_str());
	if (outcome.done) {
		std::string summary = Summary(outcome, name,
			stemFolder.empty() ? stemFolder : LeafOf(stemFolder));
		printf("%s\n", Summary(outcome, out, stemFolder).c_str());
		// A track whose sound has gone since it was loaded renders silent: say so.
		if (!outcome.notes.empty())
			summary += "\n" + outcome.notes;
		Tell(("rendered " + name).c_str(), summary);
	} else if (outcome.cancelled) {
		printf("render to %s cancelled\n", out.c_str());
	} else {
		printf("can't render %s: %s\n", out.c_str(), outcome.problem.c_str());
		Tell("can't render", "can't render " + name + ":\n" + outcome.problem);
	}
	fflush(stdout);
}

void Renders::CloseWindow()
{
	// Quit() needs the window locked and deletes it, so the pointer is cleared whether or not the
	// lock succeeded.
	if (fWindow != nullptr && fWindowMessenger.LockTarget())
		fWindow->Quit();
	fWindow = nullptr;
	fWindowMessenger = BMessenger();
}

void Renders::Quitting()
{
	fQuitting = true;
	if (fJob != nullptr) {
		fJob->Cancel();
		fJob->Wait();
		printf("render to %s cancelled: the program quits\n", fJob->Out().c_str());
		fflush(stdout);
		fJob.reset();
		if (!fStemFolder.empty())
			rmdir(fStemFolder.c_str());
		fStemFolder.clear();
	}
	CloseWindow();
	delete fPanel;
	fPanel = nullptr;
	for (BMessenger& alert : fAlerts)
		alert.SendMessage(B_QUIT_REQUESTED);
	fAlerts.clear();
}

void Renders::Tell(const char* title, const std::string& text)
{
	BAlert* alert = new BAlert(title, text.c_str(), "oki.", nullptr, nullptr, B_WIDTH_AS_USUAL,
		B_INFO_ALERT);
	// Go() deletes the alert before it returns, so the messenger is taken before the thread
	// starts; afterwards the pointer must not be used here.
	fAlerts.push_back(BMessenger(alert));
	fAlertThreads.emplace_back([alert] { alert->Go(); });
}
