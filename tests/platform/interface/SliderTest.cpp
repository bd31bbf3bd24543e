// BSlider: dragging sends the modification message on every change and the message on release;
// arrow keys move a focused slider; positions map to values; the drawing hooks reach the screen
// through the offscreen view.
#include "ControlTestWindow.h"

#include <Slider.h>
#include <View.h>

#include "TestSupport.h"

using namespace testsupport;

namespace {

constexpr uint32 kDone = four_char_code("sdon");
constexpr uint32 kModified = four_char_code("smod");

std::vector<int32> ValuesOf(const std::vector<BMessage>& messages)
{
	std::vector<int32> values;
	for (const BMessage& message : messages) {
		int32 value = -1;
		message.FindInt32("be:value", &value);
		values.push_back(value);
	}
	return values;
}

class SliderTest : public ::testing::Test {
protected:
	// A 201 x 21 slider from 0 to 100 at (10, 10) in the window.
	BSlider* AddSlider(BSlider* slider = nullptr)
	{
		if (slider == nullptr)
			slider = new BSlider(BRect(10, 10, 210, 30), "slider", "label", new BMessage(kDone), 0, 100);
		slider->SetModificationMessage(new BMessage(kModified));
		EXPECT_TRUE(WithLock(window, [&] { window->ground->AddChild(slider); }));
		EXPECT_TRUE(ShowAndWait(window));
		return slider;
	}

	// The view x of the bar where the position is p.
	float XFor(BSlider* slider, float p)
	{
		BRect bar;
		EXPECT_TRUE(WithLock(window, [&] { bar = slider->BarFrame(); }));
		return bar.left + p * bar.Width();
	}

	int32 ValueOf(BSlider* slider)
	{
		int32 value = -1;
		EXPECT_TRUE(WithLock(window, [&] { value = slider->Value(); }));
		return value;
	}

	void TearDown() override { QuitWindow(window); }

