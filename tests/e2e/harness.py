"""End-to-end harness: a private X desktop (Xvfb + openbox), the real klapo binary with its sound
captured by SDL's disk driver, and input driven from outside with xdotool.

Everything a case learns comes from what a person could see or hear: window geometry and pixels
from the X server, the captured audio file, and the program's standard output.
"""
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time

from Xlib import X, display as xdisplay

import xconnect  # noqa: F401  (python-xlib on the abstract socket, as the program's libxcb)

import capture
import pixels


MAIN_TITLE = "KlapoKlapoKlapo"
OPTIONS_TITLE = "Klapo"


class Failure(AssertionError):
    pass


class Skip(Exception):
    """A case that the program cannot run yet; the reason is printed and CTest marks it skipped."""


def check(condition, message):
    if not condition:
        raise Failure(message)


class Later:
    """Checks whose failure should not stop the case: the rest still runs and shows what else
    works; `done()` then fails with every miss."""

    def __init__(self):
        self.misses = []

    def check(self, condition, message):
        if not condition:
            print("  MISS: %s" % message)
            self.misses.append(message)

    def done(self):
        if self.misses:
            raise Failure("; ".join(self.misses))


def wait_until(predicate, timeout, interval=0.05):
    deadline = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() >= deadline:
            return value
        time.sleep(interval)


def start_xvfb(size, log_path, timeout=10):
    """Xvfb on a display number it picks itself among the free ones (-displayfd: it writes the
    number once it listens), so that nothing else on the machine is in the way. Returns
    (process, number)."""
    read_end, write_end = os.pipe()
    log = open(log_path, "w")
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % size,
         "-nolisten", "tcp", "-nolisten", "unix", "-noreset"], stdout=log, stderr=log, pass_fds=(write_end,),
        start_new_session=True)
    os.close(write_end)
    text = b""
    deadline = time.time() + timeout
    try:
        while not text.endswith(b"\n") and time.time() < deadline:
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.time()))
            if not ready:
                break
            chunk = os.read(read_end, 32)
            if not chunk:
                break  # the server ended before it listened
            text += chunk
    finally:
        os.close(read_end)
    if not text.strip().isdigit():
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        raise Failure("Xvfb did not start (see %s)" % log_path)
    return proc, int(text.strip())


