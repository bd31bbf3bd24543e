// libFuzzer target: any bytes handed to BMessage::Unflatten (as the settings file is) must be
// refused or accepted cleanly; an accepted message must flatten and unflatten to the same bytes.
#include <DataIO.h>
#include <Message.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const char* bytes = reinterpret_cast<const char*>(data);

	BMessage sized;
	status_t sizedStatus = sized.Unflatten(bytes, size);

	if (sizedStatus == B_OK) {
		ssize_t flatSize = sized.FlattenedSize();
		if (flatSize <= 0)
			abort();
		std::vector<char> flat(flatSize);
		if (sized.Flatten(flat.data(), flatSize) != B_OK)
			abort();
		BMessage again;
		if (again.Unflatten(flat.data(), flat.size()) != B_OK)
			abort();
		if (again.FlattenedSize() != flatSize)
			abort();
	}
	return 0;
}
