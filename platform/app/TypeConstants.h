// Type codes of message fields.
#pragma once

#include <SupportDefs.h>

// Each code packs four characters into one type_code, so a field's type is compared as a single
// integer. The letters need not match the constant's name: B_INT8_TYPE is "BYTE", B_INT32_TYPE is
// "LONG" and B_INT64_TYPE is "LLNG".
enum : type_code {
	B_ANY_TYPE = four_char_code("ANYT"),
	B_BOOL_TYPE = four_char_code("BOOL"),
	B_INT8_TYPE = four_char_code("BYTE"),
	B_INT16_TYPE = four_char_code("SHRT"),
	B_INT32_TYPE = four_char_code("LONG"),
	B_INT64_TYPE = four_char_code("LLNG"),
	B_UINT8_TYPE = four_char_code("UBYT"),
	B_UINT16_TYPE = four_char_code("USHT"),
	B_UINT32_TYPE = four_char_code("ULNG"),
	B_UINT64_TYPE = four_char_code("ULLG"),
	B_FLOAT_TYPE = four_char_code("FLOT"),
	B_DOUBLE_TYPE = four_char_code("DBLE"),
	B_STRING_TYPE = four_char_code("CSTR"),
	B_RECT_TYPE = four_char_code("RECT"),
	B_POINT_TYPE = four_char_code("BPNT"),
	B_POINTER_TYPE = four_char_code("PNTR"),
	B_REF_TYPE = four_char_code("RREF"),
	B_MESSAGE_TYPE = four_char_code("MSGG"),
	B_RAW_TYPE = four_char_code("RAWT"),
};
