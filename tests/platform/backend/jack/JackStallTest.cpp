// The real program and a JACK server that stops answering, or a program that stops (SIGSTOP,
// as Ctrl+Z does): a server stopped before the program starts is passed over with one line,
// one stopped while the program plays does not hold up its quit, and a program stopped and
// continued leaves the server working for every client, plays on and quits at the first
// SIGTERM. Every wait has a deadline; a stopped process is always continued again.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "JackProgram.h"
#include "JackTestServer.h"
#include "SoundFixtures.h"
#include "WaitFor.h"

namespace {

using jacktest::JackCapture;
using jacktest::JackServer;
using jacktest::Program;
using jacktest::TransportMaster;
using jacktest::kClock;
using jacktest::realtime_after;
using testsupport::WaitFor;

constexpr bigtime_t kWaitLimit = 20000000;

// Continues a stopped process when the case ends, however it ends.
class Stopped {
public:
	explicit Stopped(pid_t pid) : fPid(pid) { kill(fPid, SIGSTOP); }
	~Stopped() { Continue(); }
	void Continue()
	{
		if (fPid > 0)
			kill(fPid, SIGCONT);
		fPid = -1;
	}

private:
	pid_t fPid;
};

class JackStallTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::string why;
		if (!jacktest::jackd_available(&why))
			GTEST_SKIP() << why;
		ASSERT_TRUE(write_sound(fFolder.Path("click.wav"), 200, 1, 44100,
			[](int64, int32) { return 0.5f; }));
		fServer = std::make_unique<JackServer>(48000, 256, fFolder.Path("jackd.log"));
		ASSERT_TRUE(fServer->Start()) << "jackd -d dummy did not come up";
	}

	void TearDown() override
	{
		// A program still running is ended before the server it may be a client of.
		fKlapo.reset();
	}

	void StartKlapo(const std::vector<std::string>& args)
	{
		fKlapo = std::make_unique<Program>(args, fFolder.Path(), fFolder.Path("stdout.txt"));
		ASSERT_TRUE(fKlapo->Running());
	}

	bool Says(const std::string& line) const
	{
		return WaitFor([&] { return Said().find(line) != std::string::npos; }, kWaitLimit);
	}

	std::string Said() const
	{
		std::ifstream in(fFolder.Path("stdout.txt"));
		return std::string((std::istreambuf_iterator<char>(in)),
			std::istreambuf_iterator<char>());
	}

	TempFolder fFolder;
	std::unique_ptr<JackServer> fServer;
	std::unique_ptr<Program> fKlapo;
};

// Stopped before the program opens its device: the program takes the next back end, says why
// in one line, and quits at once when asked.
TEST_F(JackStallTest, AServerThatDoesNotAnswerIsPassedOverWithOneLine)
{
	struct Case {
		const char* audio;  // KLAPO_AUDIO
		const char* line;
	};
	const Case cases[] = {
		{"jack", "jack server not answering, playing silently\n"},
		{"", "jack server not answering, using sdl\n"},
	};
	setenv("SDL_AUDIODRIVER", "dummy", 1);
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string("KLAPO_AUDIO=") + c.audio);
		setenv("KLAPO_AUDIO", c.audio, 1);
		Stopped server(fServer->Pid());
		ASSERT_NO_FATAL_FAILURE(StartKlapo({fFolder.Path("click.wav")}));
		EXPECT_TRUE(Says(c.line)) << Said();
		EXPECT_EQ(fKlapo->QuitWithin(kWaitLimit), 0) << Said();
		// The line says it all: no other word about a device.
		EXPECT_EQ(Said().find("no audio device"), std::string::npos) << Said();
	}
}

