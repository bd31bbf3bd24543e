/*
 * Stores a message as a list of named fields, each with one type and a list of byte values, and
 * converts it to and from a flat byte form. Typed Add, Find and Replace methods pack or unpack
 * their argument and go through AddValue, FindValue (often by way of FindFixed) and ReplaceValue,
 * which check name, type, size and index. Flatten writes the fields in order behind a fixed
 * header; the Unflatten overloads hand the bytes to MessageReader::Read, which validates the whole
 * message before it changes the target. Nested messages are stored flattened and parsed again when
 * fetched.
 */
#include <Message.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

static_assert(std::endian::native == std::endian::little,
	"message values are kept in host order and flattened as they are");

namespace {

constexpr uint32 kMagic = four_char_code("KMSG");
constexpr uint32 kVersion = 1;
// Magic, version, total size, what and field count: 20 bytes. Read takes them from the fixed
// offsets 0, 4, 8, 12 and 16, so a change here has to be matched there and in Flatten.
constexpr size_t kHeaderSize = 5 * sizeof(uint32);
// Type, value count and name length (terminating NUL included): 12 bytes. The name follows, then
// the values, each behind its own 4-byte length.
constexpr size_t kFieldHeaderSize = 3 * sizeof(uint32);
// Read calls itself for nested messages, so this bounds the stack that input can make it use. The
// outermost message has depth 0; depth 33 is refused.
constexpr int kMaxNesting = 32;

// The byte size of every value of a fixed-size type, 0 for variable ones.
size_t FixedSize(type_code type)
{
	switch (type) {
		case B_BOOL_TYPE:
		case B_INT8_TYPE:
		case B_UINT8_TYPE:
			return 1;
		case B_INT16_TYPE:
		case B_UINT16_TYPE:
			return 2;
		case B_INT32_TYPE:
		case B_UINT32_TYPE:
		case B_FLOAT_TYPE:
			return 4;
		case B_INT64_TYPE:
		case B_UINT64_TYPE:
		case B_DOUBLE_TYPE:
		// A point is kept as two floats and a rect as four, the arrays that AddPoint and AddRect
		// pack.
		case B_POINT_TYPE:
			return 8;
		case B_RECT_TYPE:
			return 16;
		case B_POINTER_TYPE:
			return sizeof(void*);
		default:
			return 0;
	}
}

// Tells whether the bytes can be handed out as a C string. An empty buffer fails; a NUL before the
// last byte is accepted.
bool IsTerminatedString(const char* data, size_t size)
{
	return size >= 1 && data[size - 1] == '\0';
}

// Copies the bytes instead of casting the pointer, because names and strings of odd length leave
// the words behind them unaligned.
uint32 GetUInt32(const char* data)
{
	uint32 value;
	memcpy(&value, data, 4);
	return value;
}

// Shows the code as four quoted characters, highest byte first, when all of them are printable
// ASCII, else as a decimal number: 0x41424344 gives 'ABCD', while 5 gives 5 because its upper
// bytes are zero.
std::string FourCC(uint32 code)
{
	char text[5] = {(char)(code >> 24), (char)(code >> 16), (char)(code >> 8), (char)code, 0};
	for (int i = 0; i < 4; i++) {
		if (text[i] < 0x20 || text[i] > 0x7e)
			return std::to_string(code);
	}
	return std::string("'") + text + "'";
}

}  // namespace

// Reads one flattened message, checking every length against the bytes present. With `out`
// nullptr it only checks (used for nested messages before they are stored).
class MessageReader {
public:
	static status_t Read(const char* data, size_t size, BMessage* out, int depth);
};

BMessage::BMessage() : what(0), fDropped(false)
{
}

BMessage::BMessage(uint32 command) : what(command), fDropped(false)
{
}

BMessage::BMessage(const BMessage& other) = default;
BMessage& BMessage::operator=(const BMessage& other) = default;
BMessage::~BMessage() = default;

// Linear search by exact name. AddValue and Read keep names unique, so the first match is the only
// one. A null name finds nothing.
BMessage::Field* BMessage::FindField(const char* name)
{
	if (name == nullptr)
		return nullptr;
	for (Field& field : fFields) {
		if (field.name == name)
			return &field;
	}
	return nullptr;
}

const BMessage::Field* BMessage::FindField(const char* name) const
{
	return const_cast<BMessage*>(this)->FindField(name);
}

// The typed Add methods and AddData end here. The checks come before the first change, so a
// refused value leaves the message as it was. Repeating a name appends to its field: int32 7 and
// then 9 under "x" give x[0] = 7 and x[1] = 9, while a float under that "x" gives B_BAD_TYPE.
status_t BMessage::AddValue(const char* name, type_code type, const void* data, size_t size)
{
	if (name == nullptr || name[0] == '\0' || (data == nullptr && size > 0))
		return B_BAD_VALUE;
	// B_ANY_TYPE is the wildcard of lookups and cannot be the type of a stored field; Read refuses
	// it too.
	if (type == B_ANY_TYPE)
		return B_BAD_TYPE;
	// A result of 0 means the type has no fixed size, so any length is accepted here.
	size_t fixed = FixedSize(type);
	if (fixed != 0 && size != fixed)
		return B_BAD_VALUE;
	Field* field = FindField(name);
	if (field != nullptr && field->type != type)
		return B_BAD_TYPE;
	if (field == nullptr) {
		fFields.push_back(Field{name, type, {}});
		field = &fFields.back();
	}
	// Null data with size 0 makes an empty value, which still counts as a value of the field.
	field->values.emplace_back((const char*)data, (const char*)data + size);
	return B_OK;
}

