// A value shared between threads without a lock: every load and store is one whole relaxed atomic
// access, so readers always see either the old or the new value and there is no data race.
// Reads and writes look like plain field accesses.
#pragma once

#include <atomic>

template <typename T>
class Relaxed {
public:
	constexpr Relaxed() : fValue(T()) {}
	constexpr Relaxed(T value) : fValue(value) {}
	Relaxed(const Relaxed&) = delete;
	Relaxed& operator=(const Relaxed& other) { store(other.load()); return *this; }

	T load() const { return fValue.load(std::memory_order_relaxed); }
	void store(T value) { fValue.store(value, std::memory_order_relaxed); }

	operator T() const { return load(); }
	Relaxed& operator=(T value) { store(value); return *this; }

private:
	static_assert(std::atomic<T>::is_always_lock_free, "shared track fields must be lock-free");
	std::atomic<T> fValue;
};
