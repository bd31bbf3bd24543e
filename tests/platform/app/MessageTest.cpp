// Message fields: adding, finding, replacing, removing, copying and flattening.
#include <DataIO.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// One field type: how to add a sample value, and how to find it into a destination that starts
// as a sentinel, reporting whether the destination still holds the sentinel.
struct FieldCase {
	const char* label;
	type_code type;
	std::function<status_t(BMessage&, const char*)> add;
	// Finds (name, index) into a sentinel-filled destination; sets *unchanged and *matches.
	std::function<status_t(const BMessage&, const char*, int32, bool* unchanged, bool* matches)>
		find;
};

template <typename T>
FieldCase Fixed(const char* label, type_code type, T value, T sentinel,
	status_t (BMessage::*add)(const char*, T),
	status_t (BMessage::*find)(const char*, int32, T*) const)
{
	return FieldCase{label, type,
		[=](BMessage& m, const char* name) { return (m.*add)(name, value); },
		[=](const BMessage& m, const char* name, int32 index, bool* unchanged, bool* matches) {
			T out = sentinel;
			status_t status = (m.*find)(name, index, &out);
			*unchanged = memcmp(&out, &sentinel, sizeof(T)) == 0;
			*matches = memcmp(&out, &value, sizeof(T)) == 0;
			return status;
		}};
}

int gTarget;

std::vector<FieldCase> AllCases()
{
	std::vector<FieldCase> cases = {
		Fixed<int8>("int8", B_INT8_TYPE, -5, 99, &BMessage::AddInt8, &BMessage::FindInt8),
		Fixed<int16>("int16", B_INT16_TYPE, -1234, 99, &BMessage::AddInt16, &BMessage::FindInt16),
		Fixed<int32>("int32", B_INT32_TYPE, -123456, 99, &BMessage::AddInt32,
			&BMessage::FindInt32),
		Fixed<int64>("int64", B_INT64_TYPE, -(1LL << 40), 99, &BMessage::AddInt64,
			&BMessage::FindInt64),
		Fixed<bool>("bool", B_BOOL_TYPE, true, false, &BMessage::AddBool, &BMessage::FindBool),
		Fixed<float>("float", B_FLOAT_TYPE, 2.5f, 99.f, &BMessage::AddFloat,
			&BMessage::FindFloat),
		Fixed<double>("double", B_DOUBLE_TYPE, -0.125, 99., &BMessage::AddDouble,
			&BMessage::FindDouble),
		Fixed<BRect>("rect", B_RECT_TYPE, BRect(1, 2, 3, 4), BRect(9, 9, 9, 9),
			&BMessage::AddRect, &BMessage::FindRect),
		Fixed<BPoint>("point", B_POINT_TYPE, BPoint(5, -6), BPoint(9, 9), &BMessage::AddPoint,
			&BMessage::FindPoint),
		FieldCase{"pointer", B_POINTER_TYPE,
			[](BMessage& m, const char* name) { return m.AddPointer(name, &gTarget); },
			[](const BMessage& m, const char* name, int32 index, bool* unchanged, bool* matches) {
				void* out = (void*)&AllCases;
				status_t status = m.FindPointer(name, index, &out);
				*unchanged = out == (void*)&AllCases;
				*matches = out == &gTarget;
				return status;
			}},
		FieldCase{"string", B_STRING_TYPE,
			[](BMessage& m, const char* name) { return m.AddString(name, "KlapoPrefs"); },
			[](const BMessage& m, const char* name, int32 index, bool* unchanged, bool* matches) {
				const char* sentinel = "sentinel";
				const char* out = sentinel;
				status_t status = m.FindString(name, index, &out);
				*unchanged = out == sentinel;
				*matches = strcmp(out, "KlapoPrefs") == 0;
				return status;
			}},
		FieldCase{"entry_ref", B_REF_TYPE,
			[](BMessage& m, const char* name) {
				entry_ref ref("/tmp/sounds/kick.wav");
				return m.AddRef(name, &ref);
			},
			[](const BMessage& m, const char* name, int32 index, bool* unchanged, bool* matches) {
				entry_ref out("/sentinel");
				status_t status = m.FindRef(name, index, &out);
				*unchanged = out == entry_ref("/sentinel");
				*matches = out == entry_ref("/tmp/sounds/kick.wav")
					&& strcmp(out.name, "kick.wav") == 0;
				return status;
			}},
		FieldCase{"message", B_MESSAGE_TYPE,
			[](BMessage& m, const char* name) {
				BMessage nested(77);
				nested.AddInt16("which", 3);
				return m.AddMessage(name, &nested);
			},
			[](const BMessage& m, const char* name, int32 index, bool* unchanged, bool* matches) {
				BMessage out(1);
				out.AddBool("sentinel", true);
				status_t status = m.FindMessage(name, index, &out);
				*unchanged = out.what == 1 && out.HasBool("sentinel");
				int16 which = 0;
				*matches = out.what == 77 && out.FindInt16("which", &which) == B_OK && which == 3;
				return status;
			}},
	};
	return cases;
}

}  // namespace

