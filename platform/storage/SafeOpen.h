// Opening a file to read without trusting its name twice: one open that cannot block, and the
// kind of file checked on the descriptor it gave, so nothing can be swapped in between.
#pragma once

#include <SupportDefs.h>

#include <cstddef>
#include <string>

// Any thread. A descriptor open for reading (close-on-exec, blocking reads) on the regular file
// at `path`, or -1 with errno set and, when `reason` is given, the cause in words ("No such file
// or directory", "is a directory", "is not a regular file", ...). A FIFO, a device or a folder
// is refused without waiting for a writer and without reading from it. The caller closes it.
int OpenRegularFile(const char* path, std::string* reason);

// Any thread. The same for an open mode of open(2) (O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT,
// O_EXCL, O_TRUNC or O_APPEND); new files get `createMode` less the umask.
int OpenRegularFileWithFlags(const char* path, int flags, int createMode, std::string* reason);

// Any thread. The whole of the regular file at `path` into `bytes`, opened as above. B_OK;
// B_NO_MEMORY when it holds more than `limit` bytes (also when it grows past them while it is
// read); B_ERROR with the cause in `reason` otherwise.
status_t ReadRegularFile(const char* path, size_t limit, std::string* bytes, std::string* reason);
