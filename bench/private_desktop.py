"""A private headless desktop for the benchmarks, started the way tests/harness starts it:
session bus, Xvfb, openbox and the accessibility bus, each a direct child of this process,
polled for readiness, stopped in reverse order. Programs started on it get a fresh home and
XDG folders, so nothing of the user's own session is touched.

Needs Xlib for Python (Debian python3-xlib)."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from Xlib import X, display as xdisplay
from Xlib.protocol import event

POLL = 0.02


def wait_until(ready, timeout=10.0, what="the desktop"):
    deadline = time.monotonic() + timeout
    while True:
        value = ready()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise SystemExit(f"timed out waiting for {what}")
        time.sleep(POLL)


def first_line(path):
    try:
        with open(path) as file:
            return file.readline().strip()
    except OSError:
        return ""


def stop(process):
    """TERM, then KILL after two seconds; always reaped."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=2)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class PrivateDesktop:
    def __init__(self, width=1280, height=800, accessibility=True):
        self.size = (width, height)
        self.accessibility = accessibility
        self.services = []
        self.programs = []
        self.directory = tempfile.mkdtemp(prefix="velto-bench-")
        os.chmod(self.directory, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS")}
        home = os.path.join(self.directory, "home")
        self.env.update(XDG_RUNTIME_DIR=self.directory, GDK_BACKEND="x11", NO_AT_BRIDGE="0", HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_STATE_HOME=os.path.join(home, ".state"),
                        XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
        for folder in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[folder])
        self.x = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _service(self, command):
        self.services.append(subprocess.Popen(["sh", "-c", "exec " + command], env=self.env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

    def _start(self):
        address_file = os.path.join(self.directory, "dbus.addr")
        self._service(f"dbus-daemon --session --nofork --nopidfile --address=unix:path={self.directory}/session_bus "
                      f"--print-address=3 3>{address_file}")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = wait_until(lambda: first_line(address_file), what="the session bus")

        display_file = os.path.join(self.directory, "display")
        width, height = self.size
        self._service(f"Xvfb -displayfd 4 -screen 0 {width}x{height}x24 -nolisten tcp -noreset 4>{display_file}")
        self.env["DISPLAY"] = ":" + wait_until(lambda: first_line(display_file), what="Xvfb")
        self.x = xdisplay.Display(self.env["DISPLAY"])
        self.root = self.x.screen().root

        self._service("openbox --sm-disable")
        check = self.atom("_NET_SUPPORTING_WM_CHECK")
        wait_until(lambda: self.root.get_full_property(check, X.AnyPropertyType), what="openbox")

        if self.accessibility:
            self._service("/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1")
            probe = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                     "org.a11y.Bus.GetAddress"]
            wait_until(lambda: subprocess.run(probe, env=self.env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL).returncode == 0,
                       what="the accessibility bus")

    def __exit__(self, *exception):
        for process in reversed(self.programs):
            stop(process)
        if self.x is not None:
            self.x.close()  # before the server goes
        for process in reversed(self.services):
            stop(process)
        shutil.rmtree(self.directory, ignore_errors=True)

    def atom(self, name):
        return self.x.intern_atom(name)

    def start(self, argv, extra_env=None, **options):
        """A program on this desktop, stopped with the desktop."""
        env = dict(self.env)
        env.update(extra_env or {})
        process = subprocess.Popen(argv, env=env, **options)
        self.programs.append(process)
        return process

    def cardinals(self, window, name):
        prop = window.get_full_property(self.atom(name), X.AnyPropertyType)
        return list(prop.value) if prop else []

    def client_windows(self):
        return self.cardinals(self.root, "_NET_CLIENT_LIST")

    def mapped_window_of(self, pid):
        """The id of a managed, viewable top-level window of the process, or None."""
        for wid in self.client_windows():
            window = self.x.create_resource_object("window", wid)
            try:
                if self.cardinals(window, "_NET_WM_PID") == [pid] and \
                        window.get_attributes().map_state == X.IsViewable:
                    return wid
            except Exception:  # the window went away meanwhile
                continue
        return None

    def wait_for_window(self, process, timeout=15.0):
        """Waits until the process maps a window; None when it exits first or the time runs out."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            wid = self.mapped_window_of(process.pid)
            if wid:
                return wid
            if process.poll() is not None:
                return None
            time.sleep(POLL)
        return None

    def active_window(self):
        values = self.cardinals(self.root, "_NET_ACTIVE_WINDOW")
        return values[0] if values else None

    def activate(self, window, current=None):
        """Asks the window manager to activate the window, the way pagers and `wmctrl -i -a`
        ask (source indication 2), naming the active window `current` as the requester."""
        message = event.ClientMessage(window=window, client_type=self.atom("_NET_ACTIVE_WINDOW"),
                                      data=(32, [2, X.CurrentTime, current or 0, 0, 0]))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        self.x.flush()
