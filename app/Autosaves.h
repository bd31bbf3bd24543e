// The autosaves in the state folder, one for each run of the program, so that no run writes over
// the work of another: `autosave-ID.klapo` beside `running-ID`, a mark that the run keeps locked
// (flock) while it lives and removes when it ends cleanly. A mark that nobody holds tells of a
// run that ended another way (a crash, kill -9, a power cut): its autosave stays until it is
// recovered or discarded. Of the runs that ended cleanly (or were recovered) the newest few
// autosaves stay, for klapo --recover; older ones go, oldest first.
//
// Nothing is written until the first autosave: a run that never autosaves leaves no trace.
// Any thread, one at a time for one object.
#pragma once

#include <SupportDefs.h>

#include <ctime>
#include <string>
#include <vector>

struct SessionState;

class Autosaves {
public:
	// How many autosaves of runs that ended cleanly stay.
	static constexpr size_t kKept = 5;

	// An autosave that a run which has ended left.
	struct Left {
		std::string path;     // the autosave
		std::string mark;     // its run's mark, when the run did not end cleanly; else empty
		std::string session;  // the session the run had open when it autosaved; empty: none
		timespec saved{};     // when it was written
		bool Unclean() const { return !mark.empty(); }
	};

	// $XDG_STATE_HOME/klapo, else $HOME/.local/state/klapo (each only when absolute); empty
	// when there is neither, and then no autosave is kept.
	static std::string UsersFolder();

	// This run's autosaves go into `folder` (empty: none are kept).
	explicit Autosaves(const std::string& folder);
	// Lets go of the mark without removing it, as the end of a process that was killed does;
	// Finish first for a clean end.
	~Autosaves();
	Autosaves(const Autosaves&) = delete;
	Autosaves& operator=(const Autosaves&) = delete;

	const std::string& Folder() const { return fFolder; }
	// This run's autosave (which may not exist yet).
	const std::string& Path() const { return fPath; }

	// Writes this run's autosave, and the first time makes the folder and the run's mark
	// (holding `session`, the file of the session open now, empty for none). B_OK, or an error
	// with the reason in `reason`; an autosave already written stays as it was.
	status_t Write(const SessionState& state, const std::string& session, std::string* reason);
	// A clean end: the mark goes, the autosave stays as one of the last few.
	void Finish();

	// The autosaves of runs that have ended (this one and runs still going left out): those of
	// runs that did not end cleanly first, then the others, each group newest first.
	std::vector<Left> Dead() const;
	// A dead run's work is safe elsewhere (in this run's own autosave): its autosave becomes
	// one of the last few.
	void Recovered(const Left& left);
	// Removes a dead run's autosave and its mark.
	void Discard(const Left& left);
	// Removes the autosaves of runs that ended cleanly beyond the newest kKept, and marks of
	// dead runs that left no autosave.
	void Prune();

private:
	std::string fFolder;
	std::string fId;
	std::string fPath;
	std::string fMark;
	int fMarkFd;
};
