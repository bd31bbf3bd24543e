// Kit-private: writes 8-bit RGB images as PNG files (uncompressed deflate blocks, no library).
#pragma once

#include <SupportDefs.h>

#include <vector>

namespace display {

// rgb holds width x height x 3 bytes, row after row. Any thread.
status_t WritePngFile(const char* path, int32 width, int32 height, const std::vector<uint8>& rgb);

}  // namespace display
