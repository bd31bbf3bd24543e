// Kit-private: while a window handles an input event, modifiers() reports that event's modifiers
// on the window's thread, so handlers see the keys held when the event happened.
#pragma once

#include <SupportDefs.h>

namespace display {

class ScopedEventModifiers {
public:
	explicit ScopedEventModifiers(uint32 modifiers);
	~ScopedEventModifiers();
	ScopedEventModifiers(const ScopedEventModifiers&) = delete;
	ScopedEventModifiers& operator=(const ScopedEventModifiers&) = delete;

private:
	int64 fPrevious;
};

}  // namespace display
