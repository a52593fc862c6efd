"""The real window under its own Xvfb, driven through WebKitWebDriver (standard library only)."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def wait_for(fn, seconds, message, step=0.05):
    """Polls fn until it returns a truthy value; fails with message (and the last value) at the end."""
    deadline = time.time() + seconds
    value = None
    while True:
        value = fn()
        if value:
            return value
        if time.time() > deadline:
            raise Failure(f"{message} (last: {value!r})")
        time.sleep(step)


def free_port():
    """A port no one listens on now, chosen by the system (tests run side by side)."""
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class Session:
    """One isolated user (home, XDG folders), one display, and window runs in it."""

    def __init__(self, exe, width=1920, height=1080):
        self.exe = exe
        self.work = tempfile.mkdtemp(prefix="quenlar-page.")
        self.procs = []
        self.driver = None
        self.sid = None
        home = os.path.join(self.work, "home")
        run = os.path.join(self.work, "run")
        os.makedirs(home)
        os.makedirs(run, mode=0o700)
        self.trace = os.path.join(self.work, "trace")
        self.env = dict(os.environ)
        for k in ("WEBKIT_INSPECTOR_SERVER", "QUENLAR_AUTOMATION"):
            self.env.pop(k, None)
        self.env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
                        XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=run, QUENLAR_HOST_TRACE=self.trace,
                        NO_AT_BRIDGE="1", TZ=self.env.get("TZ", "UTC"))
        self.start_display(width, height)

    # ---- processes ----
    def spawn(self, args, log, env=None, **kw):
        out = open(os.path.join(self.work, log), "wb")
        p = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, env=env or self.env, **kw)
        self.procs.append(p)
        return p

    def start_display(self, width, height):
        if not shutil.which("Xvfb"):
            raise Skip("Xvfb is not installed")
        r, w = os.pipe()
        p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                             pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        os.close(w)
        data = b""
        deadline = time.time() + 10
        while not data.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            data += chunk
        os.close(r)
        if not data.strip():
            raise Skip("Xvfb did not start")
        self.env["DISPLAY"] = ":" + data.decode().strip()
        if shutil.which("openbox"):
            wm = self.spawn(["openbox"], "openbox.log")
            # Windows mapped before the window manager manages the screen keep no decorations.
            wait_for(lambda: wm.poll() is not None or "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                     60, "openbox did not take the screen")
            if wm.poll() is not None:
                with open(os.path.join(self.work, "openbox.log"), errors="replace") as f:
                    raise Failure(f"openbox ended ({wm.returncode}): {f.read()[-500:]}")

    def close(self):
        if self.sid:
            try:
                self.wd("DELETE", f"/session/{self.sid}")
            except Exception:
                pass
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    pass
        shutil.rmtree(self.work, ignore_errors=True)

    # ---- WebDriver ----
    def wd(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.driver + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read().decode() or "{}")
        except urllib.error.HTTPError as e:
            text = e.read().decode(errors="replace")
            raise Failure(f"WebDriver {method} {path}: {e.code} {text[:300]}")

    def open_window(self, args=("--gui",)):
        """Starts the window through a new WebDriver session and waits for its reveal."""
        if not shutil.which("WebKitWebDriver"):
            raise Failure("WebKitWebDriver is not installed")
        if self.driver is None:
            port = free_port()
            env = dict(self.env, QUENLAR_AUTOMATION="1")
            driver = self.spawn(["WebKitWebDriver", f"--port={port}"], "driver.log", env=env)
            self.driver = f"http://127.0.0.1:{port}"
            wait_for(lambda: self._status(), 30, "WebKitWebDriver did not answer")
            # Another test's driver on the same port would start the window on its display.
            check(driver.poll() is None, f"WebKitWebDriver ended: port {port} was taken")
        open(self.trace, "w").close()
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": self.exe, "args": list(args)}}}}
        answer = self.wd("POST", "/session", caps, timeout=60)
        self.sid = answer.get("value", {}).get("sessionId")
        check(self.sid, f"no WebDriver session: {answer}")
        self.wait_trace("revealed", 60)
        self.wait_js("return document.readyState === 'complete' && !!window.toolHost", 30)

    def _status(self):
        try:
            with urllib.request.urlopen(self.driver + "/status", timeout=1):
                return True
        except Exception:
            return False

    def end_window(self):
        """Closes the window with its own close button and waits for the run to end."""
        self.wait_js("return ![...document.querySelectorAll('.toolui-mask, .ui-mask')].some(function (m) {"
                     " return getComputedStyle(m).display !== 'none'; })", 30, "a dialog stays open")
        try:
            self.click('.wb[data-act="close"]')
        except Failure:
            pass  # the window may be gone before the driver answers the click
        self.wait_trace("loop-ended", 30)
        try:
            self.wd("DELETE", f"/session/{self.sid}")
        except Failure:
            pass
        self.sid = None

    def js(self, script, *args):
        return self.wd("POST", f"/session/{self.sid}/execute/sync", {"script": script, "args": list(args)})["value"]

    def js_async(self, script, *args, timeout=30):
        """script calls done(value) (the last argument) when it has finished."""
        body = "var done = arguments[arguments.length - 1];\n" + script
        return self.wd("POST", f"/session/{self.sid}/execute/async", {"script": body, "args": list(args)},
                       timeout=timeout)["value"]

    def wait_js(self, script, seconds, message=None, *args):
        return wait_for(lambda: self.js(script, *args), seconds, message or f"never true: {script}")

    def element(self, css):
        v = self.wd("POST", f"/session/{self.sid}/element", {"using": "css selector", "value": css})["value"]
        return next(iter(v.values()))

    def click(self, css):
        self.wd("POST", f"/session/{self.sid}/element/{self.element(css)}/click", {})

    def type(self, css, text):
        self.wd("POST", f"/session/{self.sid}/element/{self.element(css)}/value", {"text": text})

    def keys(self, *keys):
        actions = []
        for k in keys:
            actions += [{"type": "keyDown", "value": k}, {"type": "keyUp", "value": k}]
        self.wd("POST", f"/session/{self.sid}/actions", {"actions": [{"type": "key", "id": "kb", "actions": actions}]})
        self.wd("DELETE", f"/session/{self.sid}/actions")

    def press_at(self, x, y):
        """A real left press and release at viewport coordinates."""
        self.wd("POST", f"/session/{self.sid}/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "x": int(x), "y": int(y), "origin": "viewport"},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self.wd("DELETE", f"/session/{self.sid}/actions")

    # ---- host trace ----
    def trace_text(self):
        try:
            with open(self.trace, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait_trace(self, text, seconds):
        wait_for(lambda: text in self.trace_text(), seconds, f"the host trace never showed {text!r}")

    # ---- X ----
    def x(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=20).stdout

    def window_geometry(self, title="Sorbelle"):
        wid = self.x("xdotool", "search", "--onlyvisible", "--name", title).split()
        check(wid, f"no visible window titled {title!r}")
        values = dict(line.split("=", 1) for line in self.x("xdotool", "getwindowgeometry", "--shell", wid[0]).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)


def main(cases):
    if len(sys.argv) != 3 or sys.argv[1] not in cases:
        print(f"usage: {sys.argv[0]} {'|'.join(cases)} QUENLAR_EXE")
        return 2
    name, exe = sys.argv[1], sys.argv[2]
    session = None
    try:
        session = Session(exe)
        cases[name](session)
    except Skip as e:
        print(f"SKIP ({name}): {e}")
        return SKIP
    except Exception as e:  # noqa: BLE001 - a broken expectation is a failure like any other
        print(f"FAIL ({name}): {type(e).__name__}: {e}")
        if session:
            trace = session.trace_text()
            print("--- host trace (end)\n" + "\n".join(l[:300] for l in trace.splitlines()[-40:]))
        return 1
    finally:
        if session:
            session.close()
    print(f"PASS ({name})")
    return 0
