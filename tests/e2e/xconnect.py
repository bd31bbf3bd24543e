"""python-xlib reaches the test's own X server by its abstract socket, as libxcb does.

python-xlib connects to /tmp/.X11-unix/XN when that file exists and only otherwise to the
abstract socket; libxcb (SDL, xdotool, openbox) tries the abstract socket first. With several
X servers starting at once the two can be different servers: a server trying display N after
another took it replaces that file with its own. The test servers listen on the abstract socket
alone (-nolisten unix), and importing this module makes python-xlib use only that."""
import socket

from Xlib import error
from Xlib.support import unix_connect

_plain_get_socket = unix_connect.get_socket


def _abstract_socket(dname, protocol, host, dno):
    if host and host != "unix":
        return _plain_get_socket(dname, protocol, host, dno)
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect("\0/tmp/.X11-unix/X%d" % dno)
    except OSError as e:
        s.close()
        raise error.DisplayConnectionError(dname, str(e))
    s.set_inheritable(False)
    return s


unix_connect.get_socket = _abstract_socket
