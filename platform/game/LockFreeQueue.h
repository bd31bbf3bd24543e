// A bounded multi-producer multi-consumer queue that never locks or allocates (each cell
// carries a sequence number that tells producers and consumers whose turn it is).
// Push fails when full, Pop when empty; neither waits.
#pragma once

#include <atomic>
#include <cstddef>

template <typename T, size_t Capacity>
class LockFreeQueue {
	static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
	LockFreeQueue()
	{
		for (size_t i = 0; i < Capacity; i++)
			fCells[i].sequence.store(i, std::memory_order_relaxed);
	}

	// Any thread, including the audio callback.
	bool Push(const T& value)
	{
		size_t position = fEnqueue.load(std::memory_order_relaxed);
		Cell* cell;
		for (;;) {
			cell = &fCells[position & (Capacity - 1)];
			size_t sequence = cell->sequence.load(std::memory_order_acquire);
			intptr_t diff = (intptr_t)sequence - (intptr_t)position;
			if (diff == 0) {
				if (fEnqueue.compare_exchange_weak(position, position + 1,
						std::memory_order_relaxed))
					break;
			} else if (diff < 0) {
				return false;
			} else {
				position = fEnqueue.load(std::memory_order_relaxed);
			}
		}
		cell->value = value;
		cell->sequence.store(position + 1, std::memory_order_release);
		return true;
	}

	// Any thread, including the audio callback.
	bool Pop(T& value)
	{
		size_t position = fDequeue.load(std::memory_order_relaxed);
		Cell* cell;
		for (;;) {
			cell = &fCells[position & (Capacity - 1)];
			size_t sequence = cell->sequence.load(std::memory_order_acquire);
			intptr_t diff = (intptr_t)sequence - (intptr_t)(position + 1);
			if (diff == 0) {
				if (fDequeue.compare_exchange_weak(position, position + 1,
						std::memory_order_relaxed))
					break;
			} else if (diff < 0) {
				return false;
			} else {
				position = fDequeue.load(std::memory_order_relaxed);
			}
		}
		value = cell->value;
		cell->sequence.store(position + Capacity, std::memory_order_release);
		return true;
	}

	// Any thread. How many pushes have claimed a cell so far.
	size_t PushCount() const { return fEnqueue.load(std::memory_order_acquire); }
	// Any thread. How many pops have completed or claimed a cell so far.
	size_t PopCount() const { return fDequeue.load(std::memory_order_acquire); }

private:
	struct Cell {
		std::atomic<size_t> sequence;
		T value;
	};

	Cell fCells[Capacity];
	alignas(64) std::atomic<size_t> fEnqueue{0};
	alignas(64) std::atomic<size_t> fDequeue{0};
};
