// A storm of random messages posted to the application, both windows and the player while the
// program plays: every code the program knows, with random, missing and wrong-typed fields,
// and codes nobody knows. The program must survive it, never block a poster, and afterwards
// still play.
#include <Alert.h>
#include <AppDefs.h>
#include <Looper.h>
#include <Message.h>
#include <OS.h>
#include <View.h>
#include <Window.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "KlapoMessages.h"
#include "RunningKlapo.h"
#include "SoundFixtures.h"
#include "TestSupport.h"
#include "display/headless/HeadlessDisplay.h"

namespace reliability {
namespace {

// Every code the program acts on, and the platform's, except B_QUIT_REQUESTED: quitting on
// request is what the program should do, not a fault.
const uint32 kKnownCodes[] = {
	MSG_PLAY, MSG_STOP, MSG_SYNC, MSG_PULSE_SPEED, MSG_CURSOR_TICK, MSG_DRAW_RANGE, MSG_LOAD,
	MSG_FILE_LOADED, MSG_CLEAR, MSG_RTFI, MSG_SHIFT_COPY, MSG_SHIFT_PASTE, MSG_CHANGE_ZOOM,
	MSG_LUMPINESS, MSG_FREQ_RANGE, MSG_GLISS, MSG_TRACK_SPEED, MSG_TRACK_GAIN,
	B_READY_TO_RUN, B_REFS_RECEIVED, B_ABOUT_REQUESTED, B_SIMPLE_DATA, B_COPY, B_PASTE, B_CUT,
	B_SELECT_ALL, B_KEY_DOWN, B_KEY_UP, B_MOUSE_DOWN, B_MOUSE_UP, B_MOUSE_MOVED,
	B_MOUSE_WHEEL_CHANGED, B_WINDOW_ACTIVATED, B_WINDOW_RESIZED, B_WINDOW_MOVED,
	B_VALUE_CHANGED, B_PULSE, B_NO_REPLY, B_REPLY, B_CANCEL,
};

// Field names the program reads, and some it does not.
const char* const kNames[] = {"which", "left", "right", "source", "refs", "name", "bytes",
	"modifiers", "where", "buttons", "clicks", "active", "key", "when", "be:value", "raw_char",
	"_drop_point_", "frame", "x", "", "a name that goes on and on and on and on and on"};

// Pointer fields can only be made inside the process (flattening leaves them out), so the
// storm's pointers are null or point at live objects of the wrong kind: the program's own
// loopers and views.
struct Pool {
	std::vector<const void*> pointers;
	std::vector<std::string> files;
};

class Storm {
public:
	Storm(uint32 seed, const Pool& pool) : fRandom(seed), fPool(pool) {}

	BMessage Message()
	{
		BMessage message(Code());
		// Half the messages carry the fields their receiver reads, mostly of the right type.
		if (Pick(2) == 0)
			AddExpectedFields(message);
		int32 fields = Pick(6);
		for (int32 i = 0; i < fields; i++)
			AddField(message, kNames[Pick(std::size(kNames))]);
		if (Pick(8) == 0)
			message.SetDropped(Point());
		return message;
	}

	int32 Pick(size_t n) { return (int32)(fRandom() % n); }

private:
	uint32 Code()
	{
		if (Pick(10) == 0)
			return (uint32)fRandom();
		return kKnownCodes[Pick(std::size(kKnownCodes))];
	}

	void AddExpectedFields(BMessage& message)
	{
		struct Expected {
			const char* name;
			int32 kind;  // as in AddField
		};
		std::vector<Expected> fields;
		switch (message.what) {
			case MSG_LOAD:
			case MSG_CHANGE_ZOOM:
				fields = {{"which", 1}};
				break;
			case MSG_DRAW_RANGE:
				fields = {{"which", 1}, {"left", 1}, {"right", 1}};
				break;
			case MSG_FILE_LOADED:
				fields = {{"which", 3}, {"name", 7}};
				break;
			case MSG_PULSE_SPEED:
				fields = {{"source", 11}};
				break;
			case B_SIMPLE_DATA:
			case B_REFS_RECEIVED:
				fields = {{"refs", 10}, {"refs", 10}};
				break;
			case B_KEY_DOWN:
			case B_KEY_UP:
				fields = {{"bytes", 7}, {"modifiers", 2}};
				break;
			case B_MOUSE_DOWN:
			case B_MOUSE_MOVED:
			case B_MOUSE_UP:
				fields = {{"where", 9}, {"buttons", 2}, {"modifiers", 2}, {"clicks", 2}};
				break;
			case B_WINDOW_ACTIVATED:
				fields = {{"active", 6}};
				break;
			case B_WINDOW_MOVED:
				fields = {{"where", 9}};
				break;
			default:
				break;
		}
		for (const Expected& field : fields)
			AddField(message, field.name, Pick(5) == 0 ? Pick(14) : field.kind);
	}

