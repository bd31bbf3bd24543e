// Sessions: this run's autosave, what is said when it fails, and the autosaves that runs which
// did not end cleanly left: said at start, offered in an alert, recovered or discarded.
#include "Sessions.h"

#include <Alert.h>
#include <AppDefs.h>
#include <InterfaceDefs.h>
#include <Message.h>
#include <PathParts.h>

#include <cstdio>
#include <ctime>

#include "Klapo.h"
#include "KlapoMessages.h"
#include "SessionFile.h"
#include "SessionFileName.h"
#include "SessionState.h"

namespace {

// The buttons of the alert that offers an autosave; the last one is the default.
enum : int32 { kDiscard = 0, kNotNow = 1, kRecover = 2, kUnanswered = -2 };

// "song" for /music/song.klapo, "an untitled session" for none.
std::string Named(const std::string& session)
{
	const std::string leaf = WithoutSessionEnding(LeafOf(session));
	return leaf.empty() ? "an untitled session" : leaf;
}

std::string LocalTime(const timespec& when)
{
	tm local;
	time_t seconds = when.tv_sec;
	char text[64];
	if (localtime_r(&seconds, &local) == nullptr
		|| strftime(text, sizeof(text), "%H:%M on %Y-%m-%d", &local) == 0)
		return "an unknown time";
	return text;
}

}  // namespace

void Sessions::AutosaveNow()
{
	std::unique_ptr<SessionState> state = Capture();
	Autosave(*state);
}

void Sessions::Autosave(const SessionState& state)
{
	std::string reason;
	if (fAutosaves->Write(state, fPath, &reason) != B_OK) {
		ReportAutosave(reason);
		return;
	}
	ReportAutosave(std::string());
	fAutosaved.reset(new SessionState(state));
	if (fRecovering != nullptr) {
		fAutosaves->Recovered(*fRecovering);
		fRecovering.reset();
	}
}

void Sessions::ReportAutosave(const std::string& problem)
{
	if (problem == fAutosaveProblem)
		return;
	fAutosaveProblem = problem;
	const std::string& path = fAutosaves->Path();
	if (problem.empty()) {
		printf("autosaving to %s again\n", path.c_str());
		fflush(stdout);
		return;
	}
	std::string text = path.empty() ? "this run keeps no autosave: " + problem
		: "can't autosave to " + path + ": " + problem;
	printf("%s\n", text.c_str());
	fflush(stdout);
	if (fQuitting)
		return;
	text += "\nuntil this changes, only saving the session keeps the work";
	ShowAlert(new BAlert("can't autosave", text.c_str(), "oki.", nullptr, nullptr,
		B_WIDTH_AS_USUAL, B_WARNING_ALERT));
}

void Sessions::ShowAlert(BAlert* alert, std::shared_ptr<std::atomic<int32>> answer)
{
	fAlerts.push_back(BMessenger(alert));
	BMessenger application = be_app_messenger;
	fAlertThreads.emplace_back([alert, answer, application]() mutable {
		int32 pressed = alert->Go();
		if (answer != nullptr) {
			answer->store(pressed);
			application.SendMessage(MSG_RECOVERY_ANSWERED);
		}
	});
}

void Sessions::NoteUncleanEnd(const std::vector<Autosaves::Left>& dead)
{
	if (dead.empty() || !dead.front().Unclean())
		return;
	printf("the last run did not end cleanly; klapo --recover opens its autosave (%s)\n",
		dead.front().path.c_str());
	fflush(stdout);
}

void Sessions::OfferRecovery(const Autosaves::Left& left)
{
	fOffered.reset(new Autosaves::Left(left));
	fOfferAnswer = std::make_shared<std::atomic<int32>>(kUnanswered);
	std::string text = "a run that did not end cleanly autosaved " + Named(left.session) + " at "
		+ LocalTime(left.saved) + ".\nrecover that work?";
	BAlert* alert = new BAlert("recover work", text.c_str(), "discard", "not now", "recover",
		B_WIDTH_AS_USUAL, B_WARNING_ALERT);
	alert->SetShortcut(kNotNow, B_ESCAPE);
	ShowAlert(alert, fOfferAnswer);
}

void Sessions::RecoveryAnswered()
{
	// Only the alert's own answer counts: any program may post to the application.
	if (fOffered == nullptr || fOfferAnswer == nullptr)
		return;
	int32 pressed = fOfferAnswer->exchange(kUnanswered);
	if (pressed == kUnanswered)
		return;
	std::unique_ptr<Autosaves::Left> offered = std::move(fOffered);
	fOfferAnswer.reset();
	switch (pressed) {
		case kRecover:
			if (MayDiscard())
				Recover(*offered, true);
			break;
		case kDiscard:
			fAutosaves->Discard(*offered);
			printf("discarded the autosave %s\n", offered->path.c_str());
			fflush(stdout);
			break;
		default:
			break;
	}
}

status_t Sessions::Recover(const Autosaves::Left& left, bool now)
{
	// Read here rather than opened as a session: what comes back is the work itself, not a
	// session of the autosave's name, and a problem is said without holding up the program.
	std::unique_ptr<SessionState> state(new SessionState());
	std::string problem;
	if (ReadSessionFile(left.path.c_str(), state.get(), &problem) != B_OK) {
		std::string text = "can't recover " + left.path + ": " + problem;
		printf("%s\n", text.c_str());
		fflush(stdout);
		ShowAlert(new BAlert("can't recover", text.c_str(), "oki.", nullptr, nullptr,
			B_WIDTH_AS_USUAL, B_WARNING_ALERT));
		return B_ERROR;
	}
	std::vector<std::string> missing;
	Replace(*state, &missing);
	fPath.clear();
	fNamed = false;
	fSaved.reset(new SessionState());
	UpdateTitle(false);
	if (!missing.empty()) {
		std::string text = "these sound files were not found, their tracks stay empty:";
		for (const std::string& sound : missing)
			text += "\n" + sound;
		ShowAlert(new BAlert("sounds not found", text.c_str(), "oki.", nullptr, nullptr,
			B_WIDTH_AS_USUAL, B_WARNING_ALERT));
	}
	fRecovering.reset(new Autosaves::Left(left));
	if (now)
		AutosaveNow();
	return B_OK;
}

void Sessions::NothingToRecover()
{
	std::string text = "there is no autosave to recover";
	if (!fAutosaves->Folder().empty())
		text += " in " + fAutosaves->Folder();
	printf("%s\n", text.c_str());
	fflush(stdout);
	ShowAlert(new BAlert("nothing to recover", text.c_str(), "oki.", nullptr, nullptr,
		B_WIDTH_AS_USUAL, B_INFO_ALERT));
}

void Sessions::RecoveredIfSafe(bool changed)
{
	// Saved under a name, the recovered work no longer needs the autosave it came from.
	if (fRecovering != nullptr && !changed && fNamed) {
		fAutosaves->Recovered(*fRecovering);
		fRecovering.reset();
	}
}

void Sessions::Quitting()
{
	fCloseAgreed = true;
	fQuitting = true;
	for (BMessenger& alert : fAlerts)
		alert.SendMessage(B_QUIT_REQUESTED);
	// Without a display no window opened and nobody could have changed anything: no state.
	if (fApp->player == nullptr || display_missing())
		return;
	std::unique_ptr<SessionState> state = Capture();
	bool changed = !SameContent(*state, *fSaved);
	RecoveredIfSafe(changed);
	if (changed && !SameContent(*state, *fAutosaved))
		Autosave(*state);
}

void Sessions::Ended()
{
	fAutosaves->Finish();
}
