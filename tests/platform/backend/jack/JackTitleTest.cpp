// The application object on the headless display, its sound on a dummy server of the test's
// own: the main window's title says when the server is gone, and stops saying it once the
// device has connected to the server come back. Alone in its binary: the sound device is chosen
// once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "GameMixer.h"
#include "JackTestServer.h"
#include "ShellFixture.h"
#include "TestSupport.h"

namespace {

using jacktest::JackServer;

constexpr bigtime_t kWaitLimit = 20000000;
constexpr char kGone[] = " [jack: server gone]";

class JackTitleTest : public shelltest::ShellTest {
protected:
	void SetUp() override
	{
		std::string why;
		if (!jacktest::jackd_available(&why))
			GTEST_SKIP() << why;
		ShellTest::SetUp();
		fServer = std::make_unique<JackServer>(48000, 256, sounds.Path("jackd.log"));
		ASSERT_TRUE(fServer->Start()) << "jackd -d dummy did not come up";
		setenv("KLAPO_AUDIO", "jack", 1);
	}

	void TearDown() override
	{
		ShellTest::TearDown();
		unsetenv("KLAPO_AUDIO");
	}

	std::string Title()
	{
		std::string title;
		EXPECT_TRUE(testsupport::WithLock(app->mainWindow,
			[&] { title = app->mainWindow->Title(); }));
		return title;
	}

	bool TitleSaysGone() { return Title().find(kGone) != std::string::npos; }

	std::unique_ptr<JackServer> fServer;
};

TEST_F(JackTitleTest, TheTitleSaysTheServerIsGoneUntilItIsBack)
{
	ASSERT_NO_FATAL_FAILURE(Start());
	ASSERT_STREQ(GameMixer::Default()->DeviceName(), "jack");
	EXPECT_EQ(Title(), "KlapoKlapoKlapo");

	// Stopped, the session check is what looks.
	fServer->Stop();
	EXPECT_TRUE(testsupport::WaitFor([&] { return TitleSaysGone(); }, kWaitLimit)) << Title();
	EXPECT_EQ(Title(), std::string("KlapoKlapoKlapo") + kGone);

	ASSERT_TRUE(fServer->Restart()) << "jackd -d dummy did not come up again";
	EXPECT_TRUE(testsupport::WaitFor([&] { return !TitleSaysGone(); }, kWaitLimit)) << Title();
	EXPECT_EQ(Title(), "KlapoKlapoKlapo");
}

}  // namespace
