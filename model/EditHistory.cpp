#include "EditHistory.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

bool IsArray(uint8 field)
{
	return field < FIELD_MUTED;
}

size_t ElementSize(uint8 field)
{
	return field == FIELD_HITS ? 1 : 4;
}

Relaxed<float>* CurveOf(Track& track, uint8 field)
{
	return track.Curve((int16)(field - FIELD_EVENTS));
}

const Relaxed<float>* CurveOf(const Track& track, uint8 field)
{
	return const_cast<Track&>(track).Curve((int16)(field - FIELD_EVENTS));
}

uint32 Bits(float value)
{
	return std::bit_cast<uint32>(value);
}

float Float(uint32 bits)
{
	return std::bit_cast<float>(bits);
}

uint32 Read(const Track& track, uint8 field, int32 i)
{
	switch (field) {
		case FIELD_HITS: return track.hits[i];
		case FIELD_EVENTS:
		case FIELD_PAN:
		case FIELD_GAIN:
		case FIELD_FREQ: return Bits(CurveOf(track, field)[i]);
		case FIELD_MUTED: return track.muted;
		case FIELD_LUMPINESS: return (uint16)track.lumpiness.load();
		case FIELD_FREQ_RANGE: return Bits(track.freqRange);
		case FIELD_SPEED: return Bits(track.speed);
		case FIELD_TRACK_GAIN: return Bits(track.trackGain);
		case FIELD_GLISS_TIME: return Bits(track.glissTime);
		case FIELD_LOOP: {
			const LoopSpan loop = track.loop.Get();
			return (uint32)(uint16)loop.loopLeft | (uint32)(uint16)loop.loopRight << 16;
		}
		default: return 0;
	}
}

void Write(Track& track, uint8 field, int32 i, uint32 bits)
{
	switch (field) {
		case FIELD_HITS: track.hits[i] = (uint8)bits; break;
		case FIELD_EVENTS:
		case FIELD_PAN:
		case FIELD_GAIN:
		case FIELD_FREQ: CurveOf(track, field)[i] = Float(bits); break;
		case FIELD_MUTED: track.muted = (uint8)bits; break;
		case FIELD_LUMPINESS: track.lumpiness = (int16)(uint16)bits; break;
		case FIELD_FREQ_RANGE: track.freqRange = Float(bits); break;
		case FIELD_SPEED: track.speed = Float(bits); break;
		case FIELD_TRACK_GAIN: track.trackGain = Float(bits); break;
		case FIELD_GLISS_TIME: track.glissTime = Float(bits); break;
		// Both points and the length in one write.
		case FIELD_LOOP: track.loop.Set((int16)(bits & 0xffff), (int16)(bits >> 16)); break;
		default: break;
	}
}

uint32 Snapshot(const TrackContent& content, uint8 field, int32 i)
{
	if (field == FIELD_HITS)
		return content.hits[i];
	if (IsArray(field))
		return content.curves[field - FIELD_EVENTS][i];
	return content.scalars[field - FIELD_MUTED];
}

uint32 Load(const std::vector<uint8>& bytes, size_t size, int32 i)
{
	if (size == 1)
		return bytes[(size_t)i];
	uint32 bits;
	memcpy(&bits, bytes.data() + (size_t)i * 4, 4);
	return bits;
}

void Store(std::vector<uint8>& bytes, size_t size, int32 i, uint32 bits)
{
	if (size == 1)
		bytes[(size_t)i] = (uint8)bits;
	else
		memcpy(bytes.data() + (size_t)i * 4, &bits, 4);
}

}  // namespace

void CaptureContent(const Track& track, TrackContent* content)
{
	for (int32 i = 0; i < kStepCapacity; i++) {
		content->hits[i] = track.hits[i];
		for (uint8 f = FIELD_EVENTS; f <= FIELD_FREQ; f++)
			content->curves[f - FIELD_EVENTS][i] = Read(track, f, i);
	}
	for (uint8 f = FIELD_MUTED; f < FIELD_COUNT; f++)
		content->scalars[f - FIELD_MUTED] = Read(track, f, 0);
}

