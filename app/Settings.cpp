// Reading and writing the settings file.
#include "Settings.h"

#include <File.h>
#include <FindDirectory.h>
#include <Message.h>
#include <Path.h>

#include <AtomicWrite.h>

#include "FilePanels.h"

#include <cmath>
#include <cstdio>
#include <string>

static const char* const kSettingsName = "KlapoPrefs";
static const char* const kMainKey = "klapoWindowRect";
static const char* const kOptionKey = "optionWindowRect";
// Added in version 2 of the settings: the folder each kind of file panel was last left in.
// Version 1 files (the two frames alone) have neither these nor the version; readers of
// either ignore keys they do not know.
static const char* const kVersionKey = "klapoSettingsVersion";
static const int32 kSettingsVersion = 2;
static const char* const kFolderKeys[kPanelPurposeCount] = {
	"soundPanelFolder", "sessionPanelFolder", "renderPanelFolder"};
// Written only when some knob is bound, so a file of someone who never used MIDI learn stays
// as it was.
static const char* const kBindingKey = "midiBinding";

static int32 PackBinding(const MidiBinding& binding)
{
	return (int32)((uint32)binding.channel << 24 | (uint32)binding.number << 16
		| (uint32)binding.control.kind << 8 | binding.control.index);
}

static MidiBinding UnpackBinding(int32 packed)
{
	const uint32 bits = (uint32)packed;
	MidiBinding binding;
	binding.channel = (uint8)(bits >> 24);
	binding.number = (uint8)(bits >> 16);
	const uint8 kind = (uint8)(bits >> 8);
	// A kind this program does not know stays out of range, so that the binding is refused.
	binding.control.kind = kind < MidiControl::kKindCount ? (MidiControl::Kind)kind
		: MidiControl::kKindCount;
	binding.control.index = (uint8)bits;
	return binding;
}

// "<settings folder>/KlapoPrefs", creating the folder when needed; false when there is none.
static bool SettingsPath(char* path, size_t size)
{
	BPath folder;
	if (find_directory(B_USER_SETTINGS_DIRECTORY, &folder, true) != B_OK)
		return false;
	int length = snprintf(path, size, "%s/%s", folder.Path(), kSettingsName);
	return length > 0 && (size_t)length < size;
}

// Window sides beyond this are no screen's; the back end could not make buffers for them.
static const float kMaxFrameSide = 16384;
// Beyond this a float no longer holds whole pixels: such a number was never a frame.
static const float kMaxFrameCoordinate = 16777216;

// A frame a window can open at: finite, not empty, of a size some screen could show. Where it
// lies does not matter, so a frame that is off every screen now is kept.
static bool UsableFrame(BRect frame)
{
	for (float edge : {frame.left, frame.top, frame.right, frame.bottom}) {
		if (!std::isfinite(edge) || std::fabs(edge) > kMaxFrameCoordinate)
			return false;
	}
	return frame.IsValid() && frame.Width() + 1 <= kMaxFrameSide
		&& frame.Height() + 1 <= kMaxFrameSide;
}

// The frame stored under key, when it is one a window can use; a broken one leaves the default
// in place without a line of its own. false when the key is missing.
static bool FindFrame(const BMessage& settings, const char* key, BRect& frame)
{
	BRect stored;
	if (settings.FindRect(key, &stored) != B_OK)
		return false;
	if (UsableFrame(stored))
		frame = stored;
	return true;
}

void ReadSettings(BRect& mainFrame, BRect& optionFrame, std::vector<MidiBinding>* bindings)
{
	char path[B_PATH_NAME_LENGTH];
	BFile file;
	if (!SettingsPath(path, sizeof(path)) || file.SetTo(path, B_READ_ONLY) != B_OK) {
		printf("couldn't open settings file...\n");
		return;
	}

	BMessage settings;
	if (settings.Unflatten(&file) != B_OK)
		printf("trouble unflattening message\n");

	if (!FindFrame(settings, kMainKey, mainFrame))
		printf("trouble reading klapoWindowRect\n");
	if (!FindFrame(settings, kOptionKey, optionFrame))
		printf("trouble reading optionWindowRect\n");
	// A folder that is missing or no absolute path is no folder to start in.
	for (int32 purpose = 0; purpose < kPanelPurposeCount; purpose++) {
		const char* folder = nullptr;
		if (settings.FindString(kFolderKeys[purpose], &folder) != B_OK || folder == nullptr
			|| folder[0] != '/')
			folder = "";
		SetLastPanelFolder((PanelPurpose)purpose, folder);
	}
	if (bindings != nullptr) {
		std::vector<MidiBinding> found;
		int32 packed;
		for (int32 i = 0; settings.FindInt32(kBindingKey, i, &packed) == B_OK; i++) {
			const MidiBinding binding = UnpackBinding(packed);
			if (IsUsableBinding(binding))
				found.push_back(binding);
		}
		*bindings = std::move(found);
	}

	file.Unset();
}

void WriteSettings(BRect mainFrame, BRect optionFrame, const std::vector<MidiBinding>& bindings)
{
	char path[B_PATH_NAME_LENGTH];
	if (!SettingsPath(path, sizeof(path))) {
		printf("couldn't write settings...\n");
		return;
	}

	BMessage settings(0);
	if (settings.AddRect(kMainKey, mainFrame) != B_OK)
		printf("trouble writing klapoWindowRect\n");
	if (settings.AddRect(kOptionKey, optionFrame) != B_OK)
		printf("trouble writing optionWindowRect\n");
	settings.AddInt32(kVersionKey, kSettingsVersion);
	for (int32 purpose = 0; purpose < kPanelPurposeCount; purpose++) {
		const std::string folder = LastPanelFolder((PanelPurpose)purpose);
		if (!folder.empty())
			settings.AddString(kFolderKeys[purpose], folder.c_str());
	}
	for (const MidiBinding& binding : bindings)
		settings.AddInt32(kBindingKey, PackBinding(binding));

	std::string bytes((size_t)settings.FlattenedSize(), '\0');
	if (settings.Flatten(bytes.data(), (ssize_t)bytes.size()) != B_OK) {
		printf("trouble writing flattened message\n");
		return;
	}
	// Only a message that reached the disk whole replaces the old file; a settings file that
	// is a link (to a dotfiles folder, say) is replaced at the link's target.
	AtomicWriteStep failed;
	if (WriteFileAtomically(path, bytes.data(), bytes.size(), nullptr, &failed) != B_OK) {
		if (failed == AtomicWriteStep::kCreate)
			printf("couldn't write settings...\n");
		else
			printf("trouble writing flattened message\n");
	}
}