// Stopped while the program plays on it: the quit leaves the client unclosed after a while
// instead of waiting for the server for good.
TEST_F(JackStallTest, AServerStoppedWhilePlayingDoesNotHoldUpTheQuit)
{
	setenv("KLAPO_AUDIO", "jack", 1);
	TransportMaster master;
	ASSERT_TRUE(master.Open());
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-transport", "--no-connect",
		fFolder.Path("click.wav")}));
	ASSERT_TRUE(Says("jack transport: stopped\n")) << Said();
	master.Roll();
	ASSERT_TRUE(Says("jack transport: rolling\n")) << Said();
	Stopped server(fServer->Pid());
	EXPECT_EQ(fKlapo->QuitWithin(kWaitLimit), 0) << Said();
	EXPECT_NE(Said().find("jack server not answering, left without closing\n"),
		std::string::npos) << Said();
}

// Stopped for two seconds while playing, then continued, as after Ctrl+Z and fg. The server
// goes on serving other clients (a client that leaves the server's notes of every xrun unread
// hangs jackd for good); the program's MIDI clock comes again, its own missed cycles are
// counted, and the first SIGTERM ends it.
TEST_F(JackStallTest, AProgramStoppedAndContinuedPlaysOnAndQuits)
{
	setenv("KLAPO_AUDIO", "jack", 1);
	TransportMaster master;
	ASSERT_TRUE(master.Open());
	JackCapture capture;
	ASSERT_TRUE(capture.Open());
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-transport", "--no-connect",
		fFolder.Path("click.wav")}));
	ASSERT_TRUE(Says("jack transport: stopped\n")) << Said();
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	master.Roll();
	ASSERT_TRUE(WaitFor([&] { return realtime_after(capture.Midi(), kClock, 0).size() >= 24; },
		kWaitLimit)) << Said();
	{
		Stopped klapo(fKlapo->Pid());
		snooze(2000000);
	}
	const int64 continued = capture.SampleNow();
	EXPECT_TRUE(jacktest::server_answers(kWaitLimit)) << "the server hangs";
	EXPECT_TRUE(WaitFor([&] {
		return realtime_after(capture.Midi(), kClock, continued).size() >= 24;
	}, kWaitLimit)) << "no MIDI clock after the program was continued\n" << Said();
	EXPECT_EQ(fKlapo->QuitWithin(kWaitLimit), 0) << Said();
	std::smatch xruns;
	const std::string said = Said();
	ASSERT_TRUE(std::regex_search(said, xruns, std::regex("jack: ([0-9]+) xruns\n"))) << said;
	EXPECT_GE(std::stoi(xruns[1]), 1) << "the cycles it missed while stopped";
}

// The server goes away while the program runs, and a server of the same name comes back: the
// program plays silently meanwhile, says both, and plays through the new server (its MIDI
// clock comes when that server's transport rolls), which the program is told of.
TEST_F(JackStallTest, AServerThatComesBackIsPlayedThroughAgain)
{
	setenv("KLAPO_AUDIO", "jack", 1);
	ASSERT_NO_FATAL_FAILURE(StartKlapo({"--jack-transport", "--no-connect",
		fFolder.Path("click.wav")}));
	ASSERT_TRUE(Says("jack transport: stopped\n")) << Said();
	fServer->Stop();
	ASSERT_TRUE(Says("jack server gone, playing silently\n")) << Said();
	ASSERT_TRUE(fServer->Restart()) << "jackd -d dummy did not come up again";
	ASSERT_TRUE(Says("jack server back\n")) << Said();
	TransportMaster master;
	ASSERT_TRUE(master.Open());
	JackCapture capture;
	ASSERT_TRUE(capture.Open());
	ASSERT_TRUE(capture.Connect("klapo:out_left", "klapo:midi_out"));
	master.Roll();
	EXPECT_TRUE(WaitFor([&] { return realtime_after(capture.Midi(), kClock, 0).size() >= 24; },
		kWaitLimit)) << "no MIDI clock through the new server\n" << Said();
	EXPECT_EQ(fKlapo->QuitWithin(kWaitLimit), 0) << Said();
}

}  // namespace
