// What the system knows about a running application.
#pragma once

#include <OS.h>
#include <EntryRef.h>

#define B_MIME_TYPE_LENGTH 256

struct app_info {
	app_info();

	thread_id thread;   // the application's looper thread
	team_id team;       // the process id
	port_id port;
	uint32 flags;
	entry_ref ref;      // the running program's file
	char signature[B_MIME_TYPE_LENGTH];
};
