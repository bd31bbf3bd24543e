#include "SongChain.h"

#include <algorithm>
#include <utility>

namespace song_chain {

namespace {

int32 Clamped(int32 value, int32 low, int32 high)
{
	return std::min(std::max(value, low), high);
}

void HoldSelection(const SongChain& chain, int32* selected)
{
	*selected = chain.empty() ? 0 : Clamped(*selected, 0, (int32)chain.size() - 1);
}

class ChainSwap final : public HistoryExtra {
public:
	ChainSwap(SongChain* chain, bool* loops, SongChain before, bool loopsBefore)
		: fLive(chain),
		  fLiveLoops(loops),
		  fKept(std::move(before)),
		  fKeptLoops(loopsBefore)
	{}
	void Swap() override
	{
		std::swap(*fLive, fKept);
		std::swap(*fLiveLoops, fKeptLoops);
	}
	size_t Bytes() const override { return sizeof(*this) + fKept.capacity() * sizeof(ChainEntry); }
	bool ChangesScenes() const override { return false; }

private:
	SongChain* fLive;
	bool* fLiveLoops;
	SongChain fKept;
	bool fKeptLoops;
};

}  // namespace

std::unique_ptr<HistoryExtra> ChainStep(SongChain* chain, bool* loops, SongChain before,
	bool loopsBefore)
{
	return std::make_unique<ChainSwap>(chain, loops, std::move(before), loopsBefore);
}

bool Append(SongChain* chain, int32* selected, int32 scene)
{
	if ((int32)chain->size() >= kMaxChainEntries || scene < 0)
		return false;
	HoldSelection(*chain, selected);
	const int32 at = chain->empty() ? 0 : *selected + 1;
	chain->insert(chain->begin() + at, ChainEntry{scene, 1});
	*selected = at;
	return true;
}

bool ChangeRepeats(SongChain* chain, int32 selected, int32 delta)
{
	if (selected < 0 || selected >= (int32)chain->size())
		return false;
	ChainEntry& entry = (*chain)[selected];
	const int32 repeats = Clamped(entry.repeats + delta, 1, kMaxRepeats);
	if (repeats == entry.repeats)
		return false;
	entry.repeats = repeats;
	return true;
}

bool Remove(SongChain* chain, int32* selected)
{
	if (*selected < 0 || *selected >= (int32)chain->size())
		return false;
	chain->erase(chain->begin() + *selected);
	HoldSelection(*chain, selected);
	return true;
}

bool Move(SongChain* chain, int32* selected, int32 delta)
{
	const int32 from = *selected;
	const int32 to = from + delta;
	if (from < 0 || from >= (int32)chain->size() || to < 0 || to >= (int32)chain->size()
		|| to == from)
		return false;
	const ChainEntry moved = (*chain)[from];
	chain->erase(chain->begin() + from);
	chain->insert(chain->begin() + to, moved);
	*selected = to;
	return true;
}

bool Select(const SongChain& chain, int32* selected, int32 delta)
{
	if (chain.empty())
		return false;
	const int32 to = Clamped(*selected + delta, 0, (int32)chain.size() - 1);
	if (to == *selected)
		return false;
	*selected = to;
	return true;
}

std::string Describe(const SongChain& chain)
{
	std::string text;
	for (const ChainEntry& entry : chain) {
		if (!text.empty())
			text += ' ';
		text += std::to_string(entry.scene + 1);
		if (entry.repeats != 1)
			text += "x" + std::to_string(entry.repeats);
	}
	return text;
}

}  // namespace song_chain
