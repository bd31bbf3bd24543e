#!/usr/bin/python3
"""Drop files onto an X window the way a file manager does, through the XDND protocol.

    xdnd_drop.py [--display :N] --window ID --x X --y Y FILE...

X and Y are relative to the window. The pointer is moved to that point first (so the target sees
the pointer where the drop happens, as after a real drag), then the drag source sends XdndEnter,
XdndPosition, waits for XdndStatus, sends XdndDrop, serves the text/uri-list selection that the
target asks for, and waits for XdndFinished. Exit status 0 when the target accepted and finished,
2 when it refused the drag, 3 on a time-out.
"""
import argparse
import os
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display as xdisplay
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

import xconnect  # noqa: F401  (python-xlib on the abstract socket, as the program's libxcb)

XDND_VERSION = 5


class DropError(Exception):
    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


def file_uri_list(paths):
    """text/uri-list body: one file:// URI per line, CRLF-terminated, percent-encoded."""
    lines = []
    for p in paths:
        absolute = os.path.abspath(p)
        lines.append("file://" + urllib.parse.quote(absolute, safe="/") + "\r\n")
    return "".join(lines).encode("utf-8")


class DragSource:
    def __init__(self, display_name=None):
        self.d = xdisplay.Display(display_name)
        self.root = self.d.screen().root
        self.atom = lambda name: self.d.intern_atom(name)
        self.window = self.root.create_window(
            -10, -10, 1, 1, 0, X.CopyFromParent, X.InputOutput,
            event_mask=X.PropertyChangeMask)
        self.window.set_wm_name("klapo-e2e-drag-source")
        self.d.flush()

    def server_time(self):
        """A real server timestamp: touch a property on our window and read the event's time."""
        self.window.change_property(self.atom("_KLAPO_E2E_TIME"), Xatom.STRING, 8, b"t")
        self.d.flush()
        deadline = time.time() + 2.0
        while time.time() < deadline:
            while self.d.pending_events():
                ev = self.d.next_event()
                if ev.type == X.PropertyNotify:
                    return ev.time
            time.sleep(0.005)
        return X.CurrentTime

    def find_aware(self, root_x, root_y):
        """The deepest window under (root_x, root_y) that announces XdndAware, walking down from
        the root as a drag source does (window managers put the client inside a frame)."""
        aware = self.atom("XdndAware")
        found = None
        win = self.root
        while True:
            prop = win.get_full_property(aware, X.AnyPropertyType)
            if prop is not None:
                found = win
            reply = win.translate_coords(self.root, root_x, root_y)
            child = reply.child
            if not child or child == X.NONE:
                return found
            win = child

    def client_message(self, target, type_name, data):
        ev = xevent.ClientMessage(window=target, client_type=self.atom(type_name),
                                  data=(32, (list(data) + [0] * 5)[:5]))
        target.send_event(ev, event_mask=0, propagate=False)
        self.d.flush()

    def wait_for(self, predicate, timeout, on_other=None):
        deadline = time.time() + timeout
        while time.time() < deadline:
            while self.d.pending_events():
                ev = self.d.next_event()
                if predicate(ev):
                    return ev
                if on_other:
                    on_other(ev)
            time.sleep(0.002)
        return None

    def drop(self, target_window_id, x, y, paths, timeout=5.0):
        target_top = self.d.create_resource_object("window", target_window_id)
        origin = self.root.translate_coords(target_top, 0, 0)
        root_x, root_y = origin.x + x, origin.y + y

        # Put the pointer where the drop happens, as it would be after dragging there.
        xtest.fake_input(self.d, X.MotionNotify, x=root_x, y=root_y)
        self.d.sync()
        time.sleep(0.1)

        target = self.find_aware(root_x, root_y)
        if target is None:
            raise DropError("no XdndAware window at %d,%d" % (root_x, root_y), 2)
        prop = target.get_full_property(self.atom("XdndAware"), X.AnyPropertyType)
        version = min(XDND_VERSION, int(prop.value[0]) if prop.value else XDND_VERSION)

        uri_list = self.atom("text/uri-list")
        payload = file_uri_list(paths)
        selection = self.atom("XdndSelection")
        timestamp = self.server_time()
        self.window.set_selection_owner(selection, timestamp)
        self.d.flush()

        src = self.window.id
        self.client_message(target, "XdndEnter", [src, version << 24, uri_list, 0, 0])
        self.client_message(target, "XdndPosition",
                            [src, 0, (root_x << 16) | (root_y & 0xFFFF), timestamp,
                             self.atom("XdndActionCopy")])

        def is_msg(name):
            want = self.atom(name)
            return lambda ev: ev.type == X.ClientMessage and ev.client_type == want

        status = self.wait_for(is_msg("XdndStatus"), timeout)
        if status is None:
            self.client_message(target, "XdndLeave", [src, 0, 0, 0, 0])
            raise DropError("no XdndStatus from the target", 3)
        if not (status.data[1][1] & 1):
            self.client_message(target, "XdndLeave", [src, 0, 0, 0, 0])
            raise DropError("the target refused the drag", 2)

        self.client_message(target, "XdndDrop", [src, 0, timestamp, 0, 0])

        served = []

        def serve(ev):
            if ev.type != X.SelectionRequest:
                return
            prop_atom = ev.property if ev.property != X.NONE else ev.target
            requestor = ev.requestor
            if ev.target == self.atom("TARGETS"):
                requestor.change_property(prop_atom, Xatom.ATOM, 32,
                                          [self.atom("TARGETS"), uri_list])
            elif ev.target in (uri_list, self.atom("text/plain"), self.atom("UTF8_STRING")):
                requestor.change_property(prop_atom, ev.target, 8, payload)
                served.append(ev.target)
            else:
                prop_atom = X.NONE
            notify = xevent.SelectionNotify(time=ev.time, requestor=requestor,
                                            selection=ev.selection, target=ev.target,
                                            property=prop_atom)
            requestor.send_event(notify, event_mask=0, propagate=False)
            self.d.flush()

        finished = self.wait_for(is_msg("XdndFinished"), timeout, on_other=serve)
        if finished is None:
            raise DropError("no XdndFinished from the target (selection served: %s)"
                            % bool(served), 3)
        return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--display", default=os.environ.get("DISPLAY"))
    ap.add_argument("--window", required=True, type=lambda s: int(s, 0))
    ap.add_argument("--x", required=True, type=int)
    ap.add_argument("--y", required=True, type=int)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    try:
        DragSource(args.display).drop(args.window, args.x, args.y, args.files)
    except DropError as e:
        print("xdnd_drop: %s" % e, file=sys.stderr)
        return e.status
    return 0


if __name__ == "__main__":
    sys.exit(main())
