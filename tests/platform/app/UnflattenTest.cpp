// Unflatten against damaged input: every truncation, random bytes and mutated messages must be
// refused (or give a consistent message) without crashing, reading past the data or taking
// unbounded memory. Run under ASan to see out-of-bounds reads.
#include <DataIO.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

BMessage Sample()
{
	BMessage nested(7);
	nested.AddString("inner", "value");
	nested.AddInt64("big", 1LL << 50);
	BMessage message(four_char_code("samp"));
	message.AddRect("klapoWindowRect", BRect(50, 100, 802, 550));
	message.AddString("name", "kick.wav");
	message.AddString("name", "snare.wav");
	message.AddInt16("which", 3);
	message.AddBool("flag", true);
	message.AddDouble("d", 1.5);
	entry_ref ref("/tmp/a/b.wav");
	message.AddRef("refs", &ref);
	message.AddMessage("nested", &nested);
	return message;
}

std::vector<char> Flat(const BMessage& message)
{
	std::vector<char> data(message.FlattenedSize());
	EXPECT_EQ(message.Flatten(data.data(), (ssize_t)data.size()), B_OK);
	return data;
}

BMessage Marker()
{
	BMessage marker(four_char_code("mark"));
	marker.AddInt32("untouched", 1);
	return marker;
}

// Whatever Unflatten accepted must be a message that flattens and reads back the same.
void ExpectConsistent(const BMessage& message)
{
	std::vector<char> again = Flat(message);
	BMessage reread;
	ASSERT_EQ(reread.Unflatten(again.data(), again.size()), B_OK);
	EXPECT_TRUE(reread.HasSameData(message));
}

// Feeds data to all three forms; returns how many accepted it.
int TryAllForms(const std::vector<char>& data)
{
	int accepted = 0;
	BMessage sized = Marker();
	if (sized.Unflatten(data.data(), data.size()) == B_OK) {
		accepted++;
		ExpectConsistent(sized);
	} else {
		EXPECT_TRUE(sized.HasSameData(Marker())) << "a failed Unflatten changed the message";
	}

	BMemoryIO stream(data.data(), data.size());
	BMessage streamed = Marker();
	if (streamed.Unflatten(&stream) == B_OK) {
		accepted++;
		ExpectConsistent(streamed);
	} else {
		EXPECT_TRUE(streamed.HasSameData(Marker()));
	}

	// The self-sized form trusts the header's size (that is its contract): feed it only
	// buffers that really hold that many bytes, padded to at least a header.
	std::vector<char> padded(data);
	padded.resize(std::max<size_t>(data.size(), 20), 0);
	uint32 declared;
	memcpy(&declared, padded.data() + 8, 4);
	if (declared <= padded.size()) {
		BMessage selfSized = Marker();
		if (selfSized.Unflatten(padded.data()) == B_OK) {
			accepted++;
			ExpectConsistent(selfSized);
		} else {
			EXPECT_TRUE(selfSized.HasSameData(Marker()));
		}
	}
	return accepted;
}

}  // namespace

TEST(Unflatten, RefusesEveryTruncation)
{
	std::vector<char> data = Flat(Sample());
	for (size_t length = 0; length < data.size(); length++) {
		std::vector<char> cut(data.begin(), data.begin() + length);
		BMessage sized = Marker();
		EXPECT_NE(sized.Unflatten(cut.data(), cut.size()), B_OK) << "length " << length;
		EXPECT_TRUE(sized.HasSameData(Marker()));
		BMemoryIO stream(cut.data(), cut.size());
		BMessage streamed = Marker();
		EXPECT_NE(streamed.Unflatten(&stream), B_OK) << "length " << length;
		EXPECT_TRUE(streamed.HasSameData(Marker()));
	}
	BMessage whole;
	EXPECT_EQ(whole.Unflatten(data.data(), data.size()), B_OK);
}