void ApplyContent(const TrackContent& content, Track* track)
{
	for (int32 i = 0; i < kStepCapacity; i++) {
		track->hits[i] = content.hits[i];
		for (uint8 f = FIELD_EVENTS; f <= FIELD_FREQ; f++)
			Write(*track, f, i, content.curves[f - FIELD_EVENTS][i]);
	}
	for (uint8 f = FIELD_MUTED; f < FIELD_COUNT; f++)
		Write(*track, f, 0, content.scalars[f - FIELD_MUTED]);
}

EditHistory::EditHistory(Track* tracks, int32 maxSteps, size_t maxBytes)
	: fTracks(tracks), fMaxSteps(maxSteps), fMaxBytes(maxBytes)
{
}

void EditHistory::Begin(TrackEdit* edit, uint32 trackMask, uint64 mergeKey)
{
	if (edit->fOpen)
		Commit(edit);
	std::lock_guard<std::mutex> hold(fLock);
	trackMask &= kAllTracks;
	if (mergeKey == 0)
		fMerging = false;
	edit->fGeneration = fGeneration;
	edit->fTag = fTag.load(std::memory_order_relaxed);
	edit->fTracks = trackMask;
	edit->fMergeKey = mergeKey;
	edit->fSounds.clear();
	edit->fBefore.resize((size_t)std::popcount(trackMask));
	size_t slot = 0;
	for (int32 t = 0; t < kTrackCount; t++) {
		if ((trackMask & (1u << t)) != 0)
			CaptureContent(fTracks[t], &edit->fBefore[slot++]);
	}
	edit->fOpen = true;
	fOpenEdits++;
}

void EditHistory::NoteSound(TrackEdit* edit, int32 track, const std::string& before,
	const std::string& after)
{
	if (!edit->fOpen || track < 0 || track >= kTrackCount || before == after)
		return;
	edit->fSounds.push_back(TrackEdit::Sound{track, before, after});
}

bool EditHistory::Commit(TrackEdit* edit)
{
	if (!edit->fOpen)
		return false;
	std::lock_guard<std::mutex> hold(fLock);
	edit->fOpen = false;
	fOpenEdits--;

	Step step;
	size_t slot = 0;
	for (int32 t = 0; t < kTrackCount; t++) {
		if ((edit->fTracks & (1u << t)) != 0)
			Diff(edit->fBefore[slot++], t, &step.changes);
	}
	step.sounds = std::move(edit->fSounds);
	edit->fSounds.clear();
	if (edit->fGeneration != fGeneration || (step.changes.empty() && step.sounds.empty()))
		return false;

	for (const Step& undone : fRedo)
		fBytes -= undone.bytes;
	fRedo.clear();

	const bool merge = fMerging && edit->fMergeKey != 0 && !fUndo.empty()
		&& fUndo.back().mergeKey == edit->fMergeKey && fUndo.back().tag == edit->fTag
		&& fUndo.back().tempoBefore < 0 && step.sounds.empty();
	if (merge) {
		Step& top = fUndo.back();
		fBytes -= top.bytes;
		Merge(&top, step.changes);
		if (IsNoOp(top)) {
			// Dragged back to where it started: nothing is left to undo.
			fUndo.pop_back();
			fMerging = false;
			return false;
		}
		Account(&top);
	} else {
		step.mergeKey = edit->fMergeKey;
		step.tag = edit->fTag;
		Account(&step);
		fUndo.push_back(std::move(step));
	}
	fMerging = edit->fMergeKey != 0;
	Trim();
	return true;
}

void EditHistory::Record(std::unique_ptr<HistoryExtra> extra)
{
	std::lock_guard<std::mutex> hold(fLock);
	for (const Step& undone : fRedo)
		fBytes -= undone.bytes;
	fRedo.clear();
	Step step;
	step.extra = std::move(extra);
	Account(&step);
	fUndo.push_back(std::move(step));
	fMerging = false;
	Trim();
}