// Hands out a pointer to the stored bytes, not a copy, so the caller must be done with it before
// the value is replaced or removed or the message goes away. B_ANY_TYPE matches a field of any
// type. Name, type and index are checked in that order, and *data and *size stay untouched on
// failure.
status_t BMessage::FindValue(const char* name, type_code type, int32 index, const void** data,
	size_t* size) const
{
	if (name == nullptr)
		return B_BAD_VALUE;
	const Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (type != B_ANY_TYPE && field->type != type)
		return B_BAD_TYPE;
	if (index < 0 || (size_t)index >= field->values.size())
		return B_BAD_INDEX;
	*data = field->values[index].data();
	*size = field->values[index].size();
	return B_OK;
}

// Copies a value into the caller's variable if the stored size is exactly the expected one. On
// failure out keeps what it held, which GetInt32 and its siblings rely on for their defaults. The
// lookup comes first, so a missing name gives B_NAME_NOT_FOUND even when out is null.
status_t BMessage::FindFixed(const char* name, type_code type, int32 index, void* out,
	size_t size) const
{
	const void* data;
	size_t found;
	status_t status = FindValue(name, type, index, &data, &found);
	if (status != B_OK)
		return status;
	if (out == nullptr || found != size)
		return B_BAD_VALUE;
	memcpy(out, data, size);
	return B_OK;
}

// Overwrites one existing value and does not add: an unknown name or an index past the end is an
// error. The type must be the field's own, so B_ANY_TYPE gives B_BAD_TYPE here. A value of
// variable size may change its length.
status_t BMessage::ReplaceValue(const char* name, type_code type, int32 index, const void* data,
	size_t size)
{
	if (name == nullptr || (data == nullptr && size > 0))
		return B_BAD_VALUE;
	Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (field->type != type)
		return B_BAD_TYPE;
	if (index < 0 || (size_t)index >= field->values.size())
		return B_BAD_INDEX;
	size_t fixed = FixedSize(type);
	if (fixed != 0 && size != fixed)
		return B_BAD_VALUE;
	field->values[index].assign((const char*)data, (const char*)data + size);
	return B_OK;
}

// #pragma mark - information

status_t BMessage::GetInfo(type_code typeRequested, int32 index, const char** nameFound,
	type_code* typeFound, int32* countFound) const
{
	if (index < 0)
		return B_BAD_INDEX;
	// Counts the fields that match the type, so index is a position among those: with fields
	// int32, string, int32, asking for B_INT32_TYPE at index 1 finds the third field.
	int32 seen = 0;
	for (const Field& field : fFields) {
		if (typeRequested != B_ANY_TYPE && field.type != typeRequested)
			continue;
		if (seen++ == index) {
			if (nameFound != nullptr)
				*nameFound = field.name.c_str();
			if (typeFound != nullptr)
				*typeFound = field.type;
			if (countFound != nullptr)
				*countFound = (int32)field.values.size();
			return B_OK;
		}
	}
	// Tells a type that does not occur from an index past its last field. An empty message answers
	// B_BAD_TYPE, even for B_ANY_TYPE.
	return seen == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

// For callers that hold a plain char*. The name still points into the message and must be neither
// written to nor freed.
status_t BMessage::GetInfo(type_code typeRequested, int32 index, char** nameFound,
	type_code* typeFound, int32* countFound) const
{
	const char* name = nullptr;
	status_t status = GetInfo(typeRequested, index, &name, typeFound, countFound);
	if (status == B_OK && nameFound != nullptr)
		*nameFound = const_cast<char*>(name);
	return status;
}

status_t BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const
{
	if (name == nullptr)
		return B_BAD_VALUE;
	const Field* field = FindField(name);
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (typeFound != nullptr)
		*typeFound = field->type;
	if (countFound != nullptr)
		*countFound = (int32)field->values.size();
	return B_OK;
}

// Counts fields, not values: a name with three values counts once.
int32 BMessage::CountNames(type_code type) const
{
	if (type == B_ANY_TYPE)
		return (int32)fFields.size();
	return (int32)std::count_if(fFields.begin(), fFields.end(),
		[type](const Field& field) { return field.type == type; });
}

bool BMessage::IsEmpty() const
{
	return fFields.empty();
}

// Field order does not matter, but the order of values within a field does. With equal field
// counts and unique names, searching in one direction is enough: a field found only in other would
// leave one here without a match. Values are compared as bytes, so float 0.0 and -0.0 differ, and
// nested messages with reordered fields differ too. The drop state is not compared.
bool BMessage::HasSameData(const BMessage& other) const
{
	if (what != other.what || fFields.size() != other.fFields.size())
		return false;
	for (const Field& field : fFields) {
		const Field* match = other.FindField(field.name.c_str());
		if (match == nullptr || match->type != field.type || match->values != field.values)
			return false;
	}
	return true;
}

status_t BMessage::RemoveName(const char* name)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	for (auto it = fFields.begin(); it != fFields.end(); ++it) {
		if (it->name == name) {
			fFields.erase(it);
			return B_OK;
		}
	}
	return B_NAME_NOT_FOUND;
}