	int64 Integer()
	{
		const int64 special[] = {0, 1, -1, 2, 7, 8, 12, 649, 650, 1023, 1024, 32767, -32768,
			std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min(),
			std::numeric_limits<int64>::max(), std::numeric_limits<int64>::min()};
		if (Pick(3) == 0)
			return (int64)fRandom() << 32 | fRandom();
		return special[Pick(std::size(special))];
	}

	float Real()
	{
		const float special[] = {0.0f, 0.5f, 1.0f, -1.0f, 2.0f, 1e30f, -1e30f, 1e-30f,
			std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
			-std::numeric_limits<float>::infinity()};
		if (Pick(3) == 0)
			return (float)((double)fRandom() / 4294967295.0 * 2000.0 - 1000.0);
		return special[Pick(std::size(special))];
	}

	BPoint Point()
	{
		// Most land on the windows, where views act on them.
		if (Pick(4) == 0)
			return BPoint(Real(), Real());
		return BPoint((float)Pick(760), (float)Pick(480));
	}

	std::string Text()
	{
		const char* const special[] = {"", " ", "l", "c", "C", "y", "s", "o", "m", "[", "}",
			"\x1c", "\x1d", "\x1e", "\x1f", "\x08", "\x7f", "\n"};
		switch (Pick(4)) {
			case 0: return std::string(2000, 'x');
			case 1: {
				std::string bytes;
				for (int32 i = Pick(12); i > 0; i--)
					bytes += (char)(1 + Pick(255));
				return bytes;
			}
			default: return special[Pick(std::size(special))];
		}
	}

	void AddField(BMessage& message, const char* name) { AddField(message, name, Pick(14)); }

	void AddField(BMessage& message, const char* name, int32 kind)
	{
		switch (kind) {
			case 0: message.AddInt8(name, (int8)Integer()); break;
			case 1: message.AddInt16(name, (int16)Integer()); break;
			case 2: message.AddInt32(name, (int32)Integer()); break;
			case 3: message.AddInt64(name, Integer()); break;
			case 4: message.AddFloat(name, Real()); break;
			case 5: message.AddDouble(name, Real()); break;
			case 6: message.AddBool(name, Pick(2) == 0); break;
			case 7: message.AddString(name, Text().c_str()); break;
			case 8: message.AddRect(name, BRect(Real(), Real(), Real(), Real())); break;
			case 9: message.AddPoint(name, Point()); break;
			case 10: {
				entry_ref ref(fPool.files[Pick(fPool.files.size())].c_str());
				message.AddRef(name, &ref);
				break;
			}
			case 11:
				message.AddPointer(name,
					Pick(4) == 0 ? nullptr : fPool.pointers[Pick(fPool.pointers.size())]);
				break;
			case 12: {
				BMessage inner(Code());
				inner.AddInt16("which", (int16)Integer());
				message.AddMessage(name, &inner);
				break;
			}
			default: {
				std::string bytes = Text();
				message.AddData(name, (type_code)fRandom(), bytes.data(), (ssize_t)bytes.size());
				break;
			}
		}
	}

	std::mt19937 fRandom;
	const Pool& fPool;
};

void CollectViews(BView* view, std::vector<const void*>& out)
{
	out.push_back(view);
	for (int32 i = 0; i < view->CountChildren(); i++)
		CollectViews(view->ChildAt(i), out);
}

// Presses Enter on every alert that shows, so that failed loads do not hold the application.
class AlertDismisser {
public:
	AlertDismisser() : fThread([this] { Loop(); }) {}
	~AlertDismisser()
	{
		fQuit = true;
		fThread.join();
	}
	int32 Dismissed() const { return fDismissed; }

private:
	void Loop()
	{
		while (!fQuit) {
			for (BWindow* window : headless::Windows()) {
				if (BLooper::LockIfAlive(window, 10000) != B_OK)
					continue;
				BAlert* alert = dynamic_cast<BAlert*>(window);
				bool showing = alert != nullptr && !alert->IsHidden();
				window->Unlock();
				if (showing && headless::KeyPress(window, "\n") == B_OK)
					fDismissed++;
			}
			snooze(5000);
		}
	}

	std::atomic<bool> fQuit{false};
	std::atomic<int32> fDismissed{0};
	std::thread fThread;
};

class MessageStormTest : public RunningKlapo {
protected:
	Pool MakePool()
	{
		Pool pool;
		for (BLooper* looper : {(BLooper*)app, (BLooper*)app->mainWindow,
				(BLooper*)app->optionWindow, (BLooper*)app->player})
			pool.pointers.push_back(looper);
		for (BWindow* window : {(BWindow*)app->mainWindow, (BWindow*)app->optionWindow}) {
			EXPECT_TRUE(testsupport::WithLock(window, [&] {
				for (int32 i = 0; i < window->CountChildren(); i++)
					CollectViews(window->ChildAt(i), pool.pointers);
			}));
		}
		write_sine(sounds.Path("good.wav"), 441.0, 4410);
		write_bytes(sounds.Path("text.wav"), "not a sound\n");
		pool.files = {sounds.Path("good.wav"), sounds.Path("text.wav"),
			sounds.Path("missing.wav"), sounds.Path(), "/dev/zero", ""};
		return pool;
	}