void EditHistory::RecordTempo(int64 before, int64 after, uint64 mergeKey)
{
	std::lock_guard<std::mutex> hold(fLock);
	const bool merge = fMerging && mergeKey != 0 && !fUndo.empty()
		&& fUndo.back().mergeKey == mergeKey && fUndo.back().tempoBefore >= 0;
	if (!merge && before == after)
		return;
	for (const Step& undone : fRedo)
		fBytes -= undone.bytes;
	fRedo.clear();
	if (merge) {
		Step& top = fUndo.back();
		top.tempoAfter = after;
		if (top.tempoBefore == top.tempoAfter) {
			// Dragged back to where it started: nothing is left to undo.
			fBytes -= top.bytes;
			fUndo.pop_back();
			fMerging = false;
		}
		return;
	}
	Step step;
	step.tempoBefore = before;
	step.tempoAfter = after;
	step.mergeKey = mergeKey;
	Account(&step);
	fUndo.push_back(std::move(step));
	fMerging = mergeKey != 0;
	Trim();
}

uint32 EditHistory::UndoTag()
{
	std::lock_guard<std::mutex> hold(fLock);
	return fUndo.empty() ? 0 : fUndo.back().tag;
}

uint32 EditHistory::RedoTag()
{
	std::lock_guard<std::mutex> hold(fLock);
	return fRedo.empty() ? 0 : fRedo.back().tag;
}

void EditHistory::EndMerge()
{
	std::lock_guard<std::mutex> hold(fLock);
	fMerging = false;
}

void EditHistory::Clear()
{
	std::lock_guard<std::mutex> hold(fLock);
	fUndo.clear();
	fRedo.clear();
	fBytes = 0;
	fMerging = false;
	fGeneration++;
}

void EditHistory::Diff(const TrackContent& before, int32 track,
	std::vector<Change>* changes) const
{
	const Track& now = fTracks[track];
	for (uint8 field = 0; field < FIELD_COUNT; field++) {
		const int32 count = IsArray(field) ? kStepCapacity : 1;
		int32 first = -1;
		int32 last = -1;
		for (int32 i = 0; i < count; i++) {
			if (Snapshot(before, field, i) != Read(now, field, i)) {
				if (first < 0)
					first = i;
				last = i;
			}
		}
		if (first < 0)
			continue;
		const size_t size = ElementSize(field);
		Change change{(uint8)track, field, (uint16)first,
			std::vector<uint8>((size_t)(last - first + 1) * size)};
		for (int32 i = first; i <= last; i++)
			Store(change.bytes, size, i - first, Snapshot(before, field, i));
		changes->push_back(std::move(change));
	}
}

void EditHistory::Merge(Step* into, std::vector<Change>& changes) const
{
	for (Change& change : changes) {
		auto same = std::find_if(into->changes.begin(), into->changes.end(),
			[&](const Change& c) { return c.track == change.track && c.field == change.field; });
		if (same == into->changes.end()) {
			into->changes.push_back(std::move(change));
			continue;
		}
		// The older step's values are the ones from before both edits; where neither changed
		// anything, the track still holds them.
		const size_t size = ElementSize(change.field);
		const int32 oldFirst = same->first;
		const int32 oldEnd = oldFirst + (int32)(same->bytes.size() / size);
		const int32 newFirst = change.first;
		const int32 newEnd = newFirst + (int32)(change.bytes.size() / size);
		const int32 first = std::min(oldFirst, newFirst);
		const int32 end = std::max(oldEnd, newEnd);
		std::vector<uint8> merged((size_t)(end - first) * size);
		for (int32 i = first; i < end; i++) {
			uint32 bits;
			if (i >= oldFirst && i < oldEnd)
				bits = Load(same->bytes, size, i - oldFirst);
			else if (i >= newFirst && i < newEnd)
				bits = Load(change.bytes, size, i - newFirst);
			else
				bits = Read(fTracks[change.track], change.field, i);
			Store(merged, size, i - first, bits);
		}
		same->first = (uint16)first;
		same->bytes = std::move(merged);
	}
}