status_t BMessage::RemoveData(const char* name, int32 index)
{
	Field* field = FindField(name);
	// This may follow the search because FindField answers a null name with nullptr.
	if (name == nullptr)
		return B_BAD_VALUE;
	if (field == nullptr)
		return B_NAME_NOT_FOUND;
	if (index < 0 || (size_t)index >= field->values.size())
		return B_BAD_INDEX;
	// Values behind the removed one move down by one index, so a loop that removes while it counts
	// upwards would skip some.
	field->values.erase(field->values.begin() + index);
	// A field does not stay behind without values: Read refuses a value count of 0, so it would
	// make the flattened message unreadable.
	if (field->values.empty())
		return RemoveName(name);
	return B_OK;
}

// Clears the fields and the dropped flag; what and the stored drop points keep their values.
status_t BMessage::MakeEmpty()
{
	fFields.clear();
	fDropped = false;
	return B_OK;
}

bool BMessage::WasDropped() const
{
	return fDropped;
}

// Returns the stored point whether or not the message was dropped, so ask WasDropped first.
BPoint BMessage::DropPoint(BPoint* offset) const
{
	if (offset != nullptr)
		*offset = fDropOffset;
	return fDropPoint;
}

void BMessage::SetDropped(BPoint dropPoint, BPoint offset)
{
	fDropped = true;
	fDropPoint = dropPoint;
	fDropOffset = offset;
}

// #pragma mark - printing

void BMessage::PrintTo(int indent) const
{
	// The opening line gets no padding, because for a nested message it continues the outer line
	// after "name[i] = ". The values and the closing brace are padded.
	std::string pad(indent * 4, ' ');
	printf("BMessage(%s) {\n", FourCC(what).c_str());
	for (const Field& field : fFields) {
		for (size_t i = 0; i < field.values.size(); i++) {
			const char* data = field.values[i].data();
			printf("%s    %s[%zu] = ", pad.c_str(), field.name.c_str(), i);
			// The fixed-size cases read as many bytes as their type needs without looking at the
			// value's size; they depend on the size checks made when the value was stored.
			switch (field.type) {
				case B_BOOL_TYPE: printf("bool(%s)\n", data[0] ? "true" : "false"); break;
				case B_INT8_TYPE: printf("int8(%d)\n", (int)(int8)data[0]); break;
				case B_INT16_TYPE: {
					int16 v; memcpy(&v, data, 2); printf("int16(%d)\n", (int)v); break;
				}
				case B_INT32_TYPE: {
					int32 v; memcpy(&v, data, 4); printf("int32(%d)\n", (int)v); break;
				}
				case B_INT64_TYPE: {
					int64 v; memcpy(&v, data, 8); printf("int64(%lld)\n", (long long)v); break;
				}
				case B_FLOAT_TYPE: {
					float v; memcpy(&v, data, 4); printf("float(%g)\n", v); break;
				}
				case B_DOUBLE_TYPE: {
					double v; memcpy(&v, data, 8); printf("double(%g)\n", v); break;
				}
				case B_STRING_TYPE: printf("string(\"%s\")\n", data); break;
				case B_REF_TYPE: printf("entry_ref(\"%s\")\n", data); break;
				case B_POINT_TYPE: {
					float v[2]; memcpy(v, data, 8); printf("BPoint(%g, %g)\n", v[0], v[1]); break;
				}
				case B_RECT_TYPE: {
					float v[4];
					memcpy(v, data, 16);
					printf("BRect(%g, %g, %g, %g)\n", v[0], v[1], v[2], v[3]);
					break;
				}
				case B_POINTER_TYPE: {
					void* v; memcpy(&v, data, sizeof v); printf("pointer(%p)\n", v); break;
				}
				case B_MESSAGE_TYPE: {
					BMessage nested;
					if (nested.Unflatten(data, field.values[i].size()) == B_OK)
						nested.PrintTo(indent + 1);
					else
						printf("message(?)\n");
					break;
				}
				default:
					printf("%s, %zu bytes\n", FourCC(field.type).c_str(), field.values[i].size());
			}
		}
	}
	printf("%s}\n", pad.c_str());
}

void BMessage::PrintToStream() const
{
	PrintTo(0);
}

// #pragma mark - flattening