TEST(Message, EveryTypeRoundTripsThroughAddFindAndFlatten)
{
	for (const FieldCase& c : AllCases()) {
		SCOPED_TRACE(c.label);
		BMessage message(four_char_code("test"));
		ASSERT_EQ(c.add(message, "field"), B_OK);
		ASSERT_EQ(c.add(message, "field"), B_OK);  // a second value under the same name
		bool unchanged, matches;
		EXPECT_EQ(c.find(message, "field", 1, &unchanged, &matches), B_OK);
		EXPECT_TRUE(matches);
		type_code type = 0;
		int32 count = 0;
		EXPECT_EQ(message.GetInfo("field", &type, &count), B_OK);
		EXPECT_EQ(type, c.type);
		EXPECT_EQ(count, 2);
		EXPECT_TRUE(message.HasData("field", c.type, 1));
		EXPECT_FALSE(message.HasData("field", c.type, 2));

		BMallocIO stream;
		ssize_t written = 0;
		ASSERT_EQ(message.Flatten(&stream, &written), B_OK);
		EXPECT_EQ(written, message.FlattenedSize());
		BMessage copy;
		stream.Seek(0, SEEK_SET);
		ASSERT_EQ(copy.Unflatten(&stream), B_OK);
		EXPECT_EQ(copy.what, (uint32)four_char_code("test"));
		if (c.type == B_POINTER_TYPE) {
			// Pointers mean nothing outside the process: they are not flattened.
			EXPECT_FALSE(copy.HasPointer("field"));
		} else {
			EXPECT_EQ(c.find(copy, "field", 1, &unchanged, &matches), B_OK);
			EXPECT_TRUE(matches);
			EXPECT_TRUE(copy.HasSameData(message));
		}
	}
}

TEST(Message, FailedFindLeavesTheDestinationUnchanged)
{
	for (const FieldCase& c : AllCases()) {
		SCOPED_TRACE(c.label);
		BMessage message;
		ASSERT_EQ(c.add(message, "present"), B_OK);
		// A field of some other type.
		if (c.type == B_STRING_TYPE)
			message.AddInt8("wrongType", 1);
		else
			message.AddString("wrongType", "x");

		struct Miss {
			const char* name;
			int32 index;
			status_t expected;
		} misses[] = {
			{"missing", 0, B_NAME_NOT_FOUND},
			{"present", 1, B_BAD_INDEX},
			{"present", -1, B_BAD_INDEX},
			{"wrongType", 0, B_BAD_TYPE},
			{nullptr, 0, B_BAD_VALUE},
		};
		for (const Miss& miss : misses) {
			bool unchanged = false, matches = false;
			EXPECT_EQ(c.find(message, miss.name, miss.index, &unchanged, &matches), miss.expected)
				<< (miss.name ? miss.name : "NULL") << "[" << miss.index << "]";
			EXPECT_TRUE(unchanged) << (miss.name ? miss.name : "NULL") << "[" << miss.index << "]";
		}
	}
}

TEST(Message, AddingChecksNameAndType)
{
	BMessage message;
	EXPECT_EQ(message.AddInt32("n", 1), B_OK);
	EXPECT_EQ(message.AddFloat("n", 1.f), B_BAD_TYPE);
	EXPECT_EQ(message.AddInt32(nullptr, 1), B_BAD_VALUE);
	EXPECT_EQ(message.AddInt32("", 1), B_BAD_VALUE);
	EXPECT_EQ(message.AddString("s", nullptr), B_BAD_VALUE);
	entry_ref unset;
	EXPECT_EQ(message.AddRef("r", &unset), B_BAD_VALUE);
	EXPECT_EQ(message.AddMessage("m", nullptr), B_BAD_VALUE);
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 1);
}