	// Where a storm message goes: the application, a window (itself, its preferred handler or
	// one of its views) or the player.
	void PostSomewhere(Storm& storm, BMessage& message, std::atomic<int32>& full)
	{
		status_t status = B_WOULD_BLOCK;
		int32 target = storm.Pick(6);
		// A full queue refuses at once; the poster gives the receiver a moment, twice.
		for (int32 attempt = 0; attempt < 3 && status == B_WOULD_BLOCK; attempt++) {
			if (attempt > 0)
				snooze(500);
			status = PostTo(target, storm, message);
		}
		if (status == B_WOULD_BLOCK)
			full++;
		else
			EXPECT_EQ(status, B_OK);
	}

	status_t PostTo(int32 target, Storm& storm, BMessage& message)
	{
		status_t status;
		switch (target) {
			case 0: status = app->PostMessage(&message); break;
			case 1: status = app->player->PostMessage(&message); break;
			case 2: status = app->mainWindow->PostMessage(&message, app->mainWindow); break;
			case 3: {
				int32 track = storm.Pick(kTrackCount);
				status = app->mainWindow->PostMessage(&message, app->mainWindow->dataViews[track]);
				break;
			}
			case 4: status = app->optionWindow->PostMessage(&message, app->optionWindow); break;
			default: status = app->optionWindow->PostMessage(&message); break;
		}
		return status;
	}
};

TEST_F(MessageStormTest, TheProgramSurvivesAndStillPlays)
{
	StartListening();
	PrepareTracks();
	LoadTones();
	app->player->SetMPulseSpeed(2000);
	TogglePlay();
	Pool pool = MakePool();

	constexpr int32 kPosters = 4;
	constexpr int32 kMessagesEach = 2500;
	std::atomic<int32> full{0};
	std::atomic<bigtime_t> slowest{0};
	{
		AlertDismisser dismisser;
		std::vector<std::thread> posters;
		for (int32 p = 0; p < kPosters; p++) {
			posters.emplace_back([&, p] {
				Storm storm(0x5eed0000u + (uint32)p, pool);
				for (int32 i = 0; i < kMessagesEach; i++) {
					BMessage message = storm.Message();
					bigtime_t start = system_time();
					PostSomewhere(storm, message, full);
					bigtime_t took = system_time() - start;
					bigtime_t was = slowest.load();
					while (took > was && !slowest.compare_exchange_weak(was, took)) {}
				}
			});
		}
		for (std::thread& poster : posters)
			poster.join();

		// Everything posted is handled (the dismisser keeps alerts from holding anyone).
		for (BLooper* looper : {(BLooper*)app, (BLooper*)app->mainWindow,
				(BLooper*)app->optionWindow, (BLooper*)app->player}) {
			ASSERT_TRUE(BLooper::IsAlive(looper));
			EXPECT_TRUE(testsupport::WaitFor([&] { return looper->CountQueuedMessages() == 0; },
				60000000));
			EXPECT_TRUE(testsupport::RunOnLooper(looper, [] {}, 60000000));
		}
		printf("storm: %d messages, %d refused by a full queue, %d alerts dismissed, "
			"slowest post %lld us\n", (int)(kPosters * kMessagesEach), (int)full.load(),
			(int)dismisser.Dismissed(), (long long)slowest.load());
	}
	// A post never waits for the receiver.
	EXPECT_LT(slowest.load(), 1000000);

	// Only the slider can set the period, and it spans 0 to 1 s: a pointer that is not the
	// slider must not be read as one.
	EXPECT_GE(app->player->GetMPulseSpeed(), 0);
	EXPECT_LE(app->player->GetMPulseSpeed(), 1000000);

	// A window moved to a position that is no number would write it to the settings.
	for (BWindow* window : {(BWindow*)app->mainWindow, (BWindow*)app->optionWindow}) {
		BRect frame;
		ASSERT_TRUE(testsupport::WithLock(window, [&] { frame = window->Frame(); }));
		EXPECT_TRUE(std::isfinite(frame.left) && std::isfinite(frame.top)
			&& std::isfinite(frame.right) && std::isfinite(frame.bottom))
			<< window->Title() << " frame " << frame.left << "," << frame.top;
	}

	// It answers a play command, both ways, and plays what it is given.
	TogglePlay();
	TogglePlay();
	PrepareTracks();
	LoadTones();
	app->player->SetMPulseSpeed(10000);
	if (!app->player->IsPlaying())
		TogglePlay();
	// New threads, so that the period just set counts from the first pulse.
	TogglePlay();
	TogglePlay();
	tap->Next(4410);
	std::string missing;
	EXPECT_TRUE(TonesHeard(tap->Next(5292), &missing)) << "after the storm:" << missing;
}

}  // namespace
}  // namespace reliability
