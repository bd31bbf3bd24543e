// What the program plays on a JACK server, for an end-to-end case: a client "capture" that
// records klapo:out_left and klapo:out_right, every sample at its place on the server's
// timeline (NaN where a cycle was missed). Usage: e2e_jack_capture OUT SECONDS. It says
// "capturing" once both ports are connected, records until a line with a number of frames
// arrives on standard input and the server's timeline has gone that many frames further (or
// SECONDS have gone), then writes OUT: interleaved 32-bit floats, left and right, and says
// "captured N".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <OS.h>

#include "JackTestServer.h"

int main(int argc, char** argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: e2e_jack_capture OUT SECONDS\n");
		return 2;
	}
	const int32 seconds = atoi(argv[2]);
	jacktest::JackCapture capture(2, seconds > 0 ? seconds : 60);
	if (!capture.Open() || !capture.ConnectChannel(0, "klapo:out_left")
		|| !capture.ConnectChannel(1, "klapo:out_right")) {
		fprintf(stderr, "e2e_jack_capture: can't capture klapo's outputs\n");
		return 1;
	}
	printf("capturing\n");
	fflush(stdout);
	std::string line;
	std::getline(std::cin, line);
	const int64 until = capture.SampleNow() + atoll(line.c_str());
	const bigtime_t limit = system_time() + (bigtime_t)seconds * 1000000;
	while (capture.SampleNow() < until && system_time() < limit)
		snooze(5000);
	capture.Stop();
	const std::vector<float> left = capture.Audio(0);
	const std::vector<float> right = capture.Audio(1);
	capture.Close();
	const size_t frames = std::min(left.size(), right.size());
	FILE* out = fopen(argv[1], "wb");
	if (out == nullptr)
		return 1;
	for (size_t i = 0; i < frames; i++) {
		const float pair[2] = {left[i], right[i]};
		fwrite(pair, sizeof(float), 2, out);
	}
	fclose(out);
	printf("captured %zu\n", frames);
	return capture.Rewinds() == 0 ? 0 : 3;
}
