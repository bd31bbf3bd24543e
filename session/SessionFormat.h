// The session file's text: JSON with a format name and a version, written pretty (rows of ten
// steps) so that it diffs well and a person or a script can write one. Floats are written so
// that they read back bit for bit. See docs/session-format.md.
#pragma once

#include <string>

#include "SessionState.h"

// The newest version this reader knows and the writer writes when the session has scenes
// beyond one or a song; a session of one scene without a song is written as version 1.
static constexpr int kSessionVersion = 2;

// The problem ParseSession gives for a file that is no session at all (not JSON, or JSON
// without the session's format name): its name goes in front ("NAME is not a klapo session").
extern const char* const kNotASession;

// Any thread. The text of `state`. A sound that lies below `folder` (the session file's folder,
// an absolute path) is written relative to it, any other as its absolute path. A path that is
// not UTF-8 is written in its escaped form, so that any name reads back to the same bytes.
// Throws only when memory runs out.
std::string FormatSession(const SessionState& state, const std::string& folder);

// Any thread. Reads `text` into `state` and checks every value; relative sound paths are taken
// from `folder`. Keys it does not know are ignored. On failure returns false, leaves `state` as
// it was and says what is wrong first in `problem`: kNotASession for text that is no session,
// JSON errors with their line and column.
bool ParseSession(const std::string& text, const std::string& folder, SessionState* state,
	std::string* problem);