ssize_t BMessage::FlattenedSize() const
{
	// Has to count exactly what Flatten writes, since Flatten records this number as the total and
	// Read demands that the fields fill it. A message with one int32 named "x" takes 20 + 12 + 2 +
	// 4 + 4 = 42 bytes.
	size_t size = kHeaderSize;
	for (const Field& field : fFields) {
		// Pointer fields are left out of the flat form, as an address means nothing outside this
		// process.
		if (field.type == B_POINTER_TYPE)
			continue;
		size += kFieldHeaderSize + field.name.size() + 1;
		for (const std::vector<char>& value : field.values)
			size += sizeof(uint32) + value.size();
	}
	return (ssize_t)size;
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const
{
	if (buffer == nullptr)
		return B_BAD_VALUE;
	// The buffer may be larger than needed; the bytes behind the message are left alone.
	ssize_t needed = FlattenedSize();
	if (size < needed)
		return B_BAD_VALUE;
	// Read applies the same limit, so a message too big to be read back is not written in the
	// first place.
	if ((size_t)needed > kMaxFlattenedSize)
		return B_NO_MEMORY;
	char* out = buffer;
	auto put = [&out](const void* data, size_t count) {
		memcpy(out, data, count);
		out += count;
	};
	auto putUInt32 = [&put](uint32 value) { put(&value, sizeof value); };

	putUInt32(kMagic);
	putUInt32(kVersion);
	putUInt32((uint32)needed);
	putUInt32(what);
	// Pointer fields are skipped below, so the count must leave them out as well; otherwise Read
	// would look for fields that are not there.
	putUInt32((uint32)(fFields.size() - CountNames(B_POINTER_TYPE)));
	for (const Field& field : fFields) {
		if (field.type == B_POINTER_TYPE)
			continue;
		putUInt32(field.type);
		putUInt32((uint32)field.values.size());
		// The length includes the NUL written with the name; Read checks that the NUL sits exactly
		// at its end.
		putUInt32((uint32)field.name.size() + 1);
		put(field.name.c_str(), field.name.size() + 1);
		for (const std::vector<char>& value : field.values) {
			putUInt32((uint32)value.size());
			put(value.data(), value.size());
		}
	}
	return B_OK;
}

status_t BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
	if (stream == nullptr)
		return B_BAD_VALUE;
	ssize_t needed = FlattenedSize();
	// The message is built in memory first, so nothing reaches the stream when flattening fails.
	std::vector<char> buffer((size_t)needed);
	status_t status = Flatten(buffer.data(), needed);
	if (status != B_OK)
		return status;
	status = stream->WriteExactly(buffer.data(), buffer.size());
	if (status != B_OK)
		return status;
	if (size != nullptr)
		*size = needed;
	return B_OK;
}

// Parses into a local message and moves it to out at the very end, so a refused buffer leaves out
// unchanged. position does not pass total, so total - position cannot wrap; lengths are compared
// with that remainder instead of being added to position, where a huge one could overflow.
status_t MessageReader::Read(const char* data, size_t size, BMessage* out, int depth)
{
	if (depth > kMaxNesting)
		return B_BAD_DATA;
	if (data == nullptr || size < kHeaderSize || GetUInt32(data) != kMagic)
		return B_BAD_DATA;
	if (GetUInt32(data + 4) != kVersion)
		return B_BAD_DATA;
	// Once checked, total and not size marks the end of the message; bytes behind it are not
	// looked at.
	uint32 total = GetUInt32(data + 8);
	if (total < kHeaderSize || total > size || total > BMessage::kMaxFlattenedSize)
		return B_BAD_DATA;
	uint32 what = GetUInt32(data + 12);
	uint32 fieldCount = GetUInt32(data + 16);
	// With a total of 42, the check below lets (42 - 20) / 14 = 1 field pass.
	size_t position = kHeaderSize;
	// Every field takes at least its header and a two-byte name: no count can promise more
	// fields than the bytes could hold.
	if (fieldCount > (total - position) / (kFieldHeaderSize + 2))
		return B_BAD_DATA;

	BMessage result(what);
	// Names seen so far, for refusing duplicates without a quadratic search (views into data).
	std::unordered_set<std::string_view> names;
	for (uint32 f = 0; f < fieldCount; f++) {
		if (total - position < kFieldHeaderSize)
			return B_BAD_DATA;
		type_code type = GetUInt32(data + position);
		uint32 valueCount = GetUInt32(data + position + 4);
		uint32 nameLength = GetUInt32(data + position + 8);
		position += kFieldHeaderSize;
		// The shortest name is one character and its NUL, so an empty name is refused as it is in
		// AddValue.
		if (nameLength < 2 || nameLength > total - position)
			return B_BAD_DATA;
		const char* name = data + position;
		if (strnlen(name, nameLength) != nameLength - 1)
			return B_BAD_DATA;  // not terminated, or a NUL inside
		position += nameLength;
		if (type == B_POINTER_TYPE || type == B_ANY_TYPE || valueCount == 0)
			return B_BAD_DATA;
		// A value costs at least its 4-byte length, so with 10 bytes left a count above 2 cannot
		// be true. Checking this first keeps a false count from starting the loop.
		if (valueCount > (total - position) / sizeof(uint32))
			return B_BAD_DATA;
		// A second field with the same name would be out of reach for FindField, which stops at
		// the first match.
		if (!names.insert(std::string_view(name, nameLength - 1)).second)
			return B_BAD_DATA;
		BMessage::Field field{std::string(name, nameLength - 1), type, {}};
		size_t fixed = FixedSize(type);
		for (uint32 v = 0; v < valueCount; v++) {
			if (total - position < sizeof(uint32))
				return B_BAD_DATA;
			// The length word itself was checked to be present; now the bytes it promises are
			// checked before value is used.
			uint32 length = GetUInt32(data + position);
			position += sizeof(uint32);
			if (length > total - position)
				return B_BAD_DATA;
			const char* value = data + position;
			if (fixed != 0 && length != fixed)
				return B_BAD_DATA;
			// FindString and FindRef hand these bytes on as C strings, so the terminator has to be
			// there.
			if ((type == B_STRING_TYPE || type == B_REF_TYPE)
				&& !IsTerminatedString(value, length))
				return B_BAD_DATA;
			// The terminator check before this one guarantees at least one byte. An empty path has
			// its NUL there and is refused.
			if (type == B_REF_TYPE && value[0] != '/')
				return B_BAD_DATA;
			if (type == B_MESSAGE_TYPE) {
				// A nested message has to fill its value exactly. The length is tested first
				// because the word at offset 8 can be read only if the header is there.
				if (length < kHeaderSize || GetUInt32(value + 8) != length)
					return B_BAD_DATA;
				// The nested content is checked but not kept as an object; the flat bytes are what
				// gets stored. One broken inner message makes the whole outer one fail.
				status_t nested = Read(value, length, nullptr, depth + 1);
				if (nested != B_OK)
					return nested;
			}
			// AddBool writes 0 or 1, and other bytes are refused. The fixed-size check above
			// guarantees that value[0] exists.
			if (type == B_BOOL_TYPE && (uint8)value[0] > 1)
				return B_BAD_DATA;
			if (out != nullptr)
				field.values.emplace_back(value, value + length);
			position += length;
		}
		if (out != nullptr)
			result.fFields.push_back(std::move(field));
	}
	// A field count that is too low leaves bytes over, and the message is refused rather than cut
	// short.
	if (position != total)
		return B_BAD_DATA;
	if (out != nullptr)
		*out = std::move(result);
	return B_OK;
}

