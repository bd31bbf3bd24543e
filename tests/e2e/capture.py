"""The sound the program played, as SDL's disk driver wrote it, and the hits heard in it.

The program opens its device as 32-bit float stereo at 44100 Hz, and the disk driver writes the
device's buffers as they are: interleaved little-endian float32 pairs. The steady-sink preload
paces the driver by absolute deadlines, so the file's frames are a clock and hits are timed by
them; CaptureClock watches the file grow to map file frames to wall-clock moments (when a key
was pressed), which the file's buffers place only to within a buffer or so.
"""
import array
import os
import sys
import threading
import time

RATE = 44100
CHANNELS = 2


class CaptureClock:
    """Samples (wall time, frames written) while the program runs."""

    def __init__(self, path, interval=0.005):
        self.path = path
        self.samples = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(interval,), daemon=True)
        self._thread.start()

    def _run(self, interval):
        while not self._stop.is_set():
            try:
                size = os.path.getsize(self.path)
                self.samples.append((time.time(), size // (4 * CHANNELS)))
            except OSError:
                pass
            self._stop.wait(interval)

    def stop(self):
        self._stop.set()
        self._thread.join(2)

    def frames_at(self, wall):
        """Frames the file held at a wall-clock time (the nearest sample at or before it)."""
        best = 0
        for t, frames in self.samples:
            if t <= wall:
                best = frames
        return best

    def fit(self, start=None, end=None):
        """Least-squares line frames = a + b * wall over the samples in [start, end] where the
        file grew; returns (a, b), b in frames per wall second."""
        pts = [(t, f) for t, f in self.samples if f > 0
               and (start is None or t >= start) and (end is None or t <= end)]
        if len(pts) < 10:
            return None
        n = len(pts)
        mt = sum(t for t, _ in pts) / n
        mf = sum(f for _, f in pts) / n
        stt = sum((t - mt) ** 2 for t, _ in pts)
        if stt == 0:
            return None
        b = sum((t - mt) * (f - mf) for t, f in pts) / stt
        return (mf - b * mt, b)


class Onset:
    def __init__(self, frame, left, right):
        self.frame = frame
        self.left = left    # peak level of the hit on each channel
        self.right = right

    @property
    def seconds(self):
        return self.frame / RATE

    def __repr__(self):
        return "Onset(%.1f ms, L %.3f, R %.3f)" % (self.seconds * 1000, self.left, self.right)


def ms_between(a, b):
    """Milliseconds from onset a to onset b by the capture's own frames: a clock, since the steady
    sink paces the disk driver by absolute deadlines."""
    return (b.frame - a.frame) * 1000.0 / RATE


class Capture:
    def __init__(self, left, right, clock=None):
        self.left = left
        self.right = right
        self.clock = clock

    @classmethod
    def read(cls, path, clock=None):
        data = array.array("f")
        if os.path.exists(path):
            with open(path, "rb") as f:
                raw = f.read()
            raw = raw[:len(raw) - len(raw) % 8]
            data.frombytes(raw)
            if sys.byteorder != "little":
                data.byteswap()
        # Not float samples in -1..1 (NaN, huge values): the device was opened in another
        # format than the 32-bit float stereo this reader assumes.
        odd = sum(1 for v in data[::97] if not (-1.5 < v < 1.5))
        if odd:
            raise ValueError("%s does not hold float32 stereo samples (%d odd values)" % (path, odd))
        return cls(data[0::2], data[1::2], clock)

    @property
    def frames(self):
        return len(self.left)

    def peak(self, start=0, end=None):
        end = self.frames if end is None else min(end, self.frames)
        m = 0.0
        for ch in (self.left, self.right):
            seg = ch[start:end]
            if len(seg):
                m = max(m, max(seg), -min(seg))
        return m

    def onsets(self, threshold=0.02, quiet_ms=3.0, block=32, window_ms=30.0):
        """Hits: places where the level rises above threshold after at least quiet_ms below half
        of it. Each onset is placed at its first sample above the threshold."""
        n = self.frames
        blocks = n // block
        env = [0.0] * blocks
        for ch in (self.left, self.right):
            for b in range(blocks):
                seg = ch[b * block:(b + 1) * block]
                v = max(max(seg), -min(seg))
                if v > env[b]:
                    env[b] = v
        quiet_blocks = max(1, int(quiet_ms * RATE / 1000 / block))
        window = int(window_ms * RATE / 1000)
        out = []
        quiet_run = quiet_blocks  # the capture starts in silence
        armed = True  # set by a quiet stretch, spent by the onset that follows it
        for b in range(blocks):
            if quiet_run >= quiet_blocks:
                armed = True
            if env[b] > threshold and armed:
                armed = False
                start = b * block
                first = start
                for i in range(start, start + block):
                    if abs(self.left[i]) > threshold or abs(self.right[i]) > threshold:
                        first = i
                        break
                seg_l = self.left[first:first + window]
                seg_r = self.right[first:first + window]
                out.append(Onset(first, max(max(seg_l), -min(seg_l)), max(max(seg_r), -min(seg_r))))
            quiet_run = quiet_run + 1 if env[b] < threshold / 2 else 0
        return out

    def wall_scale(self):
        """File seconds per wall second while the program ran (1.0 when unknown)."""
        fit = self.clock.fit() if self.clock else None
        return fit[1] / RATE if fit else 1.0

    def wall_ms(self, frames):
        """A span of file frames in wall-clock milliseconds."""
        return frames / RATE * 1000.0 / self.wall_scale()

    def wall_at(self, frame, span_s=0.5):
        """The wall-clock time at which the file reached a frame, from a straight line fitted to
        the file's growth within span_s seconds around it (the disk driver's pace drifts)."""
        if not self.clock:
            return None
        pts = [(t, f) for t, f in self.clock.samples if abs(f - frame) <= span_s * RATE and f > 0]
        if len(pts) < 10:
            fit = self.clock.fit()
            return (frame - fit[0]) / fit[1] if fit else None
        n = len(pts)
        mt = sum(t for t, _ in pts) / n
        mf = sum(f for _, f in pts) / n
        sff = sum((f - mf) ** 2 for _, f in pts)
        b = sum((t - mt) * (f - mf) for t, f in pts) / sff  # wall seconds per frame
        return mt + b * (frame - mf)

    def frame_at_wall(self, wall):
        fit = self.clock.fit() if self.clock else None
        if not fit:
            return None
        return int(fit[0] + fit[1] * wall)
