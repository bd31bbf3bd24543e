// Back ends chosen by name: each family (display, audio) keeps a table of its back ends and an
// environment variable that names one.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

template<typename Device>
struct BackendEntry {
	const char* name;
	const char* description;
	Device* (*create)();
};

// Any thread. The entry `variable` names, or the first entry when it is unset or empty. An
// unknown name is a mistake of whoever started the program: it prints the names there are and
// ends the program with status 2.
template<typename Device, size_t N>
const BackendEntry<Device>& choose_backend(const char* variable,
	const BackendEntry<Device> (&table)[N])
{
	const char* choice = getenv(variable);
	if (choice == nullptr || choice[0] == '\0')
		return table[0];
	for (const BackendEntry<Device>& entry : table) {
		if (strcmp(entry.name, choice) == 0)
			return entry;
	}
	fprintf(stderr, "%s=%s: no such back end. The back ends are:\n", variable, choice);
	for (const BackendEntry<Device>& entry : table)
		fprintf(stderr, "  %-10s %s\n", entry.name, entry.description);
	exit(2);
}