status_t BMessage::Unflatten(const char* flatBuffer, size_t size)
{
	if (flatBuffer == nullptr)
		return B_BAD_VALUE;
	return MessageReader::Read(flatBuffer, size, this, 0);
}

// Without a size, the header's length is all that Read can check against, so the caller must pass
// a buffer that really holds that many bytes, and at least the 12 bytes read here.
status_t BMessage::Unflatten(const char* flatBuffer)
{
	if (flatBuffer == nullptr)
		return B_BAD_VALUE;
	// The buffer carries its own length: look at the magic before trusting the header's size.
	if (GetUInt32(flatBuffer) != kMagic)
		return B_BAD_DATA;
	if (GetUInt32(flatBuffer + 4) != kVersion)
		return B_BAD_DATA;
	return MessageReader::Read(flatBuffer, GetUInt32(flatBuffer + 8), this, 0);
}

// Takes exactly one message from the stream: the 20-byte header, then total - 20 bytes, so a
// following message can be read next. A read error is reported as B_BAD_DATA, whatever the stream
// returned.
status_t BMessage::Unflatten(BDataIO* stream)
{
	if (stream == nullptr)
		return B_BAD_VALUE;
	char header[kHeaderSize];
	status_t status = stream->ReadExactly(header, sizeof(header));
	if (status != B_OK)
		return B_BAD_DATA;
	uint32 total = GetUInt32(header + 8);
	if (GetUInt32(header) != kMagic || GetUInt32(header + 4) != kVersion
		|| total < kHeaderSize || total > kMaxFlattenedSize)
		return B_BAD_DATA;
	// Read in steps, so that a header that promises more than the stream has costs only what
	// the stream really delivers.
	std::vector<char> buffer(header, header + kHeaderSize);
	constexpr size_t kStep = 64 * 1024;
	while (buffer.size() < total) {
		// For a total of 100000 the buffer grows from 20 to 65556 bytes and then by the remaining
		// 34444.
		size_t chunk = std::min(kStep, total - buffer.size());
		size_t old = buffer.size();
		buffer.resize(old + chunk);
		if (stream->ReadExactly(buffer.data() + old, chunk) != B_OK)
			return B_BAD_DATA;
	}
	return MessageReader::Read(buffer.data(), buffer.size(), this, 0);
}

// #pragma mark - adding

status_t BMessage::AddRect(const char* name, BRect rect)
{
	// The order left, top, right, bottom is part of the stored form; FindRect passes the floats to
	// Set in the same order.
	float v[4] = {rect.left, rect.top, rect.right, rect.bottom};
	return AddValue(name, B_RECT_TYPE, v, sizeof v);
}

status_t BMessage::AddPoint(const char* name, BPoint point)
{
	float v[2] = {point.x, point.y};
	return AddValue(name, B_POINT_TYPE, v, sizeof v);
}

status_t BMessage::AddString(const char* name, const char* string)
{
	if (string == nullptr)
		return B_BAD_VALUE;
	// The terminator is stored with the text, so FindString can return the bytes directly.
	return AddValue(name, B_STRING_TYPE, string, strlen(string) + 1);
}

// The sizes given here must agree with FixedSize, or AddValue would refuse the value with
// B_BAD_VALUE.
status_t BMessage::AddInt8(const char* name, int8 value) { return AddValue(name, B_INT8_TYPE, &value, 1); }
status_t BMessage::AddUInt8(const char* name, uint8 value) { return AddValue(name, B_UINT8_TYPE, &value, 1); }
status_t BMessage::AddInt16(const char* name, int16 value) { return AddValue(name, B_INT16_TYPE, &value, 2); }
status_t BMessage::AddUInt16(const char* name, uint16 value) { return AddValue(name, B_UINT16_TYPE, &value, 2); }
status_t BMessage::AddInt32(const char* name, int32 value) { return AddValue(name, B_INT32_TYPE, &value, 4); }
status_t BMessage::AddUInt32(const char* name, uint32 value) { return AddValue(name, B_UINT32_TYPE, &value, 4); }
status_t BMessage::AddInt64(const char* name, int64 value) { return AddValue(name, B_INT64_TYPE, &value, 8); }
status_t BMessage::AddUInt64(const char* name, uint64 value) { return AddValue(name, B_UINT64_TYPE, &value, 8); }
status_t BMessage::AddFloat(const char* name, float value) { return AddValue(name, B_FLOAT_TYPE, &value, 4); }
status_t BMessage::AddDouble(const char* name, double value) { return AddValue(name, B_DOUBLE_TYPE, &value, 8); }

