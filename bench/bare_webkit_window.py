#!/usr/bin/env python3
"""The peer of bench/window_startup.sh: a bare WebKitGTK 4.1 window showing one line of text, with
the window's own rendering settings (CPU painting, no hardware acceleration, the lightest cache
model). It reports its first frame the way the window does, as "<µs> page S__firstFrame" in the
file named by QUENLAR_HOST_TRACE. The Python interpreter adds a little to both figures."""
import os
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

PROBE = """(function(){function p(){webkit.messageHandlers.frame.postMessage(1);}
function w(){requestAnimationFrame(function(){requestAnimationFrame(function(){setTimeout(p,0);});});}
if(document.readyState==='complete')w();else window.addEventListener('load',w);})();"""


def first_frame(*_):
    with open(os.environ["QUENLAR_HOST_TRACE"], "a") as trace:
        trace.write(f"{time.time_ns() // 1000} page S__firstFrame\n")


os.environ.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
os.environ.setdefault("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1")
WebKit2.WebContext.get_default().set_cache_model(WebKit2.CacheModel.DOCUMENT_VIEWER)
content = WebKit2.UserContentManager()
content.connect("script-message-received::frame", first_frame)
content.register_script_message_handler("frame")
content.add_script(WebKit2.UserScript.new(PROBE, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                          WebKit2.UserScriptInjectionTime.START, None, None))
view = WebKit2.WebView(user_content_manager=content)
view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
window = Gtk.Window()
window.set_default_size(880, 660)
window.add(view)
view.load_html("<!doctype html><p>hello</p>", "about:blank")
window.show_all()
Gtk.main()
