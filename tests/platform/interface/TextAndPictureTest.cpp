// Text: pen advance, anti-aliasing, fonts; pictures: recording and replay at an origin.
#include "InterfaceFixture.h"

#include <Font.h>
#include <Picture.h>

#include <cstring>

using headless::Image;

TEST_F(InterfaceTest, DrawStringAdvancesThePenByTheStringWidth)
{
	float width = 0, width2 = 0;
	BPoint afterFirst, afterSecond;
	Draw([&](BView* v) {
		BFont font;
		font.SetFamilyAndStyle("VAGRounded BT", "Regular");
		font.SetSize(10);
		v->SetFont(&font, B_FONT_ALL);
		v->SetHighColor(kGrey);
		width = v->StringWidth("ev");
		width2 = v->StringWidth("ts");
		v->DrawString("ev", BPoint(2, 12));
		afterFirst = v->PenLocation();
		v->DrawString("ts");
		afterSecond = v->PenLocation();
		v->DrawString("evts", BPoint(2, 26));
	});
	ASSERT_GT(width, 5);
	EXPECT_EQ(afterFirst, BPoint(2 + width, 12));
	EXPECT_EQ(afterSecond, BPoint(2 + width + width2, 12));
	// Drawn in two pieces at the pen, the text looks exactly like drawn in one.
	headless::Image pieces, whole;
	ASSERT_EQ(headless::ReadPixels(window, BRect(0, 0, 39, 14), &pieces), B_OK);
	ASSERT_EQ(headless::ReadPixels(window, BRect(0, 14, 39, 28), &whole), B_OK);
	EXPECT_TRUE(testsupport::ImageMatches(pieces, whole, "pen-advance"));
}

TEST_F(InterfaceTest, TextIsGreyScaleAntiAliasedAboveTheBaseline)
{
	Draw([](BView* v) {
		BFont font;
		font.SetSize(10);
		v->SetFont(&font);
		v->SetHighColor(kGrey);
		v->SetLowColor(kBlack);
		v->DrawString("load", BPoint(2, 15));
	});
	Image image;
	ASSERT_EQ(headless::ReadPixels(window, window->Bounds(), &image), B_OK);
	int32 strong = 0, partial = 0, belowBaseline = 0;
	for (int32 y = 0; y < image.height; y++) {
		for (int32 x = 0; x < image.width; x++) {
			rgb_color c = image.At(x, y);
			// Every text pixel is a grey between the ground and the text colour.
			ASSERT_TRUE(c.red == c.green && c.green == c.blue && c.red <= 200) << x << "," << y;
			if (c.red >= 150)
				strong++;
			else if (c.red > 0)
				partial++;
			if (c.red > 0 && y > 15)
				belowBaseline++;
		}
	}
	EXPECT_GT(strong, 5);
	EXPECT_GT(partial, 5);
	EXPECT_EQ(belowBaseline, 0);  // "load" has no descender
}

// Text drawn n times on a blue ground, with a black low colour, in the given mode.
static Image TextDrawnTimes(BWindow* window, BView* canvas, drawing_mode mode, int times)
{
	EXPECT_TRUE(testsupport::WithLock(window, [&] {
		canvas->SetDrawingMode(B_OP_COPY);
		canvas->SetHighColor(kBlue);
		canvas->FillRect(canvas->Bounds());
		canvas->SetLowColor(kBlack);
		canvas->SetHighColor(kGrey);
		canvas->SetDrawingMode(mode);
		for (int i = 0; i < times; i++)
			canvas->DrawString("kick.wav", BPoint(2, 15));
		canvas->SetDrawingMode(B_OP_COPY);
	}));
	Image image;
	EXPECT_EQ(headless::ReadPixels(window, window->Bounds(), &image), B_OK);
	return image;
}

TEST_F(InterfaceTest, CopyModeTextBlendsAgainstTheLowColourSoRedrawingChangesNothing)
{
	Image once = TextDrawnTimes(window, view, B_OP_COPY, 1);
	Image twenty = TextDrawnTimes(window, view, B_OP_COPY, 20);
	EXPECT_TRUE(testsupport::ImageMatches(twenty, once, "copy-text-20-draws"));
	// Every pixel is the ground or a grey between the low colour and the text colour: the
	// blue below does not show through the edges of the glyphs.
	int32 text = 0;
	for (int32 y = 0; y < once.height; y++) {
		for (int32 x = 0; x < once.width; x++) {
			rgb_color c = once.At(x, y);
			if (testsupport::SameColor(c, kBlue))
				continue;
			text++;
			ASSERT_TRUE(c.red == c.green && c.green == c.blue && c.red <= 200) << x << "," << y;
		}
	}
	EXPECT_GT(text, 20);
}