status_t BMessage::AddBool(const char* name, bool value)
{
	// Stored as a byte of 0 or 1, the two values Read accepts.
	uint8 byte = value ? 1 : 0;
	return AddValue(name, B_BOOL_TYPE, &byte, 1);
}

status_t BMessage::AddPointer(const char* name, const void* pointer)
{
	// Stores the address itself, hence &pointer. What it points to is neither copied nor owned,
	// and the field is lost when the message is flattened.
	return AddValue(name, B_POINTER_TYPE, &pointer, sizeof pointer);
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref)
{
	if (ref == nullptr || ref->path() == nullptr)
		return B_BAD_VALUE;
	return AddValue(name, B_REF_TYPE, ref->path(), strlen(ref->path()) + 1);
}

status_t BMessage::AddMessage(const char* name, const BMessage* message)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	// Flattening takes a snapshot: later changes to message do not show in the stored value. Its
	// pointer fields and drop state are not carried along.
	std::vector<char> flat((size_t)message->FlattenedSize());
	status_t status = message->Flatten(flat.data(), (ssize_t)flat.size());
	if (status != B_OK)
		return status;
	return AddValue(name, B_MESSAGE_TYPE, flat.data(), flat.size());
}

// For raw bytes of a given type; the last two parameters are accepted and ignored.
status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
	bool, int32)
{
	if (numBytes < 0)
		return B_BAD_VALUE;
	// Later readers treat these bytes as C strings, so the terminator must be included in
	// numBytes: "abc" has to be passed with 4.
	if ((type == B_STRING_TYPE || type == B_REF_TYPE)
		&& (data == nullptr || !IsTerminatedString((const char*)data, (size_t)numBytes)))
		return B_BAD_VALUE;
	if (type == B_MESSAGE_TYPE) {
		// A null output makes this a check without a result. Null data and a buffer shorter than
		// the header fail here too, and all failures become B_BAD_VALUE.
		if (MessageReader::Read((const char*)data, (size_t)numBytes, nullptr, 0) != B_OK)
			return B_BAD_VALUE;
	}
	return AddValue(name, type, data, (size_t)numBytes);
}

// #pragma mark - finding

status_t BMessage::FindRect(const char* name, BRect* rect) const { return FindRect(name, 0, rect); }
// A lookup error is reported before a null rect, and rect is written only on success, so GetRect
// keeps its default otherwise.
status_t BMessage::FindRect(const char* name, int32 index, BRect* rect) const
{
	float v[4];
	status_t status = FindFixed(name, B_RECT_TYPE, index, v, sizeof v);
	if (status == B_OK && rect == nullptr)
		return B_BAD_VALUE;
	if (status == B_OK)
		rect->Set(v[0], v[1], v[2], v[3]);
	return status;
}

status_t BMessage::FindPoint(const char* name, BPoint* point) const { return FindPoint(name, 0, point); }
status_t BMessage::FindPoint(const char* name, int32 index, BPoint* point) const
{
	float v[2];
	status_t status = FindFixed(name, B_POINT_TYPE, index, v, sizeof v);
	if (status == B_OK && point == nullptr)
		return B_BAD_VALUE;
	if (status == B_OK)
		point->Set(v[0], v[1]);
	return status;
}

status_t BMessage::FindString(const char* name, const char** string) const
{
	return FindString(name, 0, string);
}