TEST(Unflatten, RefusesBuffersWithoutAValidHeader)
{
	std::vector<char> data = Flat(Sample());
	struct Damage {
		const char* label;
		size_t offset;
		uint32 value;
	} damages[] = {
		{"magic", 0, 0x12345678},
		{"version", 4, 2},
		{"size larger than data", 8, (uint32)data.size() + 1},
		{"size smaller than header", 8, 3},
		{"size huge", 8, 0xffffffff},
		{"field count huge", 16, 0x7fffffff},
	};
	for (const Damage& damage : damages) {
		std::vector<char> bad = data;
		memcpy(bad.data() + damage.offset, &damage.value, 4);
		BMessage message = Marker();
		EXPECT_NE(message.Unflatten(bad.data(), bad.size()), B_OK) << damage.label;
		BMemoryIO stream(bad.data(), bad.size());
		EXPECT_NE(message.Unflatten(&stream), B_OK) << damage.label;
		EXPECT_TRUE(message.HasSameData(Marker())) << damage.label;
	}
	BMessage message;
	EXPECT_NE(message.Unflatten("not a message at all, just text"), B_OK);
	EXPECT_EQ(message.Unflatten((const char*)nullptr), B_BAD_VALUE);
}

TEST(Unflatten, StreamThatPromisesMoreThanItHasFailsWithoutTakingThePromise)
{
	// A header claiming 16 MiB on a 20-byte stream: refused after reading what is there.
	std::vector<char> data = Flat(BMessage(1));
	uint32 claimed = BMessage::kMaxFlattenedSize;
	memcpy(data.data() + 8, &claimed, 4);
	BMemoryIO stream(data.data(), data.size());
	BMessage message;
	EXPECT_EQ(message.Unflatten(&stream), B_BAD_DATA);

	claimed = BMessage::kMaxFlattenedSize + 1;
	memcpy(data.data() + 8, &claimed, 4);
	BMemoryIO tooLarge(data.data(), data.size());
	EXPECT_EQ(message.Unflatten(&tooLarge), B_BAD_DATA);
}

TEST(Unflatten, SurvivesRandomBytes)
{
	std::mt19937 random(20260101);
	for (int round = 0; round < 5000; round++) {
		std::vector<char> data(random() % 200);
		for (char& byte : data)
			byte = (char)random();
		// Half of them start like a message, to get past the first checks.
		if (round % 2 == 0 && data.size() >= 20) {
			uint32 header[3] = {four_char_code("KMSG"), 1, (uint32)data.size()};
			memcpy(data.data(), header, sizeof header);
		}
		TryAllForms(data);
	}
}

TEST(Unflatten, SurvivesMutatedMessages)
{
	std::mt19937 random(42);
	std::vector<char> original = Flat(Sample());
	int accepted = 0;
	for (int round = 0; round < 10000; round++) {
		std::vector<char> data = original;
		int edits = 1 + random() % 4;
		for (int e = 0; e < edits; e++) {
			size_t at = random() % data.size();
			switch (random() % 4) {
				case 0: data[at] = (char)random(); break;            // a random byte
				case 1: data[at] ^= (char)(1 << (random() % 8)); break;  // one bit
				case 2: {                                           // a length-like word
					uint32 value = random() % 3 == 0 ? 0xffffffff : random() % 300;
					if (at + 4 <= data.size())
						memcpy(data.data() + at, &value, 4);
					break;
				}
				case 3: data.resize(at + 1); break;                 // cut short
			}
		}
		accepted += TryAllForms(data) > 0;
	}
	// Mutations of the string bytes and values are still valid messages; most are not.
	EXPECT_GT(accepted, 0);
	EXPECT_LT(accepted, 10000);
}

TEST(Unflatten, RefusesNestingBeyondTheLimit)
{
	BMessage inner(0);
	for (int depth = 0; depth < 40; depth++) {
		BMessage outer(depth + 1);
		ASSERT_EQ(outer.AddMessage("m", &inner), B_OK);
		inner = outer;
	}
	std::vector<char> data = Flat(inner);
	BMessage message;
	EXPECT_EQ(message.Unflatten(data.data(), data.size()), B_BAD_DATA);
}
