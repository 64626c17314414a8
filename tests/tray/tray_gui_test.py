#!/usr/bin/env python3
"""The tray controller driven as a person would.

Runs vireon_ctrl under Xvfb with the tray host trayer, right-clicks its icon
with xdotool and chooses menu entries with the arrow keys and Return. A stand-in
for xdg-open on the PATH records what the controller asks the desktop to open;
the clipboard is read back with xclip, the pairing window's QR code with
zbarimg. The controller writes the menu states it sets, the icons it shows,
the messages and the QR codes it shows to the file named by
VIREON_CTRL_TEST_DUMP, which is how the menu's enabled states and check mark
are read.

Usage: tray_gui_test.py BIN_DIR [SCREENSHOT]
  BIN_DIR     the build's bin/ with vireon_ctrl, vireon, quarnel and
              libquarnellib.so
  SCREENSHOT  where to keep a screenshot of the open menu (optional)

As root the test runs in a process namespace of its own, so that the
controller, which looks for any running program named "vireon", sees only the
servers this test starts. Every process the test starts is ended by its id.
"""
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse

TIMEOUT = 60  # generous: the machine may be loaded

MENU_TEXTS = ["开启Vireon服务", "关闭Vireon服务", "-", "打开Vireon页面",
              "复制Vireon页面URL", "配对手机...", "配置...", "开机启动", "-", "退出"]
START, STOP, OPEN, COPY, PAIR, CONFIGURE, AUTOSTART, EXIT = 1, 2, 4, 5, 6, 7, 8, 10
TOOLTIP = "点击右键控制Vireon服务器"
MENU_TEXTS_EN = ["Start server", "Stop server", "-", "Open in browser", "Copy URL", "Pair a phone...",
                 "Configuration...", "Start at logon", "-", "Exit"]
PAIR_NOTE = "用手机扫描此二维码。此代码只能使用一次，10分钟内有效。"
TOOLTIP_EN = "Right-click to control the Vireon server"
MSG_NEED_QUARNEL = "请先安装Quarnel，再使用Vireon服务器"
MSG_ALREADY_RUNNING = "Vireon服务器已经运行"
MSG_SERVER_MISSING = "无法找到Vireon服务器主程序文件 vireon，请重新安装。"