// Returns the stored text itself: the caller must not free it, and must copy it if it is needed
// after the value changes or the message is gone.
status_t BMessage::FindString(const char* name, int32 index, const char** string) const
{
	const void* data;
	size_t size;
	status_t status = FindValue(name, B_STRING_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	if (string == nullptr)
		return B_BAD_VALUE;
	*string = (const char*)data;
	return B_OK;
}

// Defines two overloads per type, the first for value 0. sizeof(Type) has to equal
// FixedSize(Code), or the lookup would fail with B_BAD_VALUE. FindFixed also catches a null value.
#define KLAPO_FIND_FIXED(Name, Type, Code) \
	status_t BMessage::Find##Name(const char* name, Type* value) const \
	{ \
		return FindFixed(name, Code, 0, value, sizeof(Type)); \
	} \
	status_t BMessage::Find##Name(const char* name, int32 index, Type* value) const \
	{ \
		return FindFixed(name, Code, index, value, sizeof(Type)); \
	}

KLAPO_FIND_FIXED(Int8, int8, B_INT8_TYPE)
KLAPO_FIND_FIXED(UInt8, uint8, B_UINT8_TYPE)
KLAPO_FIND_FIXED(Int16, int16, B_INT16_TYPE)
KLAPO_FIND_FIXED(UInt16, uint16, B_UINT16_TYPE)
KLAPO_FIND_FIXED(Int32, int32, B_INT32_TYPE)
KLAPO_FIND_FIXED(UInt32, uint32, B_UINT32_TYPE)
KLAPO_FIND_FIXED(Int64, int64, B_INT64_TYPE)
KLAPO_FIND_FIXED(UInt64, uint64, B_UINT64_TYPE)
KLAPO_FIND_FIXED(Float, float, B_FLOAT_TYPE)
KLAPO_FIND_FIXED(Double, double, B_DOUBLE_TYPE)
KLAPO_FIND_FIXED(Pointer, void*, B_POINTER_TYPE)
#undef KLAPO_FIND_FIXED

status_t BMessage::FindBool(const char* name, bool* value) const { return FindBool(name, 0, value); }
status_t BMessage::FindBool(const char* name, int32 index, bool* value) const
{
	// Fetched as a byte and compared with 0, because a byte other than 0 or 1 must not be copied
	// straight into a bool.
	uint8 byte;
	status_t status = FindFixed(name, B_BOOL_TYPE, index, &byte, 1);
	if (status == B_OK && value == nullptr)
		return B_BAD_VALUE;
	if (status == B_OK)
		*value = byte != 0;
	return status;
}

status_t BMessage::FindRef(const char* name, entry_ref* ref) const { return FindRef(name, 0, ref); }
status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
	const void* data;
	size_t size;
	status_t status = FindValue(name, B_REF_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	if (ref == nullptr)
		return B_BAD_VALUE;
	// The result is that of set_path, so a value that is present can still give an error.
	return ref->set_path((const char*)data);
}

status_t BMessage::FindMessage(const char* name, BMessage* message) const
{
	return FindMessage(name, 0, message);
}

status_t BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
	const void* data;
	size_t size;
	status_t status = FindValue(name, B_MESSAGE_TYPE, index, &data, &size);
	if (status != B_OK)
		return status;
	if (message == nullptr)
		return B_BAD_VALUE;
	// Parsed afresh on each call, so the caller gets an independent message whose changes do not
	// reach the stored one; ReplaceMessage writes them back. If parsing fails, message keeps its
	// contents.
	return message->Unflatten((const char*)data, size);
}

status_t BMessage::FindData(const char* name, type_code type, const void** data,
	ssize_t* numBytes) const
{
	return FindData(name, type, 0, data, numBytes);
}

// B_ANY_TYPE fetches a value whatever its type. The size is the stored one, so a string "abc"
// reports 4 with its terminator. numBytes may be null, data may not.
status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
	ssize_t* numBytes) const
{
	const void* found;
	size_t size;
	status_t status = FindValue(name, type, index, &found, &size);
	if (status != B_OK)
		return status;
	if (data == nullptr)
		return B_BAD_VALUE;
	*data = found;
	if (numBytes != nullptr)
		*numBytes = (ssize_t)size;
	return B_OK;
}

// #pragma mark - replacing

status_t BMessage::ReplaceRect(const char* name, BRect rect) { return ReplaceRect(name, 0, rect); }
status_t BMessage::ReplaceRect(const char* name, int32 index, BRect rect)
{
	float v[4] = {rect.left, rect.top, rect.right, rect.bottom};
	return ReplaceValue(name, B_RECT_TYPE, index, v, sizeof v);
}

status_t BMessage::ReplacePoint(const char* name, BPoint point) { return ReplacePoint(name, 0, point); }
status_t BMessage::ReplacePoint(const char* name, int32 index, BPoint point)
{
	float v[2] = {point.x, point.y};
	return ReplaceValue(name, B_POINT_TYPE, index, v, sizeof v);
}

status_t BMessage::ReplaceString(const char* name, const char* string)
{
	return ReplaceString(name, 0, string);
}

status_t BMessage::ReplaceString(const char* name, int32 index, const char* string)
{
	if (string == nullptr)
		return B_BAD_VALUE;
	return ReplaceValue(name, B_STRING_TYPE, index, string, strlen(string) + 1);
}

// The field must already exist with this very type: ReplaceInt32 on an int64 field gives
// B_BAD_TYPE and converts nothing.
#define KLAPO_REPLACE_FIXED(Name, Type, Code) \
	status_t BMessage::Replace##Name(const char* name, Type value) \
	{ \
		return ReplaceValue(name, Code, 0, &value, sizeof(Type)); \
	} \
	status_t BMessage::Replace##Name(const char* name, int32 index, Type value) \
	{ \
		return ReplaceValue(name, Code, index, &value, sizeof(Type)); \
	}

KLAPO_REPLACE_FIXED(Int8, int8, B_INT8_TYPE)
KLAPO_REPLACE_FIXED(Int16, int16, B_INT16_TYPE)
KLAPO_REPLACE_FIXED(Int32, int32, B_INT32_TYPE)
KLAPO_REPLACE_FIXED(Int64, int64, B_INT64_TYPE)
KLAPO_REPLACE_FIXED(Float, float, B_FLOAT_TYPE)
KLAPO_REPLACE_FIXED(Double, double, B_DOUBLE_TYPE)
KLAPO_REPLACE_FIXED(Pointer, const void*, B_POINTER_TYPE)
#undef KLAPO_REPLACE_FIXED

status_t BMessage::ReplaceBool(const char* name, bool value) { return ReplaceBool(name, 0, value); }
status_t BMessage::ReplaceBool(const char* name, int32 index, bool value)
{
	uint8 byte = value ? 1 : 0;
	return ReplaceValue(name, B_BOOL_TYPE, index, &byte, 1);
}

