// A message: a 32-bit code (`what`) and named fields. Each field has one type and holds one or
// more values. A message belongs to one thread at a time (any thread); loopers pass copies.
//
// Find* functions return B_OK, or an error (B_NAME_NOT_FOUND, B_BAD_TYPE, B_BAD_INDEX,
// B_BAD_VALUE) and then leave the destination unchanged.
//
// Flattened form (our own, little-endian, versioned):
//   header  uint32 magic "KMSG", uint32 version (1), uint32 total size in bytes (header
//           included), uint32 what, uint32 field count
//   field   uint32 type, uint32 value count, uint32 name length (with its NUL), name bytes + NUL,
//           then for each value: uint32 byte length, bytes
// Strings keep their terminating NUL, entry_refs are their path with NUL, nested messages their
// own flattened form. Pointer fields are left out.
#pragma once

#include <DataIO.h>
#include <EntryRef.h>
#include <Point.h>
#include <Rect.h>
#include <SupportDefs.h>
#include <TypeConstants.h>

#include <string>
#include <vector>

class BHandler;
class BLooper;

class BMessage {
public:
	uint32 what;

	BMessage();
	explicit BMessage(uint32 what);
	BMessage(const BMessage& other);
	BMessage& operator=(const BMessage& other);
	virtual ~BMessage();

