/*
 * Starts an app_info with -1 ids, no flags and an empty signature.
 */
#include <Roster.h>

#include <cstring>

app_info::app_info() : thread(-1), team(-1), port(-1), flags(0)
{
	memset(signature, 0, sizeof(signature));
}