status_t BMessage::ReplaceRef(const char* name, const entry_ref* ref) { return ReplaceRef(name, 0, ref); }
status_t BMessage::ReplaceRef(const char* name, int32 index, const entry_ref* ref)
{
	if (ref == nullptr || ref->path() == nullptr)
		return B_BAD_VALUE;
	return ReplaceValue(name, B_REF_TYPE, index, ref->path(), strlen(ref->path()) + 1);
}

status_t BMessage::ReplaceMessage(const char* name, const BMessage* message)
{
	return ReplaceMessage(name, 0, message);
}

// The new message is flattened before the old value is touched, so a failure leaves the old one in
// place.
status_t BMessage::ReplaceMessage(const char* name, int32 index, const BMessage* message)
{
	if (message == nullptr)
		return B_BAD_VALUE;
	std::vector<char> flat((size_t)message->FlattenedSize());
	status_t status = message->Flatten(flat.data(), (ssize_t)flat.size());
	if (status != B_OK)
		return status;
	return ReplaceValue(name, B_MESSAGE_TYPE, index, flat.data(), flat.size());
}

status_t BMessage::ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes)
{
	return ReplaceData(name, type, 0, data, numBytes);
}

// Applies the same form checks as AddData, and applies them before the lookup: an unterminated
// string for an unknown name gives B_BAD_VALUE, not B_NAME_NOT_FOUND.
status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
	ssize_t numBytes)
{
	if (numBytes < 0)
		return B_BAD_VALUE;
	if ((type == B_STRING_TYPE || type == B_REF_TYPE)
		&& (data == nullptr || !IsTerminatedString((const char*)data, (size_t)numBytes)))
		return B_BAD_VALUE;
	if (type == B_MESSAGE_TYPE
		&& MessageReader::Read((const char*)data, (size_t)numBytes, nullptr, 0) != B_OK)
		return B_BAD_VALUE;
	return ReplaceValue(name, type, index, data, (size_t)numBytes);
}

// #pragma mark - testing

bool BMessage::HasData(const char* name, type_code type, int32 index) const
{
	const void* data;
	size_t size;
	// A missing name, another type and an index out of range all give false. The content is not
	// examined.
	return FindValue(name, type, index, &data, &size) == B_OK;
}

// These ask for one exact type: HasInt64 is false for an int32 field.
bool BMessage::HasRect(const char* name, int32 index) const { return HasData(name, B_RECT_TYPE, index); }
bool BMessage::HasPoint(const char* name, int32 index) const { return HasData(name, B_POINT_TYPE, index); }
bool BMessage::HasString(const char* name, int32 index) const { return HasData(name, B_STRING_TYPE, index); }
bool BMessage::HasInt8(const char* name, int32 index) const { return HasData(name, B_INT8_TYPE, index); }
bool BMessage::HasInt16(const char* name, int32 index) const { return HasData(name, B_INT16_TYPE, index); }
bool BMessage::HasInt32(const char* name, int32 index) const { return HasData(name, B_INT32_TYPE, index); }
bool BMessage::HasInt64(const char* name, int32 index) const { return HasData(name, B_INT64_TYPE, index); }
bool BMessage::HasBool(const char* name, int32 index) const { return HasData(name, B_BOOL_TYPE, index); }
bool BMessage::HasFloat(const char* name, int32 index) const { return HasData(name, B_FLOAT_TYPE, index); }
bool BMessage::HasDouble(const char* name, int32 index) const { return HasData(name, B_DOUBLE_TYPE, index); }
bool BMessage::HasPointer(const char* name, int32 index) const { return HasData(name, B_POINTER_TYPE, index); }
bool BMessage::HasRef(const char* name, int32 index) const { return HasData(name, B_REF_TYPE, index); }
bool BMessage::HasMessage(const char* name, int32 index) const { return HasData(name, B_MESSAGE_TYPE, index); }

// #pragma mark - convenience

int32 BMessage::GetInt32(const char* name, int32 defaultValue) const
{
	// The status can be ignored because a failed lookup leaves value at the default. A field of
	// another type counts as failed, so an int64 field gives the default here.
	int32 value = defaultValue;
	FindInt32(name, &value);
	return value;
}

int64 BMessage::GetInt64(const char* name, int64 defaultValue) const
{
	int64 value = defaultValue;
	FindInt64(name, &value);
	return value;
}

float BMessage::GetFloat(const char* name, float defaultValue) const
{
	float value = defaultValue;
	FindFloat(name, &value);
	return value;
}

bool BMessage::GetBool(const char* name, bool defaultValue) const
{
	bool value = defaultValue;
	FindBool(name, &value);
	return value;
}

const char* BMessage::GetString(const char* name, const char* defaultValue) const
{
	// The result points either into this message or to the caller's own defaultValue, so it lasts
	// no longer than the one it came from. A null default comes back as null when nothing is
	// found.
	const char* value = defaultValue;
	FindString(name, &value);
	return value;
}

BRect BMessage::GetRect(const char* name, BRect defaultValue) const
{
	BRect value = defaultValue;
	FindRect(name, &value);
	return value;
}

BPoint BMessage::GetPoint(const char* name, BPoint defaultValue) const
{
	// Works like GetRect: FindPoint calls Set only after a successful lookup, so the default
	// survives a failed one.
	BPoint value = defaultValue;
	FindPoint(name, &value);
	return value;
}