TEST_F(InterfaceTest, OverModeTextBlendsOverThePixelsBelow)
{
	for (drawing_mode mode : {B_OP_OVER, B_OP_ALPHA}) {
		Image once = TextDrawnTimes(window, view, mode, 1);
		Image twice = TextDrawnTimes(window, view, mode, 2);
		int32 blended = 0, changed = 0;
		for (size_t i = 0; i < once.pixels.size(); i++) {
			rgb_color c = once.pixels[i];
			blended += c.red > 0 && c.blue > c.red;  // an edge: part text grey, part blue ground
			changed += !testsupport::SameColor(c, twice.pixels[i]);
		}
		EXPECT_GT(blended, 5) << "mode " << mode;
		// Drawn again, the edges take more of the text colour.
		EXPECT_GT(changed, 5) << "mode " << mode;
	}
}

TEST(Font, FallsBackWhenTheFamilyIsMissingAndMeasuresBySize)
{
	BFont font;
	status_t status = font.SetFamilyAndStyle("No Such Family 123", "Regular");
	EXPECT_EQ(status, B_NAME_NOT_FOUND);
	EXPECT_NE(font.FilePath()[0], '\0');
	font_family family;
	font.GetFamilyAndStyle(&family, nullptr);
	EXPECT_STREQ(family, "No Such Family 123");

	BFont vag;
	if (vag.SetFamilyAndStyle("VAGRounded BT", "Regular") != B_OK) {
		BFont quicksand;
		if (quicksand.SetFamilyAndStyle("Quicksand", "Bold") == B_OK) {
			EXPECT_STREQ(vag.FilePath(), quicksand.FilePath());
		}
	}
	vag.SetSize(10);
	BFont big(vag);
	big.SetSize(20);
	float small = vag.StringWidth("events");
	EXPECT_GT(small, 10);
	EXPECT_NEAR(big.StringWidth("events"), 2 * small, small * 0.2);
	EXPECT_EQ(vag.StringWidth(""), 0);
	font_height height;
	vag.GetHeight(&height);
	EXPECT_GT(height.ascent, 5);
	EXPECT_LT(height.ascent, 15);
}

TEST_F(InterfaceTest, APictureReplaysAtTheGivenOriginAndRecordingDrawsNothing)
{
	BPicture picture;
	Draw([&](BView* v) {
		v->SetHighColor(kGrey);
		v->BeginPicture(&picture);
		v->SetHighColor(kRed);
		v->FillRect(BRect(0, 0, 4, 3));
		v->SetHighColor(kGreen);
		v->StrokeLine(BPoint(0, 5), BPoint(6, 5));
		v->StrokeEllipse(BRect(8, 0, 14, 6));
		v->DrawString("x", BPoint(1, 12));
		v->EndPicture();
	});
	EXPECT_GT(picture.CountOperations(), 4);
	EXPECT_TRUE(Matches(Black(), "recording-draws-nothing"));

	// Reference: the same calls drawn directly at the offset.
	Draw([](BView* v) {
		v->SetHighColor(kRed);
		v->FillRect(BRect(10, 5, 14, 8));
		v->SetHighColor(kGreen);
		v->StrokeLine(BPoint(10, 10), BPoint(16, 10));
		v->StrokeEllipse(BRect(18, 5, 24, 11));
		v->DrawString("x", BPoint(11, 17));
	});
	Image reference;
	ASSERT_EQ(headless::ReadPixels(window, window->Bounds(), &reference), B_OK);

	rgb_color highAfter;
	Draw([&](BView* v) {
		v->SetHighColor(kBlack);
		v->FillRect(v->Bounds());
		v->SetHighColor(kBlue);
		v->DrawPicture(&picture, BPoint(10, 5));
		highAfter = v->HighColor();
	});
	EXPECT_TRUE(Matches(reference, "picture-origin"));
	EXPECT_TRUE(testsupport::SameColor(highAfter, kBlue));  // the view's state is restored
}
