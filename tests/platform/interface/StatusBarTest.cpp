// BStatusBar: the filled part of the bar follows the value within its maximum, and the texts
// are drawn on the line above the bar.
#include "ControlTestWindow.h"

#include <StatusBar.h>
#include <View.h>

#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr rgb_color kFill = {255, 0, 0, 0};
constexpr rgb_color kText = {200, 200, 200, 0};

}  // namespace

TEST(StatusBar, FillsAsTheValueGoesAndKeepsWithinItsMaximum)
{
	TestApp app;
	ControlTestWindow* window = new ControlTestWindow();
	// 204 pixels wide: the bar's inside is 200, so a value of 50 of 200 fills 50 columns.
	BStatusBar* bar = new BStatusBar(BRect(10, 10, 213, 40), "bar", "rendering ", "%");
	ASSERT_TRUE(WithLock(window, [&] {
		window->ground->AddChild(bar);
		bar->SetMaxValue(200);
		bar->SetBarColor(kFill);
	}));
	ASSERT_TRUE(ShowAndWait(window));
	BRect outline;
	ASSERT_TRUE(WithLock(window, [&] { outline = bar->ConvertToWindow(bar->BarFrame()); }));
	BRect inside = outline.InsetByCopy(2, 2);
	const int32 rows = (int32)inside.Height() + 1;
	EXPECT_EQ(CountColor(window, inside, kFill), 0);

	struct Step {
		float value;        // set with SetTo, or moved by with Update
		bool delta;
		float expected;     // the value kept
	};
	for (const Step& step : {Step{50, false, 50}, Step{25, true, 75}, Step{500, true, 200},
			 Step{-10, false, 0}, Step{100, false, 100}}) {
		ASSERT_TRUE(WithLock(window, [&] {
			if (step.delta)
				bar->Update(step.value, "song.wav", "50 ");
			else
				bar->SetTo(step.value);
		}));
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
		float value = -1;
		ASSERT_TRUE(WithLock(window, [&] { value = bar->CurrentValue(); }));
		EXPECT_EQ(value, step.expected);
		EXPECT_EQ(CountColor(window, inside, kFill), (int32)step.expected * rows)
			<< "value " << step.expected;
	}
	std::string text, trailing;
	ASSERT_TRUE(WithLock(window, [&] {
		text = bar->Text();
		trailing = bar->TrailingText();
	}));
	EXPECT_EQ(text, "song.wav");
	EXPECT_EQ(trailing, "50 ");
	// Both ends of the text line are inked.
	BRect line(outline.left, outline.top - 16, outline.right, outline.top - 1);
	BRect leftHalf = line;
	leftHalf.right = line.left + line.Width() / 2;
	BRect rightHalf = line;
	rightHalf.left = leftHalf.right + 1;
	EXPECT_GT(CountColor(window, leftHalf, kText), 0);
	EXPECT_GT(CountColor(window, rightHalf, kText), 0);
	QuitWindow(window);
}