	TestApp app;
	ControlTestWindow* window = new ControlTestWindow();
};

TEST_F(SliderTest, DragSendsModificationOnEveryChangeAndTheMessageOnRelease)
{
	BSlider* slider = AddSlider();
	ASSERT_EQ(headless::MouseDown(slider, BPoint(XFor(slider, 0), 15)), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	for (float p : {0.25f, 0.5f}) {
		ASSERT_EQ(headless::MouseMove(slider, BPoint(XFor(slider, p), 15), B_PRIMARY_MOUSE_BUTTON),
			B_OK);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	}
	EXPECT_TRUE(window->Received(kDone).empty()) << "the message waits for the release";
	// Far outside the window: the drag keeps following the pointer.
	ASSERT_EQ(headless::MouseMove(slider, BPoint(900, 200), B_PRIMARY_MOUSE_BUTTON), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	ASSERT_EQ(headless::MouseUp(slider, BPoint(900, 200)), B_OK);
	// The message is posted while the release is handled: wait for it to arrive.
	ASSERT_TRUE(WaitFor([&] { return !window->Received(kDone).empty(); }));

	EXPECT_EQ(ValuesOf(window->Received(kModified)), (std::vector<int32>{25, 50, 100}));
	EXPECT_EQ(ValuesOf(window->Received(kDone)), (std::vector<int32>{100}));
	std::vector<uint32> codes = window->Codes();
	ASSERT_FALSE(codes.empty());
	EXPECT_EQ(codes.back(), kDone);
	EXPECT_EQ(ValueOf(slider), 100);

	std::vector<BMessage> done = window->Received(kDone);
	void* source = nullptr;
	ASSERT_EQ(done[0].FindPointer("source", &source), B_OK);
	EXPECT_EQ(source, slider);
}

TEST_F(SliderTest, PressOnTheThumbWithoutMovingChangesNothing)
{
	BSlider* slider = AddSlider();
	ASSERT_TRUE(WithLock(window, [&] { slider->SetPosition(0.5f); }));
	BRect thumb;
	ASSERT_TRUE(WithLock(window, [&] { thumb = slider->ThumbFrame(); }));
	// Off the thumb's centre: grabbing the thumb must not make it jump.
	BPoint where(thumb.left + 2, thumb.top + 3);
	ASSERT_EQ(headless::MouseDown(slider, where), B_OK);
	ASSERT_EQ(headless::MouseUp(slider, where), B_OK);
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	EXPECT_EQ(ValueOf(slider), 50);
	EXPECT_TRUE(window->Received(kModified).empty());
	EXPECT_TRUE(window->Received(kDone).empty());
}

TEST_F(SliderTest, ArrowKeysMoveAFocusedSliderByTheKeyIncrement)
{
	BSlider* slider = AddSlider();
	auto press = [&](char key) {
		char bytes[2] = {key, 0};
		ASSERT_EQ(headless::KeyPress(window, bytes), B_OK);
		ASSERT_EQ(headless::WaitIdle(window), B_OK);
	};

	// Not the focus: keys go elsewhere.
	press(B_RIGHT_ARROW);
	EXPECT_EQ(ValueOf(slider), 0);

	ASSERT_TRUE(WithLock(window, [&] {
		EXPECT_EQ(slider->KeyIncrementValue(), 1);
		slider->MakeFocus(true);
	}));
	press(B_RIGHT_ARROW);
	press(B_UP_ARROW);
	EXPECT_EQ(ValueOf(slider), 2);
	ASSERT_TRUE(WithLock(window, [&] { slider->SetKeyIncrementValue(10); }));
	press(B_RIGHT_ARROW);
	press(B_DOWN_ARROW);
	press(B_LEFT_ARROW);
	EXPECT_EQ(ValueOf(slider), 0) << "clamped at the minimum";
	press(B_LEFT_ARROW);  // already at the limit: nothing to send
	EXPECT_EQ(ValuesOf(window->Received(kDone)), (std::vector<int32>{1, 2, 12, 2, 0}));
	EXPECT_TRUE(window->Received(kModified).empty());
}

TEST(SliderPosition, PositionsMapToTheNearestValueAndBack)
{
	struct Case {
		int32 min, max;
		float set;
		int32 value;
		float position;
	};
	const Case cases[] = {
		{0, 100, 0.29f, 29, 0.29f},     // 0.29 * 100 is 28.99...: nearest, not truncated
		{100, 1000, 0.5f, 550, 0.5f},
		{100, 1000, 0.1f, 190, 0.1f},
		{0, 100, -0.5f, 0, 0.0f},
		{0, 100, 1.5f, 100, 1.0f},
	};
	for (const Case& c : cases) {
		BSlider slider(BRect(0, 0, 100, 20), "s", nullptr, nullptr, c.min, c.max);
		slider.SetPosition(c.set);
		EXPECT_EQ(slider.Value(), c.value) << c.set;
		EXPECT_EQ(slider.Position(), c.position) << c.set;
	}
	BSlider slider(BRect(0, 0, 100, 20), "s", nullptr, nullptr, 0, 100);
	slider.SetValue(250);
	EXPECT_EQ(slider.Value(), 100);
}

// Marks the thumb in a colour nothing else uses, on the offscreen view.
class MarkedSlider : public BSlider {
public:
	MarkedSlider() : BSlider(BRect(10, 10, 210, 30), "marked", "label", nullptr, 0, 100) {}
	void DrawThumb() override
	{
		OffscreenView()->SetHighColor(255, 0, 255);
		OffscreenView()->FillRect(ThumbFrame());
	}
};

TEST_F(SliderTest, HooksDrawOnTheOffscreenViewAndReachTheWindow)
{
	MarkedSlider* slider = new MarkedSlider;
	AddSlider(slider);
	BRect thumb;
	ASSERT_TRUE(WithLock(window, [&] {
		ASSERT_NE(slider->OffscreenView(), nullptr);
		EXPECT_EQ(slider->OffscreenView()->Window(), window);
		slider->SetPosition(1.0f);
		thumb = slider->ThumbFrame();
	}));
	ASSERT_EQ(headless::WaitIdle(window), B_OK);
	BRect inWindow = thumb.OffsetByCopy(10, 10);
	EXPECT_TRUE(RectHasColor(window, inWindow, make_color(255, 0, 255), "marked-thumb"));
	EXPECT_EQ(inWindow.right, 210) << "at the maximum the thumb touches the right edge";
	EXPECT_EQ(CountColor(window, window->Bounds(), make_color(255, 0, 255)),
		(int32)((thumb.Width() + 1) * (thumb.Height() + 1)));
}

}  // namespace
