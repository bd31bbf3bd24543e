// The program's two slider styles: the micropulse slider's period text, the option sliders'
// position thumb, the bar line, the red thumbs and the green focus line.
#include "QEXFloatSlider.h"
#include "QEXSlider.h"
#include "SliderStyle.h"

#include <Window.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr rgb_color kBlack = {0, 0, 0, 0};
constexpr rgb_color kGrey = {200, 200, 200, 0};
constexpr rgb_color kGreen = {100, 255, 100, 0};
constexpr rgb_color kRed = {255, 0, 0, 0};

// Pixels that look like anti-aliased text in a pure colour over black: the same hue as `color`,
// at least half as bright.
int32 CountTextPixels(const headless::Image& image, rgb_color color)
{
	int32 count = 0;
	for (const rgb_color& c : image.pixels) {
		auto scaled = [&](uint8 v, uint8 ref) { return ref == 0 ? v == 0 : v * 2 >= ref; };
		count += c != kBlack && scaled(c.red, color.red) && scaled(c.green, color.green)
			&& scaled(c.blue, color.blue);
	}
	return count;
}

// The same in rect (window coordinates).
int32 CountTextPixels(BWindow* window, BRect rect, rgb_color color)
{
	headless::Image image;
	if (headless::ReadPixels(window, rect, &image) != B_OK)
		return -1;
	return CountTextPixels(image, color);
}

// Draws whatever it is told, for reference pictures.
class ReferenceView : public BView {
public:
	ReferenceView(BRect frame, std::function<void(BView*)> paint)
		: BView(frame, "reference", B_FOLLOW_NONE, B_WILL_DRAW), fPaint(std::move(paint))
	{
		SetViewColor(kBlack);
		SetLowColor(kBlack);
	}
	void AttachedToWindow() override
	{
		BFont font;
		GetFont(&font);
		font.SetFamilyAndStyle("VAGRounded BT", "Regular");
		font.SetSize(10);
		SetFont(&font, B_FONT_ALL);
	}
	void Draw(BRect) override { fPaint(this); }

private:
	std::function<void(BView*)> fPaint;
};

// A window with a black ground holding the slider at (0, 0) and, below it, a reference view as
// high as the slider and as wide as the window at (0, kReferenceTop).
class StyledSliderTest : public ::testing::Test {
protected:
	static constexpr float kReferenceTop = 40;

