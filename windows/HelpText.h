// Every key and mouse action of the program, in one place: the help window shows these tables
// and the README carries the same tables (a test holds them equal).
#pragma once

#include <cstddef>

struct HelpRow {
	const char* what;  // the key or the mouse action
	const char* does;
};

struct HelpTable {
	const char* heading;
	const char* whatTitle;  // "Key" or "Action"
	const HelpRow* rows;
	size_t count;
};

// The tables in the order they are shown.
const HelpTable* HelpTables(size_t* count);
