// Every command message code of the program, the window-frame kinds and the thread codes.
// A code is four characters, the first in the most significant byte.
#pragma once

#include <SupportDefs.h>

enum : uint32 {
	MSG_PLAY = 'play',
	MSG_STOP = 'stop',
	MSG_SYNC = 'sync',
	MSG_PULSE_SPEED = 'pulp',
	MSG_CURSOR_TICK = 'crsr',
	MSG_DRAW_RANGE = 'drsn',
	MSG_LOAD = 'load',
	MSG_FILE_LOADED = 'fldd',
	MSG_CLEAR = 'cler',
	MSG_RTFI = 'rtfi',
	MSG_SHIFT_COPY = 'sftc',
	MSG_SHIFT_PASTE = 'sftv',
	MSG_CHANGE_ZOOM = 'chzm',
	MSG_LUMPINESS = 'lmpi',
	MSG_FREQ_RANGE = 'fqrn',
	MSG_GLISS = 'tkgl',
	MSG_TRACK_SPEED = 'tksp',
	MSG_TRACK_GAIN = 'tkgn',
};

// Window-frame kinds passed to Klapo::StoreWindowRect.
enum : int32 {
	RECT_MAIN_WINDOW = 'sbwi',
	RECT_OPTION_WINDOW = 'sowi',
};

// The only traffic between the micro-pulse thread and the sound thread.
static constexpr int32 kPulseCode = 333;
static constexpr int32 kStopCode = 999;
