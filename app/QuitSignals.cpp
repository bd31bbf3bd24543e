#include "QuitSignals.h"

#include <AppDefs.h>
#include <AtomicWrite.h>
#include <Application.h>
#include <EmergencyExit.h>
#include <Messenger.h>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

sigset_t QuitSignals()
{
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, SIGTERM);
	sigaddset(&set, SIGINT);
	sigaddset(&set, SIGHUP);
	return set;
}

void WaitForSignals(BMessenger application)
{
	sigset_t set = QuitSignals();
	bool asked = false;
	while (true) {
		int signal = 0;
		if (sigwait(&set, &signal) != 0)
			continue;
		if (!asked) {
			asked = true;
			// The messenger finds the application only while it exists.
			application.SendMessage(B_QUIT_REQUESTED);
			continue;
		}
		char reason[96];
		snprintf(reason, sizeof(reason), "%s again while quitting; ending now",
			strsignal(signal));
		// A write cut short here would leave its temporary beside its file for good.
		remove_atomic_temporaries();
		emergency_exit(reason, 1);
	}
}

}  // namespace

void block_quit_signals()
{
	sigset_t set = QuitSignals();
	pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblock_quit_signals()
{
	sigset_t set = QuitSignals();
	pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void watch_quit_signals()
{
	std::thread(&WaitForSignals, be_app_messenger).detach();
}

namespace {

void RemoveTemporariesAndEnd(int signal)
{
	remove_atomic_temporaries();
	// Ended the default way, so that whoever waits sees the signal.
	::signal(signal, SIG_DFL);
	raise(signal);
}

}  // namespace

void remove_temporaries_at_quit_signals()
{
	struct sigaction action = {};
	action.sa_handler = &RemoveTemporariesAndEnd;
	sigemptyset(&action.sa_mask);
	for (int signal : {SIGTERM, SIGINT, SIGHUP})
		sigaction(signal, &action, nullptr);
}
