// Post-to-handle latency of a looper, and the round trip of a code through two thread
// mailboxes. Prints medians and 99th percentiles in microseconds, then one summary line.
#include <Looper.h>
#include <Message.h>
#include <OS.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSamples = 5000;
constexpr uint32 kStamp = 1;

// Rounds to the nearest rank: with 5000 samples, 0.5 gives index 2500 and 0.99 gives 4949. The
// list must not be empty, since size() - 1 would wrap round.
double Percentile(std::vector<bigtime_t> values, double fraction)
{
	std::sort(values.begin(), values.end());
	size_t index = std::min(values.size() - 1, (size_t)(fraction * (values.size() - 1) + 0.5));
	return (double)values[index];
}

class StampLooper : public BLooper {
public:
	StampLooper() : BLooper("latency", B_URGENT_PRIORITY) {}
	void MessageReceived(BMessage* message) override
	{
		bigtime_t sent = 0;
		if (message->what == kStamp && message->FindInt64("sent", &sent) == B_OK)
			latencies.push_back(system_time() - sent);
		// Counts after the push and with release order, so a sender that sees the new count
		// through its acquire load also knows that the latency is stored. A message without a
		// stamp counts too.
		handled.fetch_add(1, std::memory_order_release);
	}
	std::vector<bigtime_t> latencies;
	std::atomic<int> handled{0};
};

std::vector<bigtime_t> MeasurePostToHandle()
{
	auto* looper = new StampLooper;
	looper->latencies.reserve(kSamples);
	looper->Run();
	for (int i = 0; i < kSamples; i++) {
		BMessage message(kStamp);
		message.AddInt64("sent", system_time());
		looper->PostMessage(&message);
		// One at a time, with a pause, so each sample sees an idle looper as in real use.
		while (looper->handled.load(std::memory_order_acquire) <= i)
			snooze(20);
		snooze(100);
	}
	// Quit() needs the looper locked and deletes it, so the latencies are copied out first.
	looper->Lock();
	std::vector<bigtime_t> result = looper->latencies;
	looper->Quit();
	return result;
}

// Sends each code back to the thread it came from until 999 arrives, which ends the loop
// unanswered.
int32 Echo(void*)
{
	thread_id sender;
	while (true) {
		int32 code = receive_data(&sender, nullptr, 0);
		if (code == 999)
			return 0;
		send_data(sender, code, nullptr, 0);
	}
}

std::vector<bigtime_t> MeasureMailboxRoundTrip()
{
	thread_id echo = spawn_thread(Echo, "echo", B_URGENT_PRIORITY, nullptr);
	resume_thread(echo);
	std::vector<bigtime_t> trips;
	trips.reserve(kSamples);
	for (int i = 0; i < kSamples; i++) {
		bigtime_t start = system_time();
		// Any code but 999 would do. Both calls wait on the other thread, so a trip holds two
		// hand-overs: this thread wakes the echo, then the echo wakes this one. With one code
		// under way at a time, neither send finds a full mailbox.
		send_data(echo, 333, nullptr, 0);
		receive_data(nullptr, nullptr, 0);
		trips.push_back(system_time() - start);
	}
	send_data(echo, 999, nullptr, 0);
	// The 999 gets no reply, so the end of the thread itself is what is waited for.
	wait_for_thread(echo, nullptr);
	return trips;
}

}  // namespace

int main()
{
	std::vector<bigtime_t> post = MeasurePostToHandle();
	std::vector<bigtime_t> trip = MeasureMailboxRoundTrip();
	double postMedian = Percentile(post, 0.5), postP99 = Percentile(post, 0.99);
	double tripMedian = Percentile(trip, 0.5), tripP99 = Percentile(trip, 0.99);
	printf("looper post to handle: median %.0f us, p99 %.0f us (%zu samples)\n", postMedian,
		postP99, post.size());
	printf("mailbox round trip: median %.0f us, p99 %.0f us (%zu samples)\n", tripMedian,
		tripP99, trip.size());
	printf("post_to_handle_median_us=%.0f post_to_handle_p99_us=%.0f "
		"mailbox_roundtrip_median_us=%.0f\n", postMedian, postP99, tripMedian);
	return 0;
}