	void Open(BSlider* slider, float position, std::function<void(BView*)> reference = nullptr)
	{
		window = new BWindow(BRect(50, 50, 350, 130), "sliders", B_TITLED_WINDOW, B_NOT_RESIZABLE);
		sliderView = slider;
		BRect frame = slider->Frame();
		EXPECT_TRUE(WithLock(window, [&] {
			BView* ground = new BView(window->Bounds(), "ground", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
			ground->SetViewColor(kBlack);
			window->AddChild(ground);
			ground->AddChild(slider);
			slider->SetPosition(position);
			if (reference)
				ground->AddChild(new ReferenceView(BRect(0, kReferenceTop, window->Bounds().right,
					kReferenceTop + frame.Height()), reference));
		}));
		EXPECT_TRUE(ShowAndWait(window));
	}

	BRect Thumb()
	{
		BRect thumb;
		EXPECT_TRUE(WithLock(window, [&] { thumb = sliderView->ThumbFrame(); }));
		return thumb;
	}

	// The text rows of the slider, everything above the thumb, show `text` whole as the
	// reference view (as wide as the window) draws it at (5, 15): at x 5, or moved left by up to
	// five columns where the slider is too narrow, and nothing else. The reference shows no
	// text from the thumb's top row down: the text ends above the thumb.
	::testing::AssertionResult TextAboveThumbReads(const std::string& name)
	{
		BRect thumb = Thumb();
		BRect frame = sliderView->Frame();
		headless::Image reference, below, shown;
		headless::ReadPixels(window, BRect(0, kReferenceTop, 300, kReferenceTop + thumb.top - 1),
			&reference);
		headless::ReadPixels(window, BRect(0, kReferenceTop + thumb.top, 300,
			kReferenceTop + frame.Height()), &below);
		headless::ReadPixels(window, BRect(0, 0, frame.right, thumb.top - 1), &shown);
		if (CountTextPixels(below, kGrey) != 0)
			return ::testing::AssertionFailure() << name << ": the text reaches the thumb's rows";
		int32 inkRight = -1;
		for (int32 y = 0; y < reference.height; y++)
			for (int32 x = 0; x < reference.width; x++)
				if (!SameColor(reference.At(x, y), kBlack))
					inkRight = std::max(inkRight, x);
		for (int32 shift = 0; shift <= 5; shift++) {
			if (inkRight - shift > frame.right - frame.left)
				continue;  // would be cut at the right end
			headless::Image expected = SolidImage(shown.width, shown.height, kBlack);
			for (int32 y = 0; y < shown.height; y++)
				for (int32 x = 0; x < shown.width; x++)
					expected.Set(x, y, reference.At(x + shift, y));
			if (ImageMatches(shown, expected, name + "-shift" + std::to_string(shift)))
				return ::testing::AssertionSuccess();
		}
		return ::testing::AssertionFailure() << name << ": the text is not shown whole above the thumb";
	}

	void Close()
	{
		if (window != nullptr)
			QuitWindow(window);
		window = nullptr;
	}

	void TearDown() override { Close(); }

	TestApp app;
	BWindow* window = nullptr;
	BSlider* sliderView = nullptr;
};

TEST_F(StyledSliderTest, MicropulseSliderShowsThePeriodInSecondsAfterItsLabelAboveItsThumb)
{
	struct Case {
		float position;
		const char* text;
	};
	const Case cases[] = {
		{0.5f, "0.125000 second  120.0 BPM"},
		{1.0f, "1.000000 second  15.0 BPM"},
		{0.0f, "0.000000 second"},
		{0.1f, "0.001000 second  15000.0 BPM"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.text);
		const char* label = "micropulse speed: ";
		Open(new QEXSlider(BRect(0, 0, 300, slider_style::kHeight), "microPulseSlider", label,
				 nullptr, 100, 1000),
			c.position, [&](BView* view) {
				view->SetHighColor(kGrey);
				view->DrawString(label, BPoint(5, 15));
				view->DrawString(c.text);
			});
		EXPECT_GT(CountTextPixels(window, BRect(0, 0, 300, 17), kGrey), 100);
		EXPECT_TRUE(TextAboveThumbReads("micropulse-text"));
		Close();
	}
}

TEST_F(StyledSliderTest, EveryOptionLabelReadsWholeAboveTheThumbWhereverTheThumbIs)
{
	for (const char* label : {"event lumpiness: 0.0 - 1.0", "freq. offset range: +-0Hz-5000Hz",
			 "gliss time: 0.0 - 1.0 second", "track speed: 0% - 100%", "track gain: 0.0 - 1.0"}) {
		for (float position : {0.0f, 0.1f, 0.5f, 1.0f}) {
			SCOPED_TRACE(testing::Message() << label << " at " << position);
			Open(new QEXFloatSlider(BRect(0, 0, 180, slider_style::kHeight), "s", label, nullptr, 0,
					 100),
				position, [&](BView* view) {
					view->SetHighColor(kGrey);
					view->DrawString(label, BPoint(5, 15));
				});
			EXPECT_TRUE(TextAboveThumbReads("option-label"));
			Close();
		}
	}
}

TEST_F(StyledSliderTest, FloatSliderThumbShowsThePositionInRed)
{
	for (float position : {0.1f, 1.0f, 0.0f}) {
		char text[8];
		snprintf(text, sizeof(text), "%1.2f", position);
		SCOPED_TRACE(text);
		Open(new QEXFloatSlider(BRect(0, 0, 180, slider_style::kHeight), "gainSlider",
			"track gain: 0.0 - 1.0",
			nullptr, 0, 100), position);
		BRect thumb = Thumb();
		// Reference: the thumb tile drawn on its own, at the same place in the reference row.
		ASSERT_TRUE(WithLock(window, [&] {
			window->ChildAt(0)->AddChild(new ReferenceView(
				thumb.OffsetByCopy(0, kReferenceTop), [&](BView* view) {
					view->SetHighColor(kRed);
					view->DrawString(text, BPoint(0, 10));
				}));
		}));
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
		headless::Image expected;
		ASSERT_EQ(headless::ReadPixels(window, thumb.OffsetByCopy(0, kReferenceTop), &expected),
			B_OK);
		EXPECT_GT(CountTextPixels(window, thumb, kRed), 10);
		EXPECT_TRUE(RectMatches(window, thumb, expected, "float-thumb"));
		Close();
	}
}

TEST_F(StyledSliderTest, MicropulseThumbIsTwoRedRectanglesOnTheGreyBarLine)
{
	Open(new QEXSlider(BRect(0, 0, 300, slider_style::kHeight), "microPulseSlider", "", nullptr,
			 100, 1000),
		0.5f);
	BRect thumb = Thumb();
	BRect inner = thumb.InsetByCopy(2, 2);
	auto perimeter = [](BRect r) { return (int32)(2 * (r.Width() + r.Height())); };
	EXPECT_EQ(CountColor(window, window->Bounds(), kRed), perimeter(thumb) + perimeter(inner));
	EXPECT_TRUE(RectHasColor(window, BRect(thumb.left + 1, thumb.top + 1, thumb.right - 1,
		thumb.top + 1), kBlack, "thumb-gap"));
	// The bar line, where the thumb does not cover it.
	float y = 0;
	BRect bar;
	ASSERT_TRUE(WithLock(window, [&] { bar = sliderView->BarFrame(); }));
	y = bar.top + 2;
	EXPECT_TRUE(RectHasColor(window, BRect(bar.left, y, thumb.left - 1, y), kGrey, "bar-left"));
	EXPECT_TRUE(RectHasColor(window, BRect(thumb.right + 1, y, bar.right, y), kGrey, "bar-right"));
}

TEST_F(StyledSliderTest, GreenFocusLineOnlyWithTheFocus)
{
	struct Case {
		const char* name;
		std::function<BSlider*()> make;
	};
	const Case cases[] = {
		{"QEXSlider", [] { return new QEXSlider(BRect(0, 0, 300, slider_style::kHeight), "s", "micropulse speed: ",
			nullptr, 100, 1000); }},
		{"QEXFloatSlider", [] { return new QEXFloatSlider(BRect(0, 0, 180, slider_style::kHeight), "s",
			"event lumpiness: 0.0 - 1.0", nullptr, 0, 100); }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Open(c.make(), 0.5f);
		EXPECT_EQ(CountColor(window, window->Bounds(), kGreen), 0);
		ASSERT_TRUE(WithLock(window, [&] { sliderView->MakeFocus(true); }));
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
		BRect thumb = Thumb();
		BRect underline(thumb.left, thumb.bottom, thumb.right, thumb.bottom);
		EXPECT_TRUE(RectHasColor(window, underline, kGreen, "focus-line"));
		EXPECT_EQ(CountColor(window, window->Bounds(), kGreen), (int32)(thumb.Width() + 1));
		// Another view taking the focus takes the line away.
		ASSERT_TRUE(WithLock(window, [&] { window->ChildAt(0)->MakeFocus(true); }));
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
		EXPECT_EQ(CountColor(window, window->Bounds(), kGreen), 0);
		Close();
	}
}

}  // namespace