	// Field information. GetInfo by index walks the fields of a type (B_ANY_TYPE: all) in order;
	// *name points into this message until it changes.
	status_t GetInfo(type_code typeRequested, int32 index, char** nameFound, type_code* typeFound,
		int32* countFound = nullptr) const;
	status_t GetInfo(type_code typeRequested, int32 index, const char** nameFound,
		type_code* typeFound, int32* countFound = nullptr) const;
	status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = nullptr) const;
	int32 CountNames(type_code type) const;
	bool IsEmpty() const;
	bool HasSameData(const BMessage& other) const;  // same what, fields and values

	void PrintToStream() const;

	status_t RemoveName(const char* name);
	status_t RemoveData(const char* name, int32 index = 0);
	status_t MakeEmpty();

	// Drag and drop: the display back end marks a dropped message with where it was dropped.
	bool WasDropped() const;
	BPoint DropPoint(BPoint* offset = nullptr) const;
	void SetDropped(BPoint dropPoint, BPoint offset = BPoint());

	// Flattening. Flatten(char*, size) needs size >= FlattenedSize(). Unflatten replaces this
	// message's contents only on success; on an error the message is left as it was.
	// Unflatten(const char*) reads the length from the header (a buffer that does not start
	// with a valid header is refused). Unflatten(BDataIO*) reads exactly one message and no
	// byte beyond it.
	ssize_t FlattenedSize() const;
	status_t Flatten(char* buffer, ssize_t size) const;
	status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;
	status_t Unflatten(const char* flatBuffer);
	status_t Unflatten(const char* flatBuffer, size_t size);
	status_t Unflatten(BDataIO* stream);

	// Adding: a new name makes a field of that type; an existing name must have the same type
	// (else B_BAD_TYPE). B_BAD_VALUE for a nullptr or empty name.
	status_t AddRect(const char* name, BRect rect);
	status_t AddPoint(const char* name, BPoint point);
	status_t AddString(const char* name, const char* string);
	status_t AddInt8(const char* name, int8 value);
	status_t AddUInt8(const char* name, uint8 value);
	status_t AddInt16(const char* name, int16 value);
	status_t AddUInt16(const char* name, uint16 value);
	status_t AddInt32(const char* name, int32 value);
	status_t AddUInt32(const char* name, uint32 value);
	status_t AddInt64(const char* name, int64 value);
	status_t AddUInt64(const char* name, uint64 value);
	status_t AddBool(const char* name, bool value);
	status_t AddFloat(const char* name, float value);
	status_t AddDouble(const char* name, double value);
	status_t AddPointer(const char* name, const void* pointer);
	status_t AddRef(const char* name, const entry_ref* ref);
	status_t AddMessage(const char* name, const BMessage* message);
	status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
		bool isFixedSize = true, int32 count = 1);

	status_t FindRect(const char* name, BRect* rect) const;
	status_t FindRect(const char* name, int32 index, BRect* rect) const;
	status_t FindPoint(const char* name, BPoint* point) const;
	status_t FindPoint(const char* name, int32 index, BPoint* point) const;
	// *string points into this message until it changes.
	status_t FindString(const char* name, const char** string) const;
	status_t FindString(const char* name, int32 index, const char** string) const;
	status_t FindInt8(const char* name, int8* value) const;
	status_t FindInt8(const char* name, int32 index, int8* value) const;
	status_t FindUInt8(const char* name, uint8* value) const;
	status_t FindUInt8(const char* name, int32 index, uint8* value) const;
	status_t FindInt16(const char* name, int16* value) const;
	status_t FindInt16(const char* name, int32 index, int16* value) const;
	status_t FindUInt16(const char* name, uint16* value) const;
	status_t FindUInt16(const char* name, int32 index, uint16* value) const;
	status_t FindInt32(const char* name, int32* value) const;
	status_t FindInt32(const char* name, int32 index, int32* value) const;
	status_t FindUInt32(const char* name, uint32* value) const;
	status_t FindUInt32(const char* name, int32 index, uint32* value) const;
	status_t FindInt64(const char* name, int64* value) const;
	status_t FindInt64(const char* name, int32 index, int64* value) const;
	status_t FindUInt64(const char* name, uint64* value) const;
	status_t FindUInt64(const char* name, int32 index, uint64* value) const;
	status_t FindBool(const char* name, bool* value) const;
	status_t FindBool(const char* name, int32 index, bool* value) const;
	status_t FindFloat(const char* name, float* value) const;
	status_t FindFloat(const char* name, int32 index, float* value) const;
	status_t FindDouble(const char* name, double* value) const;
	status_t FindDouble(const char* name, int32 index, double* value) const;
	status_t FindPointer(const char* name, void** pointer) const;
	status_t FindPointer(const char* name, int32 index, void** pointer) const;
	status_t FindRef(const char* name, entry_ref* ref) const;
	status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
	status_t FindMessage(const char* name, BMessage* message) const;
	status_t FindMessage(const char* name, int32 index, BMessage* message) const;
	// *data points into this message until it changes.
	status_t FindData(const char* name, type_code type, const void** data,
		ssize_t* numBytes) const;
	status_t FindData(const char* name, type_code type, int32 index, const void** data,
		ssize_t* numBytes) const;

	// Replace the value at an index (0 when not given) of an existing field of that type.
	status_t ReplaceRect(const char* name, BRect rect);
	status_t ReplaceRect(const char* name, int32 index, BRect rect);
	status_t ReplacePoint(const char* name, BPoint point);
	status_t ReplacePoint(const char* name, int32 index, BPoint point);
	status_t ReplaceString(const char* name, const char* string);
	status_t ReplaceString(const char* name, int32 index, const char* string);
	status_t ReplaceInt8(const char* name, int8 value);
	status_t ReplaceInt8(const char* name, int32 index, int8 value);
	status_t ReplaceInt16(const char* name, int16 value);
	status_t ReplaceInt16(const char* name, int32 index, int16 value);
	status_t ReplaceInt32(const char* name, int32 value);
	status_t ReplaceInt32(const char* name, int32 index, int32 value);
	status_t ReplaceInt64(const char* name, int64 value);
	status_t ReplaceInt64(const char* name, int32 index, int64 value);
	status_t ReplaceBool(const char* name, bool value);
	status_t ReplaceBool(const char* name, int32 index, bool value);
	status_t ReplaceFloat(const char* name, float value);
	status_t ReplaceFloat(const char* name, int32 index, float value);
	status_t ReplaceDouble(const char* name, double value);
	status_t ReplaceDouble(const char* name, int32 index, double value);
	status_t ReplacePointer(const char* name, const void* pointer);
	status_t ReplacePointer(const char* name, int32 index, const void* pointer);
	status_t ReplaceRef(const char* name, const entry_ref* ref);
	status_t ReplaceRef(const char* name, int32 index, const entry_ref* ref);
	status_t ReplaceMessage(const char* name, const BMessage* message);
	status_t ReplaceMessage(const char* name, int32 index, const BMessage* message);
	status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
	status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
		ssize_t numBytes);

	// Whether a value exists at that index (of that type).
	bool HasRect(const char* name, int32 index = 0) const;
	bool HasPoint(const char* name, int32 index = 0) const;
	bool HasString(const char* name, int32 index = 0) const;
	bool HasInt8(const char* name, int32 index = 0) const;
	bool HasInt16(const char* name, int32 index = 0) const;
	bool HasInt32(const char* name, int32 index = 0) const;
	bool HasInt64(const char* name, int32 index = 0) const;
	bool HasBool(const char* name, int32 index = 0) const;
	bool HasFloat(const char* name, int32 index = 0) const;
	bool HasDouble(const char* name, int32 index = 0) const;
	bool HasPointer(const char* name, int32 index = 0) const;
	bool HasRef(const char* name, int32 index = 0) const;
	bool HasMessage(const char* name, int32 index = 0) const;
	bool HasData(const char* name, type_code type, int32 index = 0) const;

	// Convenience getters: the value, or the default when it is missing.
	int32 GetInt32(const char* name, int32 defaultValue) const;
	int64 GetInt64(const char* name, int64 defaultValue) const;
	float GetFloat(const char* name, float defaultValue) const;
	bool GetBool(const char* name, bool defaultValue) const;
	const char* GetString(const char* name, const char* defaultValue) const;
	BRect GetRect(const char* name, BRect defaultValue) const;
	BPoint GetPoint(const char* name, BPoint defaultValue) const;

	// Flattened size limit: Unflatten refuses anything larger (16 MiB).
	static constexpr uint32 kMaxFlattenedSize = 16u << 20;

private:
	friend class MessageReader;

	struct Field {
		std::string name;
		type_code type;
		// One byte vector per value; moving a Field keeps each value's storage in place, so
		// pointers handed out by Find* stay valid until the field itself changes.
		std::vector<std::vector<char>> values;
	};

	Field* FindField(const char* name);
	const Field* FindField(const char* name) const;
	status_t AddValue(const char* name, type_code type, const void* data, size_t size);
	status_t FindValue(const char* name, type_code type, int32 index, const void** data,
		size_t* size) const;
	status_t FindFixed(const char* name, type_code type, int32 index, void* out,
		size_t size) const;
	status_t ReplaceValue(const char* name, type_code type, int32 index, const void* data,
		size_t size);
	void PrintTo(int indent) const;

	std::vector<Field> fFields;
	bool fDropped;
	BPoint fDropPoint;
	BPoint fDropOffset;
};
