#!/usr/bin/env python3
"""The window with a large JSON document: from the click on 格式化 to the result drawn, through the
whole page path (page, host message, runner, page service, reply, large-text view), under Xvfb and
WebKitWebDriver, beside `jq .` on the same document as the peer.
Usage: bench/page_json.py [path/to/quenlar] [megabytes ...]   (default: build/quenlar 1 10)"""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "page"))
from page_driver import Session, wait_for  # noqa: E402

MAKE_DOC = """var items = [], n = 0;
  while (n < arguments[0] * 1048576) {
    var o = { id: items.length, name: 'item-' + items.length, tags: ['a', 'b'], v: Math.PI };
    items.push(o); n += JSON.stringify(o).length + 1;
  }
  window.__doc = JSON.stringify(items); return window.__doc.length;"""

# The longest gap between two animation frames from the click to the drawn result is the longest
# time the page could not repaint (WebKitGTK has no long-task observer).
FORMAT = """var input = document.getElementById('jsonIn'), out = document.getElementById('jsonOut');
  input.value = window.__doc; out.value = '';
  var t0 = performance.now(), last = t0, longest = 0, ended = false;
  (function frame() {
    var now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (!ended) requestAnimationFrame(frame);
  })();
  document.getElementById('jsonFormat').click();
  (function poll() {
    if (!out.value) return setTimeout(poll, 2);
    requestAnimationFrame(function () { requestAnimationFrame(function () {
      ended = true;
      longest = Math.max(longest, performance.now() - last);
      done([Math.round(performance.now() - t0), out.value.length, Math.round(longest)]); }); });
  })();"""
RUNS = 5


def main():
    exe = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "quenlar")
    sizes = [float(a) for a in sys.argv[2:]] or [1, 10]
    s = Session(os.path.abspath(exe))
    try:
        s.env.pop("QUENLAR_HOST_TRACE", None)  # the trace would copy every result into a file
        port = 20000 + random.randrange(20000)
        s.spawn(["WebKitWebDriver", f"--port={port}"], "driver.log", env=dict(s.env, QUENLAR_AUTOMATION="1"))
        s.driver = f"http://127.0.0.1:{port}"
        wait_for(s._status, 10, "WebKitWebDriver did not answer")
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": s.exe, "args": ["--gui"]}}}}
        s.sid = s.wd("POST", "/session", caps, timeout=60)["value"]["sessionId"]
        s.wd("POST", f"/session/{s.sid}/timeouts", {"script": 300000})
        s.wait_js("return document.readyState === 'complete' && !!window.toolHost", 20)
        s.click('.tab[data-tab="json"]')
        load = os.getloadavg()[0]
        print(f"page JSON format, click to drawn result, median of {RUNS} interleaved with jq . on the same file"
              f" (load average {load:.1f})")
        for mb in sizes:
            chars = s.js(MAKE_DOC, mb)
            doc = None
            if shutil.which("jq"):
                with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
                    f.write(s.js("return window.__doc"))
                doc = f.name
            runs, times = [], []
            for _ in range(RUNS):
                runs.append(s.js_async(FORMAT, timeout=300))
                if doc:
                    t0 = time.perf_counter()
                    with open(doc) as f:
                        subprocess.run(["jq", "."], stdin=f, stdout=subprocess.DEVNULL, check=True)
                    times.append((time.perf_counter() - t0) * 1000)
            if doc:
                os.unlink(doc)
            ms = statistics.median(r[0] for r in runs)
            line = (f"  {mb:g} MB ({chars} chars in, {runs[0][1]} out): {ms:.0f} ms  (runs {[r[0] for r in runs]});"
                    f" longest frame gap {statistics.median(r[2] for r in runs):.0f} ms (runs {[r[2] for r in runs]})")
            if times:
                peer = statistics.median(times)
                line += f"; jq . alone {peer:.0f} ms, ratio {ms / peer:.2f}"
            print(line)
    finally:
        s.close()


if __name__ == "__main__":
    main()