TEST(Message, InformationRemovalAndEmptying)
{
	BMessage message;
	EXPECT_TRUE(message.IsEmpty());
	message.AddInt32("a", 1);
	message.AddString("b", "x");
	message.AddInt32("c", 2);
	message.AddInt32("c", 3);
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 3);
	EXPECT_EQ(message.CountNames(B_INT32_TYPE), 2);
	EXPECT_EQ(message.CountNames(B_FLOAT_TYPE), 0);

	const char* name = nullptr;
	type_code type = 0;
	int32 count = 0;
	EXPECT_EQ(message.GetInfo(B_INT32_TYPE, 1, &name, &type, &count), B_OK);
	EXPECT_STREQ(name, "c");
	EXPECT_EQ(count, 2);
	EXPECT_EQ(message.GetInfo(B_INT32_TYPE, 2, &name, &type), B_BAD_INDEX);
	EXPECT_EQ(message.GetInfo(B_FLOAT_TYPE, 0, &name, &type), B_BAD_TYPE);
	EXPECT_EQ(message.GetInfo("none", &type), B_NAME_NOT_FOUND);

	EXPECT_EQ(message.RemoveData("c", 0), B_OK);
	int32 value = 0;
	EXPECT_EQ(message.FindInt32("c", &value), B_OK);
	EXPECT_EQ(value, 3);
	EXPECT_EQ(message.RemoveName("a"), B_OK);
	EXPECT_EQ(message.RemoveName("a"), B_NAME_NOT_FOUND);
	EXPECT_FALSE(message.HasInt32("a"));
	EXPECT_EQ(message.MakeEmpty(), B_OK);
	EXPECT_TRUE(message.IsEmpty());
}

TEST(Message, ReplaceChangesOneValueInPlace)
{
	BMessage message;
	message.AddRect("frame", BRect(0, 0, 1, 1));
	message.AddRect("frame", BRect(0, 0, 2, 2));
	EXPECT_EQ(message.ReplaceRect("frame", 1, BRect(5, 5, 6, 6)), B_OK);
	EXPECT_EQ(message.ReplaceRect("frame", 2, BRect()), B_BAD_INDEX);
	EXPECT_EQ(message.ReplaceInt32("frame", 1), B_BAD_TYPE);
	EXPECT_EQ(message.ReplaceString("none", "x"), B_NAME_NOT_FOUND);
	EXPECT_EQ(message.GetRect("frame", BRect()), BRect(0, 0, 1, 1));
	BRect second;
	EXPECT_EQ(message.FindRect("frame", 1, &second), B_OK);
	EXPECT_EQ(second, BRect(5, 5, 6, 6));
}

TEST(Message, CopiesAreIndependent)
{
	BMessage original(four_char_code("orig"));
	original.AddString("name", "first");
	BMessage copy(original);
	BMessage assigned;
	assigned = original;
	original.ReplaceString("name", "changed");
	original.AddInt32("extra", 1);
	for (BMessage* other : {&copy, &assigned}) {
		EXPECT_EQ(other->what, (uint32)four_char_code("orig"));
		EXPECT_STREQ(other->GetString("name", ""), "first");
		EXPECT_FALSE(other->HasInt32("extra"));
	}
}

TEST(Message, StringPointersStayValidWhileOtherFieldsAreAdded)
{
	BMessage message;
	message.AddString("short", "a");  // short enough for any small-string buffer
	const char* found = nullptr;
	ASSERT_EQ(message.FindString("short", &found), B_OK);
	for (int i = 0; i < 100; i++) {
		std::string name = "field" + std::to_string(i);
		message.AddString(name.c_str(), "filler");
	}
	EXPECT_STREQ(found, "a");
}

TEST(Message, FlattenIntoAFixedBufferAndBack)
{
	BMessage message(0);
	message.AddRect("klapoWindowRect", BRect(50, 100, 802, 550));
	message.AddRect("optionWindowRect", BRect(5, 100, 205, 300));
	ssize_t size = message.FlattenedSize();
	std::vector<char> buffer(size);
	EXPECT_EQ(message.Flatten(buffer.data(), size - 1), B_BAD_VALUE);
	ASSERT_EQ(message.Flatten(buffer.data(), size), B_OK);

	BMessage fromSized, fromSelfSized;
	ASSERT_EQ(fromSized.Unflatten(buffer.data(), buffer.size()), B_OK);
	ASSERT_EQ(fromSelfSized.Unflatten(buffer.data()), B_OK);
	EXPECT_TRUE(fromSized.HasSameData(message));
	EXPECT_TRUE(fromSelfSized.HasSameData(message));
	EXPECT_EQ(fromSized.GetRect("optionWindowRect", BRect()), BRect(5, 100, 205, 300));
}

TEST(Message, UnflattenFromAStreamReadsOneMessageAndStopsThere)
{
	// A settings file rewritten without truncation keeps the old tail after the new message.
	BMessage message(0);
	message.AddRect("klapoWindowRect", BRect(1, 2, 3, 4));
	BMallocIO stream;
	ASSERT_EQ(message.Flatten(&stream), B_OK);
	const char tail[] = "old longer content left behind";
	stream.Write(tail, sizeof(tail));

	BMemoryIO reader(stream.Buffer(), stream.BufferLength());
	BMessage read;
	ASSERT_EQ(read.Unflatten(&reader), B_OK);
	EXPECT_TRUE(read.HasSameData(message));
	EXPECT_EQ(reader.Position(), message.FlattenedSize());
}
