/*
 * Copying a BPicture duplicates its recorded operations, so the copies stay independent.
 */
#include <Picture.h>

BPicture::BPicture() = default;

BPicture::BPicture(const BPicture& other) = default;

BPicture& BPicture::operator=(const BPicture& other) = default;

BPicture::~BPicture() = default;