class Desktop:
    """Xvfb on a free display with openbox running, so windows are managed and activated as on a
    desktop. Use as a context manager."""

    def __init__(self, workdir, width=1280, height=1024):
        self.workdir = workdir
        self.size = (width, height)
        self.xvfb = None
        self.wm = None
        self.number = None
        self.x = None
        self.runs = []  # programs started on this desktop, ended with it

    def __enter__(self):
        self.xvfb, self.number = start_xvfb(self.size, os.path.join(self.workdir, "xvfb.log"))
        self.name = ":%d" % self.number
        self.x = wait_until(self._connect, 10)
        check(self.x, "cannot connect to Xvfb on %s" % self.name)
        self.root = self.x.screen().root
        env = dict(os.environ, DISPLAY=self.name, HOME=self.workdir)
        wmlog = open(os.path.join(self.workdir, "openbox.log"), "w")
        self.wm = subprocess.Popen(["openbox"], env=env, stdout=wmlog, stderr=wmlog,
                                   start_new_session=True)
        check(wait_until(self._wm_running, 10), "openbox did not start")
        return self

    def _connect(self):
        try:
            return xdisplay.Display(self.name)
        except Exception:
            return None

    def _wm_running(self):
        prop = self.root.get_full_property(self.x.intern_atom("_NET_SUPPORTING_WM_CHECK"),
                                           X.AnyPropertyType)
        return prop is not None

    def __exit__(self, *exc):
        for run in self.runs:
            run.kill()
        if self.x is not None:
            try:
                self.x.close()
            except Exception:
                pass
        for proc in (self.wm, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        return False

    # --- windows -------------------------------------------------------------------------------

    def client_windows(self):
        """Managed top-level windows as (window, title)."""
        prop = self.root.get_full_property(self.x.intern_atom("_NET_CLIENT_LIST"), X.AnyPropertyType)
        out = []
        for wid in (prop.value if prop else []):
            w = self.x.create_resource_object("window", wid)
            try:
                out.append((w, self.title(w)))
            except Exception:
                pass
        return out

    def title(self, w):
        name = w.get_full_property(self.x.intern_atom("_NET_WM_NAME"), X.AnyPropertyType)
        if name is not None and name.value:
            v = name.value
            return v.decode("utf-8", "replace") if isinstance(v, bytes) else str(v)
        v = w.get_wm_name()
        return v.decode("latin-1") if isinstance(v, bytes) else (v or "")

    def find_window(self, title, timeout=10, visible=True):
        def look():
            for w, t in self.client_windows():
                if t == title and (not visible or self.is_viewable(w)):
                    return w
            return None
        return wait_until(look, timeout)

    def find_settled_window(self, title, timeout=10, settle=0.5):
        """A shown window with this title that stays the same X window for `settle` seconds
        (the display back end may replace a window while it sets it up)."""
        deadline = time.time() + timeout
        seen, since = None, None
        while time.time() < deadline:
            w = self.find_window(title, 0)
            wid = w.id if w is not None else None
            if wid != seen:
                seen, since = wid, time.time()
            elif wid is not None and time.time() - since >= settle:
                return w
            time.sleep(0.05)
        return None

    def is_viewable(self, w):
        try:
            return w.get_attributes().map_state == X.IsViewable
        except Exception:
            return False

    def geometry(self, w):
        """(x, y, width, height) of the window's content area in screen coordinates."""
        g = w.get_geometry()
        origin = self.root.translate_coords(w, 0, 0)
        return (origin.x, origin.y, g.width, g.height)

    def activate(self, w):
        # xdotool reads the window's desktop first and gives up when the window manager has not
        # put it there yet (it may list a window it is still taking on).
        desktop = self.x.intern_atom("_NET_WM_DESKTOP")
        check(wait_until(lambda: self.has_property(w, desktop), 5),
              "window 0x%x got no desktop from the window manager" % w.id)
        self.xdotool("windowactivate", "--sync", str(w.id))
        check(wait_until(lambda: self.active_window() == w.id, 5),
              "window 0x%x did not become the active one" % w.id)

    def has_property(self, w, atom):
        try:
            return w.get_full_property(atom, X.AnyPropertyType) is not None
        except Exception:
            return False

    def active_window(self):
        prop = self.root.get_full_property(self.x.intern_atom("_NET_ACTIVE_WINDOW"),
                                           X.AnyPropertyType)
        return prop.value[0] if prop is not None and len(prop.value) else None

    def close(self, w):
        """Click the close button in the window's title bar (openbox's default layout puts it at
        the right end), as a user does; without frame extents, ask the window manager to close
        the window, which is what the button does."""
        ext = w.get_full_property(self.x.intern_atom("_NET_FRAME_EXTENTS"), X.AnyPropertyType)
        if ext is not None and len(ext.value) == 4 and ext.value[2] >= 10:
            left, right, top, bottom = ext.value
            x, y, width, height = self.geometry(w)
            self.xdotool("mousemove", "--sync", str(x + width + right - 10), str(y - (top + 1) // 2))
            time.sleep(0.05)
            self.xdotool("click", "1")
            return
        self.request_close(w)

    def request_close(self, w):
        """_NET_CLOSE_WINDOW: the window manager sends WM_DELETE_WINDOW to the client."""
        from Xlib.protocol import event as xevent
        atom = self.x.intern_atom("_NET_CLOSE_WINDOW")
        ev = xevent.ClientMessage(window=w, client_type=atom,
                                  data=(32, [int(time.time() * 1000) & 0xFFFFFFFF, 2, 0, 0, 0]))
        self.root.send_event(ev, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.x.flush()

    def screenshot(self, w=None):
        """The window's content (or the whole screen) as a pixels.Image."""
        if w is None:
            x, y, width, height = 0, 0, self.size[0], self.size[1]
        else:
            x, y, width, height = self.geometry(w)
        img = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        return pixels.Image.from_bgrx(width, height, img.data)

    # --- input ---------------------------------------------------------------------------------

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.name)
        done = subprocess.run(["xdotool"] + list(args), env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        check(done.returncode == 0, "xdotool %s failed (%d): %s" % (
            " ".join(args), done.returncode, done.stderr.decode("utf-8", "replace").strip()))

    def move(self, w, x, y):
        self.xdotool("mousemove", "--window", str(w.id), str(int(x)), str(int(y)))

    def click(self, w, x, y, modifiers=()):
        self.move(w, x, y)
        time.sleep(0.05)
        for m in modifiers:
            self.xdotool("keydown", m)
        self.xdotool("click", "1")
        for m in reversed(modifiers):
            self.xdotool("keyup", m)
        time.sleep(0.1)

    def drag(self, w, points, step_delay=0.01):
        """Press at the first point, move through the others, release at the last."""
        self.move(w, *points[0])
        time.sleep(0.05)
        self.xdotool("mousedown", "1")
        time.sleep(0.05)
        for p in points[1:]:
            self.move(w, *p)
            time.sleep(step_delay)
        time.sleep(0.05)
        self.xdotool("mouseup", "1")
        time.sleep(0.1)

    def key(self, *keys):
        for k in keys:
            self.xdotool("key", k)
            time.sleep(0.05)


# The preload that paces SDL's disk driver by absolute deadlines (see tests/support/SteadySink.cpp):
# with it a capture's frame index is a clock, so hits are timed by their frames.
STEADY_SINK = None


def use_steady_sink(path):
    global STEADY_SINK
    if not os.path.exists(path):
        raise Failure("no steady sink at %s (build the klapo_steady_sink target)" % path)
    STEADY_SINK = path


class Klapo:
    """One run of the real program on a desktop, with a fresh settings folder (unless given),
    its sound captured to a file and its standard output collected."""

    def __init__(self, desktop, binary, workdir, args=(), config_home=None, audio_driver="disk",
                 extra_env=None, tag="run"):
        self.desktop = desktop
        self.workdir = workdir
        self.config_home = config_home or os.path.join(workdir, "config")
        os.makedirs(self.config_home, exist_ok=True) if config_home is None else None
        self.audio_path = os.path.join(workdir, "%s-audio.raw" % tag)
        if os.path.exists(self.audio_path):
            os.unlink(self.audio_path)
        env = dict(os.environ)
        for k in ("KLAPO_DISPLAY", "KLAPO_AUDIO", "SDL_VIDEODRIVER", "XDG_STATE_HOME"):
            env.pop(k, None)
        # SDL by name: a JACK server running on this machine would otherwise take the sound.
        env.update(DISPLAY=desktop.name, XDG_CONFIG_HOME=self.config_home, HOME=workdir,
                   KLAPO_AUDIO="sdl", SDL_AUDIODRIVER=audio_driver,
                   SDL_DISKAUDIOFILE=self.audio_path)
        if audio_driver == "disk" and STEADY_SINK:
            env.update(LD_PRELOAD=STEADY_SINK, KLAPO_STEADY_SINK="512/%d" % capture.RATE)
        env.update(extra_env or {})
        self.stdout_lines = []
        self.stderr_path = os.path.join(workdir, "%s-stderr.txt" % tag)
        self.started = time.time()
        # Standard output goes to a terminal, as when a person starts the program from a shell
        # (so lines arrive as they are printed, not when a pipe buffer fills).
        master, slave = pty.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.proc = subprocess.Popen([binary] + list(args), env=env, stdout=slave,
                                     stderr=open(self.stderr_path, "w"), stdin=subprocess.DEVNULL,
                                     cwd=workdir, start_new_session=True)
        os.close(slave)
        self._master = master
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        desktop.runs.append(self)
        self.clock = capture.CaptureClock(self.audio_path)

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self._master, 4096)
            except OSError:
                break
            if not chunk:
                break
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                self.stdout_lines.append((time.time(), line.decode("utf-8", "replace") + "\n"))
        if pending:
            self.stdout_lines.append((time.time(), pending.decode("utf-8", "replace")))
        os.close(self._master)

    @property
    def stdout(self):
        return "".join(line for _, line in self.stdout_lines)

    def wait_windows(self, timeout=15, main_title=MAIN_TITLE):
        """Both windows shown, and the same X windows for half a second (the display back end
        may replace a window while it sets it up)."""
        deadline = time.time() + timeout
        seen, since = None, None
        while time.time() < deadline:
            found = (self.desktop.find_window(main_title, 0), self.desktop.find_window(OPTIONS_TITLE, 0))
            ids = tuple(w.id if w is not None else None for w in found)
            if None not in ids:
                if ids != seen:
                    seen, since = ids, time.time()
                elif time.time() - since >= 0.5:
                    self.main, self.options = found
                    return found
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.kill()
        raise Failure("the windows \"%s\" and \"%s\" did not appear (exit %s); output:\n%s"
                      % (main_title, OPTIONS_TITLE, self.proc.poll(), self.stdout))

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        self.clock.stop()

    def quit(self, timeout=10):
        """Close the main window as a user does and wait for the program to end."""
        self.desktop.close(self.main)
        rc = self.wait_exit(timeout)
        self.clock.stop()
        self._reader.join(2)
        return rc

    def stderr_tail(self, lines=6):
        try:
            with open(self.stderr_path, errors="replace") as f:
                tail = [l.rstrip() for l in f if l.strip() and "CRITICAL" not in l]
        except OSError:
            return ""
        return " | ".join(tail[-lines:])

    def quit_cleanly(self, label="the program"):
        """Close the main window; the program must end with status 0."""
        rc = self.quit()
        check(rc == 0, "%s did not end cleanly after its window was closed (exit %s; stderr: %s)"
              % (label, rc, self.stderr_tail()))

    def audio(self):
        self.clock.stop()
        return capture.Capture.read(self.audio_path, self.clock)


def workdir_for(case, root):
    path = os.path.join(root, case)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def temp_root():
    return tempfile.mkdtemp(prefix="klapo-e2e-")