def in_own_namespace():
    """Re-runs this script in fresh pid and mount namespaces when we may."""
    if os.environ.get("VIREON_TRAY_TEST_NS") or os.geteuid() != 0 or not shutil.which("unshare"):
        return
    probe = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return
    env = dict(os.environ, VIREON_TRAY_TEST_NS="1")
    os.execvpe("unshare", ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child",
                           sys.executable, os.path.abspath(__file__)] + sys.argv[1:], env)


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def wait_for(pred, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    return port_open_at("127.0.0.1", port)


def port_open_at(address, port):
    try:
        with socket.create_connection((address, port), timeout=5):
            return True
    except OSError:
        return False


def fetch(url):
    """Status, Location and Set-Cookie of one GET, without following a redirect."""
    parts = urllib.parse.urlsplit(url)
    conn = http.client.HTTPConnection(parts.hostname, parts.port, timeout=TIMEOUT)
    try:
        conn.request("GET", parts.path + ("?" + parts.query if parts.query else ""))
        r = conn.getresponse()
        return r.status, r.getheader("Location"), r.getheader("Set-Cookie") or ""
    finally:
        conn.close()


def check_one_time_link(url):
    """The server lets the first visit of a sign-in link in, and no second one."""
    device = re.compile(r"vireon_device(_\d+)?=\w")
    status, location, cookie = fetch(url)
    check(status == 303 and location == "/" and device.match(cookie),
          "first visit of %s: %r" % (url, (status, location, cookie)))
    status, location, cookie = fetch(url)
    check(status == 303 and "failed=code" in (location or "") and not device.match(cookie),
          "second visit of %s: %r" % (url, (status, location, cookie)))


def processes_of(exe):
    """Live processes whose executable is `exe` (ended ones are left out)."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % name) == exe:
                    found.append(int(name))
            except OSError:
                pass
    return found


class Session:
    """Xvfb, the tray host and everything started on them."""

    def __init__(self, bin_dir, screenshot):
        self.bin_dir = os.path.realpath(bin_dir)
        self.screenshot = screenshot
        self.ctrl = os.path.join(self.bin_dir, "vireon_ctrl")
        self.server = os.path.join(self.bin_dir, "vireon")
        self.quarnel = os.path.join(self.bin_dir, "quarnel")
        self.tmp = tempfile.mkdtemp(prefix="vireon-tray-gui-")
        self.procs = []  # everything we started, ended by id at the end
        self.env = dict(os.environ)
        for var in ("LC_ALL", "LANGUAGE", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "WAYLAND_DISPLAY",
                    "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"):
            self.env.pop(var, None)
        fake = os.path.join(self.tmp, "fakebin")
        os.mkdir(fake)
        self.opened = os.path.join(self.tmp, "opened.txt")
        with open(os.path.join(fake, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % self.opened)
        os.chmod(os.path.join(fake, "xdg-open"), 0o755)
        self.env.update({
            "PATH": fake + os.pathsep + self.env.get("PATH", "/usr/bin:/bin"),
            "QT_QPA_PLATFORM": "xcb",
            # Chinese texts, while dates keep the C format whether or not a
            # Chinese locale is installed.
            "LANG": "C.UTF-8",
            "LC_MESSAGES": "zh_CN.UTF-8",
            "LC_TIME": "C.UTF-8",
            "HOME": os.path.join(self.tmp, "home"),
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "XDG_DATA_HOME": os.path.join(self.tmp, "data"),
        })
        os.mkdir(self.env["HOME"])
        # Leaks inside the GUI libraries are theirs, not ours.
        supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        self.env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % supp
        self.hostname = socket.gethostname()

    # -- processes ---------------------------------------------------------
    def spawn(self, args, env=None, **kw):
        p = subprocess.Popen(args, env=env or self.env, stdin=kw.pop("stdin", subprocess.DEVNULL),
                             stdout=kw.pop("stdout", subprocess.DEVNULL),
                             stderr=kw.pop("stderr", subprocess.DEVNULL), **kw)
        self.procs.append(p)
        return p

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.kill()
                try:
                    p.wait(timeout=TIMEOUT)
                except subprocess.TimeoutExpired:
                    pass
        self.end_strays()
        if os.environ.get("VIREON_TRAY_TEST_KEEP"):
            print("kept:", self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def end_strays(self):
        """Servers the controllers started and Quarnel, which they launched."""
        for pid in processes_of(self.server) + processes_of(self.quarnel):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass

    def install_copy(self, base, *names):
        """A folder with copies of some of the programs, as another installation."""
        folder = os.path.join(base, "install")
        os.mkdir(folder)
        for name in names:
            shutil.copy2(os.path.join(self.bin_dir, name), folder)
        return folder

    def start_display(self):
        r, w = os.pipe()
        self.xlog = open(os.path.join(self.tmp, "x.log"), "wb")
        self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                   pass_fds=(w,), stdout=self.xlog, stderr=self.xlog)
        os.close(w)
        number = b""
        with os.fdopen(r, "rb") as pipe:
            number = pipe.readline().strip()
        check(number.isdigit(), "Xvfb did not report its display")
        self.env["DISPLAY"] = ":" + number.decode()
        self.spawn(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                    "--height", "24", "--SetDockType", "false", "--transparent", "false"],
                   stdout=self.xlog, stderr=self.xlog)
        wait_for(lambda: self.xdo("search", "--onlyvisible", "--class", "trayer", check=False), "trayer")

    def x(self, *args, check=True):
        r = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
        if check and r.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace").strip()

    def xdo(self, *args, check=True):
        return self.x("xdotool", *args, check=check)

    def stroke(self, window, key):
        """Presses and releases a key that makes `window` go away.

        xdotool sends keys through the server's input queue when the window
        has the focus and as events to the window otherwise. Once the press
        has closed the window, xdotool fails on the release, which would leave
        the key down in the server, repeating into every later window; the
        extra release puts it up (releasing a key that is up does nothing).
        """
        self.xdo("key", "--window", window, key, check=False)
        self.xdo("keyup", key, check=False)

    def windows_of(self, pid):
        """Visible windows of a process: {window id: (width, height)}."""
        out = self.xdo("search", "--onlyvisible", "--pid", str(pid), check=False)
        result = {}
        for w in out.split():
            geo = self.xdo("getwindowgeometry", w, check=False)
            m = re.search(r"Geometry: (\d+)x(\d+)", geo)
            if m:
                result[w] = (int(m.group(1)), int(m.group(2)))
        return result

    def fresh_config(self, name, port=None, extra=""):
        """A config folder of its own; with a port, Vireon/config.ini names it."""
        base = os.path.join(self.tmp, name)
        os.makedirs(os.path.join(base, "config"))
        os.makedirs(os.path.join(base, "run"), mode=0o700)
        if port is not None:
            os.makedirs(os.path.join(base, "config", "Vireon"))
            with open(os.path.join(base, "config", "Vireon", "config.ini"), "w") as f:
                f.write("[server]\nport=%d\n%s" % (port, extra))
        return base


class Controller:
    """One running vireon_ctrl and what it reports."""

    def __init__(self, session, base, exe=None, extra_env=None, tag="ctrl", english=False):
        self.s = session
        self.menu_texts = MENU_TEXTS_EN if english else MENU_TEXTS
        self.tooltip = TOOLTIP_EN if english else TOOLTIP
        self.base = base
        self.dump = os.path.join(base, tag + ".dump")
        env = dict(session.env)
        env.update({"XDG_CONFIG_HOME": os.path.join(base, "config"),
                    "XDG_RUNTIME_DIR": os.path.join(base, "run"),
                    "VIREON_CTRL_TEST_DUMP": self.dump})
        env.update(extra_env or {})
        self.log = open(os.path.join(base, tag + ".log"), "wb")
        self.p = session.spawn([exe or session.ctrl], env=env, stdout=self.log, stderr=self.log)
        self.menus_seen = 0
        self.icon_window = None

    @property
    def config_ini(self):
        return os.path.join(self.base, "config", "Vireon", "config.ini")

    def lines(self, kind):
        try:
            with open(self.dump, encoding="utf-8") as f:
                return [l.rstrip("\n").split("\t")[1:] for l in f if l.startswith(kind + "\t")]
        except FileNotFoundError:
            return []

    def icon(self):
        icons = self.lines("icon")
        return icons[-1][0] if icons else None

    def wait_icon(self, state):
        wait_for(lambda: self.icon() == state, "the %s icon" % state)
        check(self.lines("icon")[-1][1] == self.tooltip, "tooltip")

    def wait_message(self, text):
        """The message box shows `text`; closing it with Return ends the program."""
        wait_for(lambda: self.lines("message"), "a message box")
        check(self.lines("message")[-1] == [text], "message %r" % self.lines("message"))
        box = wait_for(lambda: [w for w, (wd, ht) in self.s.windows_of(self.p.pid).items() if wd > 60 and ht > 40],
                       "the message box window")[0]
        # The title is blank: nothing but a blank, which the library keeps as such.
        check(self.s.xdo("getwindowname", box).strip() == "", "message box title")
        self.s.stroke(box, "Return")
        check(self.p.wait(timeout=TIMEOUT) == 0, "exit code after the message")

    def find_icon_window(self):
        def small():
            return [w for w, (wd, ht) in self.s.windows_of(self.p.pid).items() if wd <= 64 and ht <= 64]
        self.icon_window = wait_for(small, "the tray icon window")[0]
        return self.icon_window

    def icon_colour(self):
        """'green' or 'red': the mean colour of the icon as it is drawn in the tray."""
        out = self.s.x("import", "-window", self.icon_window, "-resize", "1x1!", "-format",
                       "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:")
        r, g, _ = (int(v) for v in out.split())
        return "green" if g > r else "red"

    def popup(self):
        """Right-clicks the icon; returns the menu window and the states set."""
        before = len(self.lines("menu"))
        # Two clicks close together in time and place make a double-click, so
        # each click lands on another corner of the icon.
        self.corner = not getattr(self, "corner", False)
        at = "4" if self.corner else "17"
        # The menu opens on the press; the button goes up only once it is
        # open, so that the release cannot reach an entry as it appears.
        self.s.xdo("mousemove", "--window", self.icon_window, at, at, "mousedown", "3")
        try:
            wait_for(lambda: len(self.lines("menu")) > before, "the menu states")
            menu = wait_for(lambda: [w for w, (wd, ht) in self.s.windows_of(self.p.pid).items() if ht > 100],
                            "the menu window")[0]
        finally:
            self.s.xdo("mouseup", "3")
        states = []
        for entry in self.lines("menu")[-1]:
            text, enabled, checked = entry.rsplit("|", 2)
            states.append((text, enabled == "1", checked == "1"))
        check([t for t, _, _ in states] == self.menu_texts, "menu texts %r" % states)
        return menu, states

    def choose(self, position):
        """Opens the menu and picks the entry at `position` (1-10) with the keyboard."""
        menu, states = self.popup()
        check(states[position - 1][1], "entry %d is enabled" % position)
        # Down from no selection reaches the first enabled entry; separators and
        # disabled entries are passed over.
        steps = sum(1 for i, (t, en, _) in enumerate(states[:position]) if en and t != "-")
        self.s.xdo("key", "--window", menu, *(["Down"] * steps))
        self.s.stroke(menu, "Return")
        wait_for(lambda: menu not in self.s.windows_of(self.p.pid), "the menu to close")
        return states

    def dismiss(self, menu):
        self.s.stroke(menu, "Escape")
        wait_for(lambda: menu not in self.s.windows_of(self.p.pid), "the menu to close")

    def double_click(self):
        self.s.xdo("mousemove", "--window", self.icon_window, "11", "11", "click", "--repeat", "2",
                   "--delay", "50", "1")


def expect_states(states, running, autostart=False, starting=False):
    """Starting: a server is held that has not answered yet."""
    held = running or starting
    enabled = [not held, held, True, running, running, running, True, True, True, True]
    check([e for _, e, _ in states] == enabled, "enabled states %r (running=%s)" % (states, running))
    check(states[AUTOSTART - 1][2] == autostart, "check mark %r" % (states,))


def opened_lines(s):
    try:
        with open(s.opened) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


# ---------------------------------------------------------------------------
# Cases


def case_menu_and_commands(s):
    port = free_port()
    base = s.fresh_config("main", port)
    check(not processes_of(s.quarnel), "Quarnel is not running before")
    c = Controller(s, base)
    c.wait_icon("start")
    # Shown as running only once it answered, never before.
    check([i[0] for i in c.lines("icon")] == ["stop", "start"], "icons %r" % c.lines("icon"))
    check(port_open(port), "the server answers")
    # Quarnel was not running, so the controller launched it.
    wait_for(lambda: processes_of(s.quarnel), "Quarnel to be launched")
    servers = wait_for(lambda: processes_of(s.server), "the server process")
    check(len(servers) == 1, "one server")
    wait_for(lambda: port_open(port), "the server to listen")
    c.find_icon_window()
    wait_for(lambda: c.icon_colour() == "green", "the start icon drawn")

    menu, states = c.popup()
    expect_states(states, running=True)
    if s.screenshot:
        s.x("import", "-window", "root", s.screenshot)
    c.dismiss(menu)

    # Stop ends the server at once.
    c.choose(STOP)
    c.wait_icon("stop")
    wait_for(lambda: not processes_of(s.server), "the server to end")
    check(not port_open(port), "the port is closed")
    wait_for(lambda: c.icon_colour() == "red", "the stop icon drawn")
    menu, states = c.popup()
    expect_states(states, running=False)
    c.dismiss(menu)

    # Double-click while stopped opens nothing; Configure afterwards shows
    # that the desktop was asked for the file only.
    c.double_click()
    c.choose(CONFIGURE)
    cfg_url = "file://" + c.config_ini
    wait_for(lambda: opened_lines(s), "Configure to open something")
    check(opened_lines(s) == [cfg_url], "opened %r" % opened_lines(s))

    c.choose(START)
    c.wait_icon("start")
    wait_for(lambda: len(processes_of(s.server)) == 1, "the server to start again")
    wait_for(lambda: port_open(port), "the server to listen again")

    url = "http://%s:%d" % (s.hostname, port)
    c.choose(COPY)
    wait_for(lambda: s.x("xclip", "-o", "-selection", "clipboard", check=False) == url, "the URL on the clipboard")

    # Open and a double click each hand the browser a one-time sign-in link
    # of its own; the clipboard keeps the plain URL.
    c.choose(OPEN)
    wait_for(lambda: len(opened_lines(s)) == 2, "Open web page")
    sign_in = re.compile(r"http://localhost:%d/welcome\?code=[A-Za-z0-9._-]+$" % port)
    check(sign_in.match(opened_lines(s)[1]), "opened %r" % opened_lines(s))
    c.double_click()
    wait_for(lambda: len(opened_lines(s)) == 3, "double-click to open the page")
    check(sign_in.match(opened_lines(s)[2]), "opened %r" % opened_lines(s))
    check(opened_lines(s)[2] != opened_lines(s)[1], "every link has a code of its own")
    # The server takes the controller's code: the key is the one they share.
    check_one_time_link(opened_lines(s)[1])

    # Start at boot, twice: back where it was.
    entry = os.path.join(base, "config", "autostart", "vireon_ctrl.desktop")
    check(not os.path.exists(entry), "no autostart entry at first")
    c.choose(AUTOSTART)
    wait_for(lambda: os.path.exists(entry), "the autostart entry")
    with open(entry) as f:
        check('\nExec="%s" -autostart\n' % s.ctrl in f.read(), "the entry's command")
    menu, states = c.popup()
    expect_states(states, running=True, autostart=True)
    c.dismiss(menu)
    c.choose(AUTOSTART)
    wait_for(lambda: not os.path.exists(entry), "the autostart entry to go")
    menu, states = c.popup()
    expect_states(states, running=True, autostart=False)
    c.dismiss(menu)

    # A second controller of the same user is refused and leaves the first alone.
    server_pid = processes_of(s.server)
    second = Controller(s, base, tag="second")
    second.wait_message(MSG_ALREADY_RUNNING)
    check(processes_of(s.server) == server_pid, "the server is untouched")
    check(c.p.poll() is None, "the first controller still runs")

    # Exit stops the server and writes lastrun.
    c.choose(EXIT)
    check(c.p.wait(timeout=TIMEOUT) == 0, "exit code")
    check(not processes_of(s.server), "the server ended with the controller")
    with open(c.config_ini) as f:
        text = f.read()
    check(re.search(r"\[settings\]\nlastrun=\d\d/\d\d/\d\d \d\d:\d\d:\d\d\n", text), "lastrun in %r" % text)
    check(text.startswith("[server]\nport=%d\n" % port), "the rest of the file is kept")


def case_pair_phone(s):
    """Pair a phone shows a window whose QR code a reader decodes to the link."""
    port = free_port()
    # Whatever network this machine is on, the phone's visit (from the same
    # machine, through its network address) is let through.
    base = s.fresh_config("pair", port, "allow=0.0.0.0/0\n")
    c = Controller(s, base)
    c.wait_icon("start")
    c.find_icon_window()
    before = set(s.windows_of(c.p.pid))
    c.choose(PAIR)
    wait_for(lambda: c.lines("qr") or c.lines("message"), "the QR window or a message")
    if c.lines("message"):
        # A machine without a network address a phone could reach.
        check(c.lines("message")[-1] == ["本机没有手机可以访问的Vireon服务器网络地址。"],
              "message %r" % c.lines("message"))
        print("no network address: the QR window is not shown on this machine", flush=True)
        return
    url, note = c.lines("qr")[-1]
    check(note == PAIR_NOTE, "note %r" % note)
    check(re.match(r"http://(\d+)\.\d+\.\d+\.\d+:%d/welcome\?code=[A-Za-z0-9._-]+$" % port, url)
          and not url.startswith("http://127."), "pairing URL %r" % url)
    window = wait_for(lambda: [w for w, (wd, ht) in s.windows_of(c.p.pid).items()
                               if w not in before and wd > 150 and ht > 150], "the QR window")[0]
    check(s.xdo("getwindowname", window) == "配对手机", "the window's title")
    shot = os.path.join(s.tmp, "qr-window.png")
    wait_for(lambda: s.x("import", "-window", window, shot, check=False) == "" and
             s.x("zbarimg", "--quiet", "--raw", shot, check=False) == url,
             "zbarimg to read the link from the window")
    if s.screenshot:
        root, ext = os.path.splitext(s.screenshot)
        shutil.copy(shot, root + "-pair" + ext)
    # What a phone does with it: the server lets it in, once.
    check_one_time_link(url)
    c.choose(EXIT)
    check(c.p.wait(timeout=TIMEOUT) == 0, "exit code")


def case_running_server_is_found(s):
    port = free_port()
    base = s.fresh_config("found", port)
    env = dict(s.env, XDG_CONFIG_HOME=os.path.join(base, "config"))
    own = s.spawn([s.server], env=env, stdin=subprocess.PIPE)
    wait_for(lambda: port_open(port), "our own server")
    c = Controller(s, base)
    c.wait_icon("start")
    c.find_icon_window()
    check(processes_of(s.server) == [own.pid], "no second server")

    # The port is read as text when the URL is built, unaltered.
    url = "http://%s:" % s.hostname
    with open(c.config_ini, "w") as f:
        f.write("[server]\nport=0x1F90\n")
    c.choose(COPY)
    wait_for(lambda: s.x("xclip", "-o", "-selection", "clipboard", check=False) == url + "0x1F90", "port text")

    # Without the key the port is the server's default.
    os.remove(c.config_ini)
    c.choose(COPY)
    wait_for(lambda: s.x("xclip", "-o", "-selection", "clipboard", check=False) == url + "20800", "default port")

    # Configure without the folder makes the folder and a template, then opens it.
    shutil.rmtree(os.path.join(base, "config", "Vireon"))
    opened_before = len(opened_lines(s))
    c.choose(CONFIGURE)
    wait_for(lambda: len(opened_lines(s)) > opened_before, "Configure to open something")
    check(opened_lines(s)[opened_before:] == ["file://" + c.config_ini], "opened %r" % opened_lines(s))
    with open(c.config_ini) as f:
        template = f.read()
    check("[server]\n" in template and ";port=20800\n" in template, "the template %r" % template)

    # Stop ends the server found; Copy and Open wait for the next start.
    c.choose(STOP)
    check(own.wait(timeout=TIMEOUT) == -signal.SIGKILL, "our server was ended")
    c.wait_icon("stop")
    menu, states = c.popup()
    expect_states(states, running=False)
    c.dismiss(menu)

    # Without the folder of the configuration file, lastrun is not written.
    shutil.rmtree(os.path.join(base, "config", "Vireon"))
    c.choose(EXIT)
    check(c.p.wait(timeout=TIMEOUT) == 0, "exit code")
    check(not os.path.exists(os.path.join(base, "config", "Vireon")), "nothing created")


def case_port_held(s):
    """A server that cannot listen is never shown running, and says why."""
    holder = socket.socket()
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("0.0.0.0", 0))
    holder.listen(1)
    port = holder.getsockname()[1]
    try:
        base = s.fresh_config("held", port)
        c = Controller(s, base)
        wait_for(lambda: c.lines("notice"), "the server's error")
        check(c.lines("notice")[-1] == ["Cannot listen on port %d: address already in use" % port],
              "notice %r" % c.lines("notice"))
        check([i[0] for i in c.lines("icon")] == ["stop", "stop"], "icons %r" % c.lines("icon"))
        check(not processes_of(s.server), "the server ended")
        c.find_icon_window()
        menu, states = c.popup()
        expect_states(states, running=False)
        c.dismiss(menu)
    finally:
        holder.close()

    # A server that listens where its URL does not lead is held but not running.
    with open(c.config_ini, "a") as f:
        f.write("address=127.0.0.3\n")
    c.choose(START)
    wait_for(lambda: processes_of(s.server), "the server process")
    wait_for(lambda: port_open_at("127.0.0.3", port), "the server to listen")
    menu, states = c.popup()
    expect_states(states, running=False, starting=True)
    c.dismiss(menu)
    check(c.icon() == "stop", "the stop icon while it does not answer")

    # Once its URL answers it is running.
    with open(c.config_ini, "w") as f:
        f.write("[server]\nport=%d\n" % port)
    c.choose(STOP)
    wait_for(lambda: not processes_of(s.server), "the server to end")
    c.choose(START)
    c.wait_icon("start")
    check(port_open(port), "the server answers")

    # A server that ends by itself returns the menu to stopped.
    for pid in processes_of(s.server):
        os.kill(pid, signal.SIGKILL)
    c.wait_icon("stop")
    menu, states = c.popup()
    expect_states(states, running=False)
    c.dismiss(menu)
    check(len(c.lines("notice")) == 2, "a second notice %r" % c.lines("notice"))
    c.choose(EXIT)
    check(c.p.wait(timeout=TIMEOUT) == 0, "exit code")


def case_languages(s):
    """The texts follow the system's language; the menu keeps its places."""
    port = free_port()
    base = s.fresh_config("languages", port)
    for locale, english in (("en_US.UTF-8", True), ("zh_CN.UTF-8", False)):
        if not english:
            # This time the controller takes over a server of our own.
            s.spawn([s.server], env=dict(s.env, XDG_CONFIG_HOME=os.path.join(base, "config")), stdin=subprocess.PIPE)
            wait_for(lambda: port_open(port), "our own server")
        c = Controller(s, base, extra_env={"LC_ALL": locale, "LANG": locale}, tag=locale, english=english)
        c.wait_icon("start")
        c.find_icon_window()
        menu, states = c.popup()
        expect_states(states, running=True)
        if english and s.screenshot:
            root, ext = os.path.splitext(s.screenshot)
            s.x("import", "-window", "root", root + "-en" + ext)
        c.dismiss(menu)
        if not english:
            # A server taken over that ends by itself has no output the
            # controller could read: it is reported in general words.
            for pid in processes_of(s.server):
                os.kill(pid, signal.SIGKILL)
            c.wait_icon("stop")
            wait_for(lambda: c.lines("notice"), "the notice")
            check(c.lines("notice") == [["Vireon服务器已停止"]], "notice %r" % c.lines("notice"))
        c.choose(EXIT)
        check(c.p.wait(timeout=TIMEOUT) == 0, "exit code")
        wait_for(lambda: not processes_of(s.server), "the server to end")


def case_server_missing(s):
    base = s.fresh_config("alone", free_port())
    folder = s.install_copy(base, "vireon_ctrl", "libquarnellib.so")
    os.symlink(s.quarnel, os.path.join(folder, "quarnel"))
    c = Controller(s, base, exe=os.path.join(folder, "vireon_ctrl"))
    c.wait_message(MSG_SERVER_MISSING)
    check(not processes_of(s.server), "no server")


def case_quarnel_missing(s):
    # An installation without Quarnel, and no record of one elsewhere.
    base = s.fresh_config("noquarnel", free_port())
    folder = s.install_copy(base, "vireon_ctrl", "libquarnellib.so", "vireon")
    c = Controller(s, base, exe=os.path.join(folder, "vireon_ctrl"))
    c.wait_message(MSG_NEED_QUARNEL)
    check(not processes_of(os.path.join(folder, "vireon")) and not processes_of(s.server), "no server")
    check(c.lines("icon") == [], "no tray icon")
    # It took no lock: a controller that finds Quarnel starts as usual.
    os.symlink(s.quarnel, os.path.join(folder, "quarnel"))
    again = Controller(s, base, exe=os.path.join(folder, "vireon_ctrl"), tag="again")
    again.wait_icon("start")
    wait_for(lambda: processes_of(os.path.join(folder, "vireon")), "the server of that installation")
    again.find_icon_window()
    again.choose(EXIT)
    check(again.p.wait(timeout=TIMEOUT) == 0, "exit code")
    check(not processes_of(os.path.join(folder, "vireon")), "its server ended")


def main():
    in_own_namespace()
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    s = Session(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
    cases = [case_menu_and_commands, case_pair_phone, case_running_server_is_found, case_port_held, case_languages,
             case_server_missing, case_quarnel_missing]
    only = os.environ.get("VIREON_TRAY_TEST_ONLY")
    if only:
        cases = [c for c in cases if c.__name__ == only]
    passed = failed = 0
    try:
        s.start_display()
        for case in cases:
            try:
                case(s)
                passed += 1
                print("PASS", case.__name__, flush=True)
            except Exception:
                failed += 1
                print("FAIL", case.__name__, flush=True)
                traceback.print_exc()
                keep = os.path.join(tempfile.gettempdir(), "vireon-tray-failure-%s.png" % case.__name__)
                s.x("import", "-window", "root", keep, check=False)
                print("screen at failure:", keep, flush=True)
                print(s.x("xwininfo", "-root", "-tree", check=False), flush=True)
                print("still running:", [p.args for p in s.procs if p.poll() is None], flush=True)
                if os.environ.get("VIREON_TRAY_TEST_PAUSE"):
                    print("paused; DISPLAY", s.env["DISPLAY"], flush=True)
                    time.sleep(float(os.environ["VIREON_TRAY_TEST_PAUSE"]))
            finally:
                # The next case starts from a clean slate.
                for p in s.procs[2:]:
                    if p.poll() is None:
                        p.kill()
                        p.wait(timeout=TIMEOUT)
                del s.procs[2:]
                s.end_strays()
    finally:
        s.close()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