bool EditHistory::IsNoOp(const Step& step) const
{
	if (!step.sounds.empty())
		return false;
	for (const Change& change : step.changes) {
		const size_t size = ElementSize(change.field);
		const int32 count = (int32)(change.bytes.size() / size);
		for (int32 i = 0; i < count; i++) {
			if (Load(change.bytes, size, i)
				!= Read(fTracks[change.track], change.field, change.first + i))
				return false;
		}
	}
	return true;
}

void EditHistory::Swap(Change* change)
{
	Track& track = fTracks[change->track];
	const size_t size = ElementSize(change->field);
	const int32 count = (int32)(change->bytes.size() / size);
	for (int32 i = 0; i < count; i++) {
		const uint32 now = Read(track, change->field, change->first + i);
		Write(track, change->field, change->first + i, Load(change->bytes, size, i));
		Store(change->bytes, size, i, now);
	}
}

size_t EditHistory::CostOf(const Step& step)
{
	size_t bytes = sizeof(Step) + step.changes.capacity() * sizeof(Change)
		+ step.sounds.capacity() * sizeof(TrackEdit::Sound);
	for (const Change& change : step.changes)
		bytes += change.bytes.capacity();
	for (const TrackEdit::Sound& sound : step.sounds)
		bytes += sound.before.capacity() + sound.after.capacity();
	if (step.extra != nullptr)
		bytes += step.extra->Bytes();
	return bytes;
}

void EditHistory::Account(Step* step)
{
	step->bytes = CostOf(*step);
	fBytes += step->bytes;
}

void EditHistory::Trim()
{
	while (!fUndo.empty() && fUndo.size() > 1
		&& ((int32)(fUndo.size() + fRedo.size()) > fMaxSteps || fBytes > fMaxBytes)) {
		fBytes -= fUndo.front().bytes;
		fUndo.pop_front();
	}
}

bool EditHistory::Move(std::deque<Step>* from, std::deque<Step>* to, bool undo,
	HistoryResult* result)
{
	std::lock_guard<std::mutex> hold(fLock);
	if (from->empty() || fOpenEdits > 0)
		return false;
	fMerging = false;
	Step step = std::move(from->back());
	from->pop_back();
	HistoryResult changed;
	for (Change& change : step.changes) {
		Swap(&change);
		changed.tracks |= 1u << change.track;
	}
	if (step.extra != nullptr) {
		step.extra->Swap();
		if (step.extra->ChangesScenes()) {
			changed.tracks = kAllTracks;
			changed.kind = HistoryStep::kScenes;
		} else {
			changed.kind = HistoryStep::kChain;
		}
	}
	if (step.tempoBefore >= 0) {
		changed.kind = HistoryStep::kTempo;
		changed.period = undo ? step.tempoBefore : step.tempoAfter;
	}
	for (const TrackEdit::Sound& sound : step.sounds)
		changed.sounds.push_back({sound.track, undo ? sound.before : sound.after});
	to->push_back(std::move(step));
	if (result != nullptr)
		*result = std::move(changed);
	return true;
}

bool EditHistory::Undo(HistoryResult* result)
{
	return Move(&fUndo, &fRedo, true, result);
}

bool EditHistory::Redo(HistoryResult* result)
{
	return Move(&fRedo, &fUndo, false, result);
}

int32 EditHistory::UndoSteps()
{
	std::lock_guard<std::mutex> hold(fLock);
	return (int32)fUndo.size();
}

int32 EditHistory::RedoSteps()
{
	std::lock_guard<std::mutex> hold(fLock);
	return (int32)fRedo.size();
}

size_t EditHistory::Bytes()
{
	std::lock_guard<std::mutex> hold(fLock);
	return fBytes;
}
