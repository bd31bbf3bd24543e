// The mixer's command queue under contention: producers by consumers, every value taken exactly
// once, each producer's values in the order it pushed them, and full and empty said, not waited
// on. Run under ThreadSanitizer by `make sanitize`, which also checks the cells' hand-over.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <LockFreeQueue.h>

namespace {

struct Item {
	uint32_t producer;
	uint32_t sequence;
};

TEST(LockFreeQueueTest, SaysFullAndEmptyWithoutWaiting)
{
	LockFreeQueue<int, 4> queue;
	int value = -1;
	EXPECT_FALSE(queue.Pop(value));
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(queue.Push(i));
	EXPECT_FALSE(queue.Push(4));
	// Round the ring several times: the cells' sequence numbers wrap with the positions.
	for (int round = 0; round < 10; round++) {
		for (int i = 0; i < 4; i++) {
			ASSERT_TRUE(queue.Pop(value));
			EXPECT_EQ(value, round * 4 + i);
		}
		EXPECT_FALSE(queue.Pop(value));
		for (int i = 0; i < 4; i++)
			EXPECT_TRUE(queue.Push((round + 1) * 4 + i));
	}
	EXPECT_EQ(queue.PushCount(), 44u);
	EXPECT_EQ(queue.PopCount(), 40u);
}

struct Shape {
	int producers;
	int consumers;
};

class LockFreeQueueStress : public testing::TestWithParam<Shape> {};

TEST_P(LockFreeQueueStress, EveryValueIsTakenOnceAndInEachProducersOrder)
{
	const Shape shape = GetParam();
	constexpr uint32_t kPerProducer = 100000;
	// Small, so that producers meet a full queue and consumers an empty one all the time.
	static LockFreeQueue<Item, 64> queue;
	while (true) {
		Item drain;
		if (!queue.Pop(drain))
			break;
	}

	std::atomic<int> producersLeft{shape.producers};
	std::vector<std::vector<uint8_t>> seen(shape.producers, std::vector<uint8_t>(kPerProducer));
	std::vector<std::vector<uint32_t>> out(shape.consumers);
	std::vector<std::thread> threads;
	for (int p = 0; p < shape.producers; p++) {
		threads.emplace_back([&, p] {
			for (uint32_t s = 0; s < kPerProducer; s++) {
				while (!queue.Push(Item{uint32_t(p), s}))
					std::this_thread::yield();
			}
			producersLeft.fetch_sub(1, std::memory_order_release);
		});
	}
	std::vector<std::vector<std::vector<uint32_t>>> order(
		shape.consumers, std::vector<std::vector<uint32_t>>(shape.producers));
	for (int c = 0; c < shape.consumers; c++) {
		threads.emplace_back([&, c] {
			Item item;
			while (true) {
				if (queue.Pop(item)) {
					order[c][item.producer].push_back(item.sequence);
					continue;
				}
				if (producersLeft.load(std::memory_order_acquire) == 0) {
					// Everything pushed is in the queue by now: take what is left, then stop.
					while (queue.Pop(item))
						order[c][item.producer].push_back(item.sequence);
					return;
				}
				std::this_thread::yield();
			}
		});
	}
	for (std::thread& t : threads)
		t.join();

	for (int c = 0; c < shape.consumers; c++) {
		for (int p = 0; p < shape.producers; p++) {
			const std::vector<uint32_t>& got = order[c][p];
			for (size_t i = 0; i < got.size(); i++) {
				ASSERT_LT(got[i], kPerProducer);
				if (i > 0) {
					ASSERT_LT(got[i - 1], got[i])
						<< "consumer " << c << " took producer " << p << "'s values out of order";
				}
				ASSERT_EQ(seen[p][got[i]], 0) << "value " << p << "/" << got[i] << " taken twice";
				seen[p][got[i]] = 1;
			}
		}
	}
	for (int p = 0; p < shape.producers; p++)
		for (uint32_t s = 0; s < kPerProducer; s++)
			ASSERT_EQ(seen[p][s], 1) << "value " << p << "/" << s << " lost";
	EXPECT_EQ(queue.PushCount(), queue.PopCount());
}

INSTANTIATE_TEST_SUITE_P(ProducersByConsumers, LockFreeQueueStress,
	testing::Values(Shape{1, 1}, Shape{4, 1}, Shape{1, 4}, Shape{3, 3}),
	[](const testing::TestParamInfo<Shape>& info) {
		return std::to_string(info.param.producers) + "by" + std::to_string(info.param.consumers);
	});

}  // namespace
