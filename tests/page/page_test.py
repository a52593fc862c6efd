#!/usr/bin/env python3
"""The tool page in the real engine: the window program driven through WebKitWebDriver.
Usage: page_test.py CASE QUENLAR_EXE [DRAG_SOURCE]. Exit 0 pass, 1 fail, 77 skip."""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_driver import Failure, check, main, wait_for  # noqa: E402

# Records every run request the page sends (the argument line and when) and every message the
# bridge posts, while still passing them to the host unless window.__hold is set.
SPY = r"""
if (!window.__spy) {
  window.__spy = { runs: [], posts: [], inputs: [] };
  var run = toolHost.run;
  toolHost.run = function (args, opts) {
    window.__spy.runs.push({ t: performance.now(), args: String(args), opts: JSON.stringify(opts) });
    return run.apply(this, arguments);
  };
  var wv = chrome.webview, post = wv.postMessage;
  wv.postMessage = function (m) {
    window.__spy.posts.push({ t: performance.now(), m: m });
    if (!window.__hold) return post.apply(this, arguments);
  };
}
window.__spy.runs = []; window.__spy.posts = []; window.__spy.inputs = [];
return true;
"""


def spy(s):
    s.js(SPY)


def runs(s, prefix=""):
    return [r["args"] for r in s.js("return window.__spy.runs") if r["args"].startswith("--ui " + prefix)]


def posts(s):
    return [p["m"] for p in s.js("return window.__spy.posts")]


def set_fields(s, values):
    """Sets inputs, text areas, selects (value) and check boxes (bool) without events."""
    s.js("""var v = arguments[0];
      for (var id in v) { var e = document.getElementById(id);
        if (typeof v[id] === 'boolean') e.checked = v[id]; else e.value = v[id]; }
      return true;""", values)


def show_tab(s, tab):
    s.click(f'.tab[data-tab="{tab}"]')
    check(s.js(f"return document.getElementById('page-{tab}').classList.contains('on')"), f"tab {tab} not shown")


def state(s, ids):
    return s.js("""return arguments[0].map(function (id) { var e = document.getElementById(id);
      return e.value !== undefined && e.tagName !== 'DIV' ? e.value : e.textContent; });""", ids)


def classes(s, id_):
    return s.js("return document.getElementById(arguments[0]).className", id_)


def open_settings(s):
    """Opens the settings and waits until they have faded in, moved the focus to their close button
    and shown the host's window switches: a press before then could land on a moving box or be
    overwritten by the switches' late reply."""
    s.js("""if (!window.__prefsSpy) { var get = toolHost.getWinPrefs; window.__prefsSpy = { pending: 0 };
        toolHost.getWinPrefs = function () { window.__prefsSpy.pending++;
          return get.apply(this, arguments).then(function (r) { window.__prefsSpy.pending--; return r; }); }; }
      return 1""")
    s.click(".toolui-settings-toggle")
    s.wait_js("""var m = document.getElementById('tooluiSettingsMask');
      return m.classList.contains('show') && document.activeElement === m.querySelector('.toolui-close')
        && window.__prefsSpy.pending === 0 && document.getAnimations().every(function (a) {
          var e = a.effect && a.effect.target;
          return !(e && m.contains(e)) || a.playState === 'finished' || a.playState === 'idle'; })""",
              30, "the settings did not settle")


# ---- every tab: main path and failure path -------------------------------------------------
# tab, fields set first, button, expected texts (id -> value), expected class of one element.
TAB_ROWS = [
    ("b64", {"b64In": "Hello, 世界", "b64Out": "", "b64Enc": "utf8"}, "b64Encode",
     {"b64Out": "SGVsbG8sIOS4lueVjA==", "b64Hint": "编码完成"}, ("b64Hint", "hint ok")),
    ("b64", {"b64In": "中文", "b64Enc": "gbk"}, "b64Encode", {"b64Out": "1tDOxA=="}, None),
    ("b64", {"b64In": "?>", "b64Enc": "utf8", "b64Safe": True, "b64NoPad": True}, "b64Encode",
     {"b64Out": "Pz4"}, None),
    ("b64", {"b64In": "5L2g5aW9", "b64Safe": False, "b64NoPad": False}, "b64Decode",
     {"b64Out": "你好", "b64Hint": "解码完成"}, ("b64Hint", "hint ok")),
    # failures: decoding clears the output, encoding keeps it
    ("b64", {"b64In": "@@@", "b64Out": "stale"}, "b64Decode", {"b64Out": ""}, ("b64Hint", "hint err")),
    ("b64", {"b64In": "", "b64Out": "stale"}, "b64Encode",
     {"b64Out": "stale", "b64Hint": "请输入要编码的文本"}, ("b64Hint", "hint err")),
    ("b64", {"b64In": "", "b64Out": ""}, "b64Save", {"b64Hint": "输入框为空，无法解码到文件"}, ("b64Hint", "hint err")),
    ("b64", {"b64In": "a", "b64Out": "YQ=="}, "b64Swap", {"b64In": "YQ==", "b64Out": ""}, None),
    ("b64", {"b64In": "keep", "b64Out": ""}, "b64Swap", {"b64In": "keep", "b64Out": ""}, None),
    ("b64", {"b64In": "x", "b64Out": "y"}, "b64Clear", {"b64In": "", "b64Out": "", "b64Hint": ""}, ("b64Hint", "hint")),
    ("url", {"urlIn": "a b&c=中", "urlOut": ""}, "urlEncode",
     {"urlOut": "a%20b%26c%3D%E4%B8%AD", "urlHint": "编码完成"}, ("urlHint", "hint ok")),
    ("url", {"urlIn": "a b&c", "urlForm": True}, "urlEncode", {"urlOut": "a+b%26c"}, None),
    ("url", {"urlIn": "a b&c", "urlForm": False, "urlKeep": True}, "urlEncode", {"urlOut": "a%20b&c"}, None),
    ("url", {"urlIn": "%D6%D0", "urlKeep": False, "urlEnc": "gbk"}, "urlDecode", {"urlOut": "中", "urlHint": "解码完成"}, None),
    ("url", {"urlIn": "%zz", "urlOut": "stale", "urlEnc": "utf8"}, "urlDecode", {"urlOut": ""}, ("urlHint", "hint err")),
    ("url", {"urlIn": "a", "urlOut": "b"}, "urlSwap", {"urlIn": "b", "urlOut": "", "urlHint": ""}, None),
    ("ts", {"tsIn": "0", "tsUnit": "auto", "tsFmt": "%Y-%m-%d %H:%M:%S"}, "tsConvert",
     {"tsBox": "值：0 (秒)  [自动识别]\nUTC：1970-01-01 00:00:00\n本地：1970-01-01 00:00:00\n"
               "时区偏移：+00:00\nISO 8601：1970-01-01T00:00:00Z", "tsHint": ""}, ("tsBox", "result ok")),
    ("ts", {"tsIn": "1700000000123", "tsUnit": "ms"}, "tsConvert",
     {"tsBox": "值：1700000000123 (毫秒)\nUTC：2023-11-14 22:13:20\n本地：2023-11-14 22:13:20\n"
               "时区偏移：+00:00\nISO 8601：2023-11-14T22:13:20.123Z"}, None),
    ("ts", {"tsIn": "", "tsUnit": "auto"}, "tsConvert",
     {"tsBox": "请输入 Unix 时间戳或日期文本", "tsHint": "请输入 Unix 时间戳或日期文本"}, ("tsBox", "result err")),
    ("json", {"jsonIn": '{"a":[1,{"b":null}]}', "jsonIndent": "2", "jsonOut": ""}, "jsonFormat",
     {"jsonOut": '{\n  "a": [\n    1,\n    {\n      "b": null\n    }\n  ]\n}', "jsonStat": "格式化完成"}, ("jsonStat", "status ok")),
    ("json", {"jsonIndent": "tab"}, "jsonMinify", {"jsonOut": '{"a":[1,{"b":null}]}', "jsonStat": "压缩完成"}, None),
    ("json", {}, "jsonValidate", {"jsonOut": '{"a":[1,{"b":null}]}', "jsonStat": "JSON 合法"}, ("jsonStat", "status ok")),
    ("json", {"jsonIn": '{"a":}'}, "jsonFormat", {"jsonOut": ""}, ("jsonStat", "status err")),
    ("json", {"jsonIn": "x", "jsonOut": ""}, "jsonSave", {"jsonStat": "输出为空，无可保存内容"}, ("jsonStat", "status err")),
    ("json", {"jsonIn": "x", "jsonOut": "y"}, "jsonClear",
     {"jsonIn": "", "jsonOut": "", "jsonStat": "JSON 输入/输出，错误会定位到行列"}, ("jsonStat", "status")),
    ("misc", {"nameIn": "hello worldWide", "nameStyle": "1"}, "nameConvert", {"nameOut": "hello_world_wide"}, None),
    ("misc", {"nameIn": "hello world", "nameStyle": "3"}, "nameConvert", {"nameOut": "HelloWorld"}, None),
    ("misc", {"linesIn": "b\nA\nb\na"}, "linesDedupe", {"linesOut": "b\nA\na\n", "linesHint": "去重完成，共 3 行"}, ("linesHint", "hint ok")),
    ("misc", {"linesIgnoreCase": True}, "linesSort", {"linesOut": "A\na\nb\nb\n", "linesHint": "排序完成，共 4 行"}, None),
    ("misc", {"randLen": "8", "randDigits": False, "randLower": False, "randUpper": False, "randSymbol": False,
              "randChars": "", "randOut": "stale"}, "randGen", {"randOut": ""}, ("randHint", "hint err")),
]


def case_tabs(s):
    s.open_window()
    spy(s)
    for i, (tab, fields, button, expect, cls) in enumerate(TAB_ROWS):
        show_tab(s, tab)
        for hint in ("b64Hint", "urlHint", "tsHint", "linesHint", "randHint"):
            s.js("document.getElementById(arguments[0]).textContent = '\u2026'; return 1", hint)
        s.js("document.getElementById('jsonStat').textContent = '\u2026'; return 1")
        set_fields(s, fields)
        s.click("#" + button)
        ids = list(expect)
        want = [expect[k] for k in ids]
        try:
            wait_for(lambda: state(s, ids) == want, 30, "")
        except Failure:
            raise Failure(f"row {i} ({button}): got {state(s, ids)!r}, want {want!r}")
        if cls:
            check(classes(s, cls[0]) == cls[1], f"row {i} ({button}): {cls[0]} is {classes(s, cls[0])!r}")
        if tab == "b64" and button == "b64Decode" and cls and cls[1] == "hint err":
            check(state(s, ["b64Hint"])[0] not in ("", "\u2026", "解码失败"), f"row {i}: no engine message")
    # Random strings and UUIDs: shapes, and the length field's fall-back to 16.
    for length, sent, got in (("abc", "16", 16), ("0", "16", 16), ("5", "5", 5)):
        set_fields(s, {"randLen": length, "randDigits": True, "randOut": ""})
        s.click("#randGen")
        out = wait_for(lambda: s.js("return document.getElementById('randOut').value"), 30, "no random string")
        check(len(out) == got and out.isdigit(), f"length field {length!r} gave {out!r}")
        check(f"--length {sent} --digits" in runs(s, "rand")[-1], f"sent {runs(s, 'rand')[-1]!r}")
    set_fields(s, {"randChars": "@"})
    set_fields(s, {"randDigits": False, "randOut": ""})
    s.click("#randGen")
    out = wait_for(lambda: s.js("return document.getElementById('randOut').value"), 30, "no random string")
    check(out == "@" * 5, f"extra characters only: {out!r}")
    check(runs(s, "rand")[-1] == '--ui rand --length 5 --chars "@"', f"sent {runs(s, 'rand')[-1]!r}")
    s.click("#uuidGen")
    out = wait_for(lambda: s.js("return document.getElementById('uuidOut').value"), 30, "no UUID")
    check(re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", out), f"UUID {out!r}")
    # 当前时间戳 fills the input with the value and forces seconds.
    show_tab(s, "ts")
    set_fields(s, {"tsIn": "", "tsUnit": "ms"})
    before = int(time.time())
    s.click("#tsNow")
    value = wait_for(lambda: s.js("return document.getElementById('tsIn').value"), 30, "no current time")
    check(abs(int(value) - before) <= 5 and s.js("return document.getElementById('tsUnit').value") == "s",
          f"now gave {value!r}")
    # Every line asks with timeoutMs 0; a reply that is not JSON is a failure of its own.
    check(all(r["opts"] == '{"timeoutMs":0}' for r in s.js("return window.__spy.runs")), "a run without timeoutMs 0")
    show_tab(s, "misc")
    s.js("window.__realRun = toolHost.run; toolHost.run = function () {"
         " return Promise.resolve({ code: 0, out: 'not json' }); }; return 1")
    set_fields(s, {"linesIn": "a", "linesOut": "stale", "nameIn": "a", "nameOut": "stale"})
    s.click("#linesDedupe")
    s.click("#nameConvert")
    wait_for(lambda: state(s, ["linesOut", "linesHint", "nameOut", "stat"]) == ["", "返回格式错误", "", "返回格式错误"], 30,
             "a reply that is not JSON")
    check(s.js("return document.getElementById('statDot').style.background") == "rgb(239, 91, 91)", "status dot not red")


# ---- typed values that equal an option's name ----------------------------------------------
# tab, fields set first, button, field read back, the same request on the command line. What the
# page shows is what the command line answers (its result, or its message for a failure).
TYPED_ROWS = [
    ("b64", {"b64In": "--nopad", "b64Out": "", "b64Enc": "utf8"}, "b64Encode", "b64Out", ["--b64", "--text", "--nopad"]),
    ("url", {"urlIn": "--form", "urlOut": "", "urlForm": False}, "urlEncode", "urlOut", ["--url", "--text", "--form"]),
    ("ts", {"tsIn": "--now", "tsUnit": "auto"}, "tsConvert", "tsHint", ["--ts=--now"]),
    ("json", {"jsonIn": "--path", "jsonOut": ""}, "jsonFormat", "jsonStat", ["--jsonfmt", "--text", "--path"]),
    ("misc", {"randLen": "200", "randDigits": False, "randLower": False, "randUpper": False, "randSymbol": True,
              "randChars": "--digits", "randOut": ""}, "randGen", "randOut",
     ["--rand", "--length", "200", "--symbol", "--chars", "--digits"]),
    ("misc", {"nameIn": "--style", "nameStyle": "4", "nameOut": ""}, "nameConvert", "nameOut",
     ["--name", "--style", "upper", "--text", "--style"]),
    ("misc", {"linesIn": "--desc", "linesOut": ""}, "linesSort", "linesOut", ["--lines", "--op", "sort", "--text", "--desc"]),
]


def case_typed_values(s):
    s.open_window()
    for tab, fields, button, field, cli in TYPED_ROWS:
        done = subprocess.run([s.exe] + cli, capture_output=True, timeout=20)
        want = done.stdout.decode()
        want = want[:-2] if want.endswith("\r\n") else want
        show_tab(s, tab)
        set_fields(s, fields)
        s.js("var e = document.getElementById(arguments[0]); if (e.tagName === 'DIV') e.textContent = '';"
             " else e.value = ''; return 1", field)
        s.click("#" + button)
        # A slow run first shows that it is busy ("正在…") where its answer will go.
        got = wait_for(lambda: (lambda v: v if v and not v.startswith("正在") else None)(state(s, [field])[0]),
                       30, f"{button}: nothing shown for {fields}")
        if button == "randGen":
            # symbols and the typed characters: no digit or letter they do not hold
            def foreign(t):
                return {c for c in t if c.isalnum() and c not in fields["randChars"]}
            check(len(got) == 200 and not foreign(got) and not foreign(want), f"random string {got!r} (command line {want!r})")
        elif done.returncode == 0:
            check(got == want + ("\n" if button == "linesSort" else ""), f"{button} showed {got!r}, command line {want!r}")
        else:
            check(got in want, f"{button} showed {got!r}, command line said {want!r}")


# ---- layout at the smallest and the default window size, every text size's extremes ---------
LAYOUT_ROWS = [
    # window size (None: as it opens), text size, the tabs that may scroll to show all they hold
    (None, "normal", ()),
    (None, "largest", ()),
    ((720, 520), "normal", ()),
    ((720, 520), "largest", ("ts", "misc")),
]

LAYOUT_PROBE = r"""
var page = document.querySelector('.page.on'), bad = [];
function clipped(e) { return e.scrollHeight > e.clientHeight + 1 || e.scrollWidth > e.clientWidth + 1; }
// A page (杂项: its grid) that overflows must scroll; nothing inside cuts its contents.
var grid = page.querySelector('.grid2'), scroller = grid || page;
var scrolls = scroller.scrollHeight > scroller.clientHeight + 1;
if (scrolls && getComputedStyle(scroller).overflowY !== 'auto') bad.push(page.id + ' cut, not scrolled');
if (page.scrollWidth > page.clientWidth + 1) bad.push(page.id + ' wider than the window');
page.querySelectorAll('.card, .actions, .row, .line, .checks, .pane, .io').forEach(function (e) {
  if (e.offsetParent && clipped(e)) bad.push((e.id || e.className) + ' cut');
});
page.querySelectorAll('textarea').forEach(function (t) {
  if (t.offsetParent && t.getBoundingClientRect().height * innerWidth / document.querySelector('main').getBoundingClientRect().width < 89)
    bad.push(t.id + ' lower than 90 px');
});
return [bad, scrolls];
"""


def case_layout(s):
    s.open_window()
    wid = s.x("xdotool", "search", "--onlyvisible", "--name", "Sorbelle").split()[0]
    show_tab(s, "misc")
    s.click("#uuidGen")
    s.wait_js("return document.getElementById('uuidOut').value.length === 36", 30, "no UUID")
    for size, text, may_scroll in LAYOUT_ROWS:
        if size:
            s.x("xdotool", "windowsize", wid, str(size[0]), str(size[1]))
            wait_for(lambda: s.window_geometry()[2:] == size, 30, f"the window did not take the size {size}")
        s.js("document.documentElement.setAttribute('data-tool-text', arguments[0]); return 1", text)
        for tab in ("b64", "url", "ts", "json", "misc"):
            # a script's click: the driver's own misjudges where a zoomed content area's tabs are
            s.js("document.querySelector('.tab[data-tab=\"' + arguments[0] + '\"]').click(); return 1", tab)
            # two frames: the layout settles, and a resize observer has run
            s.js_async("requestAnimationFrame(function () { requestAnimationFrame(function () { done(1); }); });")
            bad, scrolls = s.js(LAYOUT_PROBE)
            check(not bad, f"{size or 'default size'}, text {text}, tab {tab}: {bad}")
            check(scrolls == (tab in may_scroll), f"{size or 'default size'}, text {text}, tab {tab} scrolls: {scrolls}")
            if tab == "misc":
                check(s.js("var u = document.getElementById('uuidOut'); return u.scrollWidth <= u.clientWidth"),
                      f"{size or 'default size'}, text {text}: the UUID does not fit its field")


# ---- keyboard ------------------------------------------------------------------------------
# What the focus is on, and what its ring looks like against what lies behind it.
FOCUS_PROBE = r"""
var e = document.activeElement;
if (!e || e === document.body) return null;
function rgba(c) { var m = c.match(/[\d.]+/g) || [0, 0, 0, 0]; return [+m[0], +m[1], +m[2], m.length > 3 ? +m[3] : 1]; }
// The ring is drawn outside the element (its offset), so the colour behind it is its parent's.
var back = [0, 0, 0, 0];
for (var p = e.parentElement; p; p = p.parentElement) {
  var c = rgba(getComputedStyle(p).backgroundColor);
  if (c[3] > 0.5) { back = c; break; }
}
var st = getComputedStyle(e);
return { key: e.getAttribute('data-tab') || e.id || e.getAttribute('data-act') || e.className || e.tagName,
         tag: e.tagName, style: st.outlineStyle, width: parseFloat(st.outlineWidth), ring: rgba(st.outlineColor), back: back };
"""

# Every control a person can use on each tab: what the Tab key must reach there.
REACHABLE = r"""
var page = document.querySelector('.page.on');
return [...page.querySelectorAll('button, input, select, textarea, [tabindex]')].filter(function (e) {
  return e.offsetParent && !e.disabled && e.tabIndex >= 0;
}).map(function (e) { return e.id || e.className; });
"""


def luminance(rgb):
    def lin(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(v) for v in rgb[:3])
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def ctrl(s, key):
    """Ctrl held while key is pressed."""
    acts = [{"type": "keyDown", "value": "\ue009"}, {"type": "keyDown", "value": key},
            {"type": "keyUp", "value": key}, {"type": "keyUp", "value": "\ue009"}]
    s.wd("POST", f"/session/{s.sid}/actions", {"actions": [{"type": "key", "id": "kb", "actions": acts}]})
    s.wd("DELETE", f"/session/{s.sid}/actions")


def tab_walk(s):
    """Tab from the selected tab round the page back to it; returns what the focus reached."""
    s.js("document.querySelector('.tab.on').focus(); return 1")
    seen = []
    for _ in range(60):
        s.keys("\ue004")
        f = s.js(FOCUS_PROBE)
        check(f is not None, f"Tab left the page's controls after {[x['key'] for x in seen]}")
        if f["key"] == s.js("return document.querySelector('.tab.on').getAttribute('data-tab')"):
            return seen
        seen.append(f)
    raise Failure("Tab never came back to the selected tab")


def case_keyboard(s):
    s.open_window()
    spy(s)
    # Tabs from the start: one selected, each controlling its panel, named with its shortcut.
    got = s.js("""return [...document.querySelectorAll('.tab')].map(function (t) {
        var p = document.getElementById(t.getAttribute('aria-controls'));
        return [t.getAttribute('role'), t.getAttribute('aria-selected'), t.tabIndex, p && p.getAttribute('role'),
                p && p.getAttribute('aria-labelledby') === t.id, t.title]; })""")
    want = [["tab", "true" if i == 0 else "false", 0 if i == 0 else -1, "tabpanel", True, f"{name} (Ctrl+{i + 1})"]
            for i, name in enumerate(["Base64", "URL 编解码", "时间戳", "JSON", "杂项"])]
    check(got == want, f"tabs at start: {got}")
    for theme in ("dark", "light"):
        if theme == "light":
            s.click(".theme-toggle")
        for i, tab in enumerate(("b64", "url", "ts", "json", "misc")):
            ctrl(s, str(i + 1))
            check(s.js("return document.querySelector('.tab.on').getAttribute('data-tab')") == tab, f"Ctrl+{i + 1}")
            walk = tab_walk(s)
            keys = [f["key"] for f in walk]
            # one tab stop for the row of tabs; every control of the page; the title bar's buttons
            check(not [k for k in keys if k in ("b64", "url", "ts", "json", "misc")], f"{tab}: a second tab stop in {keys}")
            missing = [k for k in s.js(REACHABLE) if k not in keys]
            check(not missing, f"{tab}: Tab never reached {missing} ({keys})")
            check(all(k in keys for k in ("min", "max", "close")), f"{tab}: title bar not reached: {keys}")
            for f in walk:
                ratio = contrast(f["ring"], f["back"])
                check(f["style"] == "solid" and f["width"] >= 2 and ratio >= 3,
                      f"{theme}, {tab}: focus ring on {f['key']}: {f['style']} {f['width']}px, {ratio:.2f}:1")
    # Arrow keys, Home and End move along the tabs and select; the tab keeps the focus.
    s.js("document.querySelector('.tab.on').focus(); return 1")
    for key, want in (("\ue010", "misc"), ("\ue014", "b64"), ("\ue012", "misc"), ("\ue011", "b64"), ("\ue014", "url")):
        s.keys(key)
        got = s.js("var a = document.activeElement; return [a.getAttribute('data-tab'), a.getAttribute('aria-selected'),"
                   " a.tabIndex, document.getElementById('page-' + a.getAttribute('data-tab')).classList.contains('on')]")
        check(got == [want, "true", 0, True], f"key {key!r}: {got}")
    # Enter and Space press buttons and tick boxes; Ctrl+Enter runs the tab's main action.
    set_fields(s, {"urlIn": "a b", "urlOut": ""})
    s.js("document.getElementById('urlEncode').focus(); return 1")
    s.keys("\ue007")
    wait_for(lambda: state(s, ["urlOut"]) == ["a%20b"], 30, "Enter on 编码")
    s.js("document.getElementById('urlClear').focus(); return 1")
    s.keys("\ue00d")
    wait_for(lambda: state(s, ["urlIn", "urlOut"]) == ["", ""], 30, "Space on 清空")
    s.js("document.getElementById('urlForm').focus(); return 1")
    s.keys("\ue00d")
    check(s.js("return document.getElementById('urlForm').checked"), "Space on a check box")
    set_fields(s, {"urlIn": "a b"})
    s.js("document.getElementById('urlIn').focus(); return 1")
    ctrl(s, "\ue007")
    wait_for(lambda: state(s, ["urlOut", "urlIn"]) == ["a+b", "a b"], 30, "Ctrl+Enter in the URL tab")
    # On 杂项 the card holding the focus decides.
    ctrl(s, "5")
    set_fields(s, {"nameIn": "a b", "nameStyle": "1", "nameOut": ""})
    s.js("document.getElementById('nameIn').focus(); return 1")
    ctrl(s, "\ue007")
    wait_for(lambda: state(s, ["nameOut"]) == ["a_b"], 30, "Ctrl+Enter in the naming card")
    check(runs(s, "uuid") == [], "Ctrl+Enter in the naming card made a UUID")
    tips = s.js("return ['b64Encode', 'urlEncode', 'tsConvert', 'jsonFormat', 'uuidGen', 'randGen', 'nameConvert',"
                " 'linesDedupe'].map(function (id) { return document.getElementById(id).title; })")
    check(all(t.endswith("(Ctrl+Enter)") for t in tips), f"tooltips {tips}")


# ---- what a screen reader is told -----------------------------------------------------------
# selector, role and name the engine computes for it
A11Y_ROWS = [
    ("b64", "#tab-b64", "tab", "Base64"),
    ("b64", "#page-b64", "tabpanel", "Base64"),
    ("b64", "#b64In", "textbox", "输入"),
    ("b64", "#b64Out", "textbox", "输出"),
    ("b64", "#b64Enc", None, "字符编码"),
    ("b64", "#b64Auto", "checkbox", "自动识别并转换"),
    ("b64", "#b64Hint", "status", None),
    ("b64", "#stat", "status", None),
    ("url", "#urlIn", "textbox", "输入"),
    ("url", "#urlOut", "textbox", "输出"),
    ("url", "#urlHint", "status", None),
    ("ts", "#tsIn", "textbox", "时间戳或日期"),
    ("ts", "#tsBox", "status", "转换结果"),
    ("ts", "#tsHint", "status", None),
    ("json", "#jsonIn", "textbox", "输入"),
    ("json", "#jsonOut", "textbox", "输出"),
    ("json", "#jsonStat", "status", None),
    ("misc", "#uuidOut", "textbox", "UUID"),
    ("misc", "#randLen", "textbox", "长度"),
    ("misc", "#randOut", "textbox", "随机串"),
    ("misc", "#nameIn", "textbox", "名称"),
    ("misc", "#nameOut", "textbox", "命名结果"),
    ("misc", "#linesIn", "textbox", "文本行输入"),
    ("misc", "#linesOut", "textbox", "文本行结果"),
    ("misc", "#randHint", "status", None),
    ("misc", "#cardLines", "group", "文本行处理"),
]


def computed(s, css):
    e = s.element(css)
    return (s.wd("GET", f"/session/{s.sid}/element/{e}/computedrole")["value"],
            s.wd("GET", f"/session/{s.sid}/element/{e}/computedlabel")["value"])


def case_accessibility(s):
    s.open_window()
    for tab, css, role, name in A11Y_ROWS:
        s.js("document.getElementById('tab-' + arguments[0]).click(); return 1", tab)
        got_role, got_name = computed(s, css)
        check(role is None or got_role == role, f"{css}: role {got_role!r}, want {role!r}")
        check(name is None or got_name == name, f"{css}: name {got_name!r}, want {name!r}")
    # Every field, list, box and button of every tab has a name.
    for tab in ("b64", "url", "ts", "json", "misc"):
        s.js("document.getElementById('tab-' + arguments[0]).click(); return 1", tab)
        ids = s.js("return [...document.querySelectorAll('.page.on :is(input, select, textarea, button)')]"
                   ".filter(function (e) { return e.offsetParent; }).map(function (e) { return e.id; })")
        for id_ in ids:
            check(computed(s, "#" + id_)[1].strip(), f"{tab}: #{id_} has no accessible name")
    # The large-text view is reached with Tab, named after its area, and scrolled with the keyboard.
    s.js("document.getElementById('tab-json').click(); var t = document.getElementById('jsonIn');"
         " t.value = 'line\\n'.repeat(60000); return 1")
    s.js("document.getElementById('jsonIndent').focus(); return 1")
    s.keys("\ue004")
    check(s.js("return document.activeElement.className") == "big-scroll", "Tab did not reach the large-text view")
    role, name = computed(s, "#jsonIn + .big .big-scroll")
    check((role, name) == ("region", "输入（大文本，只读）"), f"large-text view: {role!r} {name!r}")
    s.keys("\ue00f")  # Page Down
    s.wait_js("return document.querySelector('#jsonIn + .big .big-scroll').scrollTop > 0", 30, "Page Down did not scroll the view")


# ---- requests under way: latest only, busy, cancel, the runner's own outcomes ---------------
def held_runs(s):
    """The run requests the page posted while the host was held off: [(id, args)]."""
    out = []
    for p in posts(s):
        if isinstance(p, str) and p.startswith('{"type":"run"'):
            m = json.loads(p)
            out.append((m["id"], m["args"]))
    return out


def deliver(s, id_, code, out):
    s.js("window.__toolHostDeliver({ type: 'result', id: arguments[0], code: arguments[1], out: arguments[2] }); return 1",
         id_, code, out)


def cancels(s):
    return [json.loads(p)["id"] for p in posts(s) if isinstance(p, str) and p.startswith('{"type":"cancel"')]


RUNNER_ROWS = [
    # code, the runner's text, what the page shows
    (-2, "已取消", "已取消"),
    (-3, "执行超时", "执行超时"),
    (-4, "正在关闭，命令未执行", "正在关闭，命令未执行"),
    (-3, "", "执行超时"),
]


def case_requests(s):
    s.open_window()
    spy(s)
    s.js("window.__hold = true; return 1")
    show_tab(s, "json")
    idle = "JSON 输入/输出，错误会定位到行列"
    late = '{"ok":true,"result":"LATE","message":"格式化完成"}'
    # A reply that comes after 清空 is dropped, and the host is asked to cancel its request.
    set_fields(s, {"jsonIn": '{"a":1}', "jsonOut": ""})
    s.click("#jsonFormat")
    (first, _), = held_runs(s)
    s.click("#jsonClear")
    deliver(s, first, 0, late)
    check(state(s, ["jsonOut", "jsonStat"]) == ["", idle], f"a reply after 清空 was shown: {state(s, ['jsonOut', 'jsonStat'])}")
    check(cancels(s) == [first], f"cancels {cancels(s)}")
    # Two clicks, one run; after a moment the button shows the run and cancels it.
    spy(s)
    set_fields(s, {"jsonIn": '{"b":2}'})
    s.js("var b = document.getElementById('jsonFormat'); b.click(); b.click(); return 1")
    check(len(held_runs(s)) == 1, f"two clicks sent {held_runs(s)}")
    s.wait_js("var b = document.getElementById('jsonFormat'); return b.textContent === '取消' && b.classList.contains('busy')"
              " && b.getAttribute('aria-busy') === 'true'", 30, "the button does not show the run")
    check(state(s, ["jsonStat"]) == ["正在格式化…"], f"status while running: {state(s, ['jsonStat'])}")
    s.click("#jsonFormat")
    (second, _), = held_runs(s)
    check(cancels(s) == [second], f"cancels {cancels(s)}")
    check(s.js("var b = document.getElementById('jsonFormat'); return [b.textContent, b.className]") == ["格式化", "btn primary"],
          "the button after cancelling")
    check(state(s, ["jsonStat"]) == ["已取消"], f"status after cancelling: {state(s, ['jsonStat'])}")
    deliver(s, second, -2, "已取消")
    check(state(s, ["jsonOut"]) == [""], "a cancelled request filled the output")
    # A newer request overtakes an older one; new input overtakes the request of the old input.
    spy(s)
    set_fields(s, {"jsonIn": "[1]"})
    s.click("#jsonFormat")
    s.click("#jsonMinify")
    (old, _), (new, _) = held_runs(s)
    deliver(s, new, 0, '{"ok":true,"result":"[1]","message":"压缩完成"}')
    deliver(s, old, 0, late)
    check(state(s, ["jsonOut", "jsonStat"]) == ["[1]", "压缩完成"], f"an older reply won: {state(s, ['jsonOut', 'jsonStat'])}")
    show_tab(s, "url")
    spy(s)
    set_fields(s, {"urlIn": "a b", "urlOut": ""})
    s.click("#urlEncode")
    s.type("#urlIn", "c")
    (old, _), = held_runs(s)
    deliver(s, old, 0, '{"ok":true,"result":"a%20b","message":"编码完成"}')
    check(state(s, ["urlOut"]) == [""], "the reply for the old input was shown")
    # A file beyond what the window opens is refused at once with the limit named (a sparse file:
    # nothing of it exists on disk), through the real host.
    s.js("window.__hold = false; return 1")
    show_tab(s, "json")
    big = os.path.join(s.work, "big.json")
    with open(big, "wb") as f:
        f.truncate(140 << 20)
    s.js("toolHost.pick = function () { return Promise.resolve({ type: 'pick', cancel: false, path: arguments[0] }); };"
         " return 1".replace("arguments[0]", json.dumps(big)))
    s.click("#jsonOpen")
    s.wait_js("return document.getElementById('jsonStat').textContent.indexOf('文件过大') === 0", 30, "no refusal")
    check("64 MiB" in state(s, ["jsonStat"])[0] and classes(s, "jsonStat") == "status err", f"refusal {state(s, ['jsonStat'])}")
    check(state(s, ["jsonIn"]) == ["[1]"], "the input changed")
    s.js("window.__hold = true; return 1")
    show_tab(s, "url")
    # The runner's own outcomes show their own texts.
    for code, out, shown in RUNNER_ROWS:
        spy(s)
        s.click("#urlEncode" if code != -4 else "#urlDecode")
        (id_, _), = held_runs(s)
        deliver(s, id_, code, out)
        wait_for(lambda: state(s, ["urlHint"]) == [shown], 30, f"code {code}: hint {state(s, ['urlHint'])}")
        check(classes(s, "urlHint") == "hint err", f"code {code}: {classes(s, 'urlHint')}")


# ---- a large text can always be left ---------------------------------------------------------
BIG_ROWS = [
    # tab, field, its 清空
    ("b64", "b64In", "b64Clear"),
    ("url", "urlIn", "urlClear"),
    ("ts", "tsIn", "tsClear"),
    ("json", "jsonIn", "jsonClear"),
    ("misc", "linesIn", "linesClear"),
]


def case_big_texts(s):
    s.open_window()
    for tab, field, clear in BIG_ROWS:
        show_tab(s, tab)
        # A paste of 300,000 characters, as the clipboard hands it over.
        s.js("""var e = document.getElementById(arguments[0]), dt = new DataTransfer();
          dt.setData('text/plain', 'x'.repeat(299999) + '\\n');
          e.focus(); e.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
          if (e.tagName === 'INPUT' && e.value.length === 0) document.execCommand('insertText', false, 'x'.repeat(300000));
          return 1""", field)
        check(s.js("return document.getElementById(arguments[0]).value.length", field) == 300000, f"{field}: paste not taken")
        s.click("#" + clear)
        s.type("#" + field, "abc")
        got = s.js("var e = document.getElementById(arguments[0]), v = e.nextSibling;"
                   " return [e.value, e.hidden, !!(v && v.classList && v.classList.contains('big') && !v.hidden)]", field)
        check(got == ["abc", False, False], f"{field} after 清空 and typing: {got}")
    # The view's note counts lines as the line tool does, and characters as a person does.
    show_tab(s, "misc")
    text = "".join(f"line {i} 中😀\r\n" for i in range(30000))
    s.js("var e = document.getElementById('linesIn'); e.value = arguments[0]; return 1", text)
    s.click("#linesDedupe")
    # Under load the hint says the run is busy first; the answer names the line count.
    done = wait_for(lambda: re.search(r"共 (\d+) 行", state(s, ["linesHint"])[0]), 30,
                    "the line tool did not answer")
    hint = state(s, ["linesHint"])[0]
    note = s.js("return document.querySelector('#linesIn + .big .big-note').textContent")
    want_lines = done.group(1)
    counts = [int(n.replace(",", "")) for n in re.findall(r"[\d,]+", note)[:2]]
    check(counts == [int(want_lines), len(text) - 30000], f"note {note!r}, tool {hint!r}")
    # Ctrl+A in the focused view selects the whole text, Ctrl+C copies all of it.
    if shutil.which("xclip"):
        s.js("document.querySelector('#linesIn + .big .big-scroll').focus(); return 1")
        ctrl(s, "a")
        check(s.js("return document.querySelector('#linesIn + .big').classList.contains('all')"), "Ctrl+A selected nothing")
        ctrl(s, "c")
        s.wait_js("return document.getElementById('stat').textContent === '已复制全部文本'", 30, "Ctrl+C copied nothing")
        check(clipboard(s) == text.replace("\r\n", "\n"), f"clipboard holds {len(clipboard(s))} characters")
        s.keys("\ue00c")
        check(not s.js("return document.querySelector('#linesIn + .big').classList.contains('all')"), "Escape kept the selection")


# ---- Base64 automatic mode -----------------------------------------------------------------
# The page's timers of the given delays wait on a clock the test moves (window.__clock.advance
# fires what falls due, in order); every other timer runs as usual. A pause between keystrokes is
# then exactly as long as the test says, however slowly the keys arrive.
CLOCK = r"""
if (!window.__clock) {
  var realSet = window.setTimeout, realClear = window.clearTimeout;
  var c = window.__clock = { now: 0, next: 1, timers: {}, delays: [] };
  window.setTimeout = function (fn, ms) {
    if (typeof fn !== 'function' || c.delays.indexOf(ms) < 0) return realSet.apply(window, arguments);
    var id = 'clock' + c.next++;
    c.timers[id] = { due: c.now + ms, fn: fn, args: [].slice.call(arguments, 2) };
    return id;
  };
  window.clearTimeout = function (id) {
    if (typeof id === 'string' && c.timers[id]) { delete c.timers[id]; return; }
    return realClear.apply(window, arguments);
  };
  c.advance = function (ms) {
    var end = c.now + ms;
    for (;;) {
      var first = null;
      for (var id in c.timers) {
        if (c.timers[id].due <= end && (!first || c.timers[id].due < c.timers[first].due)) first = id;
      }
      if (!first) break;
      var t = c.timers[first];
      delete c.timers[first];
      c.now = t.due;
      t.fn.apply(window, t.args);
    }
    c.now = end;
    return true;
  };
}
window.__clock.delays = arguments[0];
return true;
"""


def hold_timers(s, *delays):
    s.js(CLOCK, list(delays))


def advance(s, ms):
    s.js("return window.__clock.advance(arguments[0])", ms)


def type_with_pauses(s, css, text, gap_ms, prefix):
    """Types text a key at a time, gap_ms of the page's clock apart, and checks after each key
    that no run starting with prefix went out."""
    for i, ch in enumerate(text):
        if i:
            advance(s, gap_ms)
        s.type(css, ch)
        check(runs(s, prefix) == [], f"converted after keystroke {i + 1} of {text!r}: {runs(s, prefix)}")


def case_base64_auto(s):
    s.open_window()
    spy(s)
    hold_timers(s, 260)
    s.click("#b64Auto")
    check(s.js("return document.getElementById('b64Auto').checked"), "auto mode not ticked")
    # Keystrokes 100 ms apart: one detection each, no conversion until 260 ms of quiet.
    type_with_pauses(s, "#b64In", "5L2g5aW9", 100, "b64 ")
    detections = runs(s, "b64detect")
    check(len(detections) == 8, f"{len(detections)} detections for 8 keystrokes")
    check(detections[-1] == '--ui b64detect --text "5L2g5aW9"', f"last detection {detections[-1]!r}")
    advance(s, 259)
    check(runs(s, "b64 ") == [] and len(runs(s, "b64detect")) == 8, "converted before 260 ms of quiet")
    advance(s, 1)
    wait_for(lambda: s.js("return document.getElementById('b64Out').value") == "你好", 30, "auto mode did not decode")
    conversions = runs(s, "b64 ")
    check(len(conversions) == 1 and "--op decode" in conversions[0], f"conversions {conversions}")
    check(s.js("return document.getElementById('b64Hint').textContent") == "解码完成", "hint after decoding")
    # Plain text is encoded; a hint names what the detection saw.
    spy(s)
    set_fields(s, {"b64In": "", "b64Out": ""})
    s.type("#b64In", "hi there")
    advance(s, 260)
    wait_for(lambda: s.js("return document.getElementById('b64Out').value") == "aGkgdGhlcmU=", 30, "auto mode did not encode")
    check(len(runs(s, "b64 ")) == 1, f"conversions {runs(s, 'b64 ')}")
    check(all(len(r) for r in runs(s, "b64detect")), "no detection")
    # Pauses longer than 260 ms convert at each pause; an empty input converts nothing.
    spy(s)
    set_fields(s, {"b64In": "", "b64Out": ""})
    for n, ch in enumerate("ab", 1):
        s.type("#b64In", ch)
        advance(s, 600)
        wait_for(lambda: len(runs(s, "b64 ")) >= n, 30, f"pause {n} converted nothing")
    check(len(runs(s, "b64 ")) == 2, f"two pauses gave {runs(s, 'b64 ')}")
    spy(s)
    s.js("var e = document.getElementById('b64In'); e.value = '';"
         " e.dispatchEvent(new Event('input')); return 1")
    advance(s, 600)
    check(runs(s) == [], f"an empty input sent {runs(s)}")
    check(s.js("return document.getElementById('b64Hint').textContent") == "", "hint not cleared")
    # A long text is detected once typing pauses, not at every key.
    set_fields(s, {"b64In": ""})
    s.click("#b64Auto")
    spy(s)
    s.js("var e = document.getElementById('b64In'); e.value = 'QUJD'.repeat(10000); e.focus();"
         " e.setSelectionRange(e.value.length, e.value.length); return 1")
    spy(s)
    type_with_pauses(s, "#b64In", "QUJD", 50, "b64detect")
    advance(s, 259)
    check(runs(s, "b64detect") == [], "a long text was detected before 260 ms of quiet")
    advance(s, 1)
    wait_for(lambda: runs(s, "b64detect"), 30, "a long text was never detected")
    check(len(runs(s, "b64detect")) == 1, f"{len(runs(s, 'b64detect'))} detections of a long text")
    set_fields(s, {"b64In": ""})
    s.click("#b64Auto")
    spy(s)
    # Without automatic mode a keystroke only detects, and the hint names the button instead.
    s.click("#b64Auto")
    s.type("#b64In", "SGk=")
    wait_for(lambda: s.js("return document.getElementById('b64Hint').textContent") ==
             "输入看起来是标准 Base64，可点「解码」", 30, "no detection hint")
    advance(s, 600)
    check(runs(s, "b64 ") == [], f"converted without automatic mode: {runs(s, 'b64 ')}")
    # Ticking it with text present converts at once, and the hint says what it did.
    s.click("#b64Auto")
    wait_for(lambda: state(s, ["b64Out", "b64Hint"]) == ["Hi", "解码完成"], 30, "ticking did not convert")
    check(len(runs(s, "b64 ")) == 1, f"conversions {runs(s, 'b64 ')}")
    s.click("#b64Auto")
    wait_for(lambda: state(s, ["b64Hint"]) == ["输入看起来是标准 Base64，可点「解码」"], 30, "hint after unticking")
    s.click("#b64Auto")
    s.js("var e = document.getElementById('b64In'); e.value = 'plain'; e.dispatchEvent(new Event('input')); return 1")
    advance(s, 260)
    wait_for(lambda: state(s, ["b64Out"]) == ["cGxhaW4="], 30, "automatic mode did not encode")
    s.click("#b64Auto")
    wait_for(lambda: state(s, ["b64Hint"]) == ["输入看起来是原文，可点「编码」"], 30, "hint for plain text")


# ---- timestamp live conversion -------------------------------------------------------------
def case_timestamp_live(s):
    s.open_window()
    spy(s)
    hold_timers(s, 300)
    show_tab(s, "ts")
    # Copying before the first conversion does nothing.
    for b in ("#tsCopyValue", "#tsCopyUtc", "#tsCopyLocal"):
        s.click(b)
    check(not any('"clipboard"' in str(p) for p in posts(s)), "copied before any conversion")
    # Not ticked: typing converts nothing.
    type_with_pauses(s, "#tsIn", "17", 50, "ts")
    advance(s, 450)
    check(runs(s, "ts") == [], f"converted without live mode: {runs(s, 'ts')}")
    s.click("#tsLive")
    set_fields(s, {"tsIn": ""})
    # Keystrokes 100 ms apart: no conversion until 300 ms of quiet, then exactly one.
    type_with_pauses(s, "#tsIn", "86400", 100, "ts ")
    advance(s, 299)
    check(runs(s, "ts ") == [], "converted before 300 ms of quiet")
    advance(s, 1)
    wait_for(lambda: s.js("return document.getElementById('tsBox').textContent").startswith("值：86400 (秒)"), 30,
             "live conversion did not show")
    conversions = runs(s, "ts ")
    check(len(conversions) == 1, f"conversions {conversions}")
    check(conversions[0] == '--ui ts --value "86400" --format "%Y-%m-%d %H:%M:%S" --unit auto',
          f"sent {conversions[0]!r}")
    check("UTC：1970-01-02 00:00:00" in s.js("return document.getElementById('tsBox').textContent"), "UTC line")


# ---- the quoting rule ----------------------------------------------------------------------
QUOTE_ROWS = [
    # text, the quoted form the page sends (None: only the round trip is checked)
    ('a"b', '"a\\"b"'),
    ("C:\\dir\\", '"C:\\dir\\\\"'),
    ("", '""'),
    ('x\\\\"y', '"x\\\\\\\\\\"y"'),
    ("  two  spaces ", '"  two  spaces "'),
    ('"', '"\\""'),
    ("\\", '"\\\\"'),
    ("tab\there\nline", None),
    ('中文 "引号" \\\\', None),
    ("--text", '"--text"'),
]


def case_quoting(s):
    s.open_window()
    spy(s)
    show_tab(s, "url")
    for text, quoted in QUOTE_ROWS:
        spy(s)
        set_fields(s, {"urlIn": text, "urlOut": "\u2026", "urlEnc": "utf8"})
        s.click("#urlEncode")
        want = urllib.parse.quote(text, safe="-_.~")
        got = wait_for(lambda: (lambda v: [v] if v != "\u2026" else None)(s.js("return document.getElementById('urlOut').value")),
                       30, f"no answer for {text!r}")[0]
        check(got == want, f"{text!r} reached the tool as something else: {got!r}, want {want!r}")
        sent = runs(s, "url")[-1]
        if quoted is not None:
            check(sent == "--ui url --op encode --enc utf8 --text " + quoted, f"{text!r} sent as {sent!r}")


# ---- the bridge's contract -----------------------------------------------------------------
def case_bridge(s):
    s.open_window()
    spy(s)
    s.js("window.__hold = true; return 1")
    # Only what these calls post: a busy page may still post its own theme or border strings.
    calls = s.js("""
      var ids = [], before = window.__spy.posts.length;
      toolHost.run('a'); toolHost.run(null); toolHost.pick(); toolHost.save();
      toolHost.openPath('/x'); toolHost.clipboardWrite(undefined); toolHost.setWinPrefs(1, 0);
      toolHost.relaunchAdmin(); toolHost.relaunchAdmin('--x'); toolHost.cancel('h1');
      toolHost.pickFolder({ title: 't' }); toolHost.mapFolder('/m'); toolHost.openUrl('u');
      toolHost.minimize(); toolHost.maximize(); toolHost.close(); toolHost.drag();
      return window.__spy.posts.slice(before).map(function (p) { return p.m; });""")
    first = json.loads(calls[0])["id"]
    check(first.startswith("h"), f"first run id {first}")
    n = int(first[1:])

    def ids(k):
        return n + k

    want = [
        '{"type":"run","id":"h%d","args":"a","lane":"control","timeoutMs":0}' % ids(0),
        '{"type":"run","id":"h%d","args":"","lane":"control","timeoutMs":0}' % ids(1),
        '{"type":"pick","id":"p%d","mode":"open","filter":"","title":"","defaultName":""}' % ids(2),
        '{"type":"pick","id":"p%d","mode":"save","filter":"","title":"","defaultName":""}' % ids(3),
        '{"path":"/x","type":"openPath","id":"x%d"}' % ids(4),
        '{"op":"write","text":"","type":"clipboard","id":"x%d"}' % ids(5),
        '{"op":"set","saveSize":true,"savePos":false,"type":"winpref","id":"x%d"}' % ids(6),
        '{"type":"relaunchAdmin","id":"x%d"}' % ids(7),
        '{"args":"--x","type":"relaunchAdmin","id":"x%d"}' % ids(8),
        '{"type":"cancel","id":"h1","policy":"always"}',
        '{"type":"pick","id":"p%d","mode":"folder","filter":"","title":"t","defaultName":""}' % ids(9),
        '{"path":"/m","type":"mapFolder","id":"x%d"}' % ids(10),
        '{"url":"u","type":"openUrl","id":"x%d"}' % ids(11),
        "min", "max", "close", "drag",
    ]
    for i, (got, expected) in enumerate(zip(calls, want)):
        check(got == expected, f"message {i}: {got!r}, want {expected!r}")
    check(len(calls) == len(want), f"{len(calls)} messages, want {len(want)}")

    # Page-side time-out, and a late reply for it dropped; routing of replies and notifications.
    result = s.js_async("""
      var log = [];
      window.addEventListener('toolhost:event', function (e) { log.push('event ' + JSON.stringify(e.detail)); });
      window.addEventListener('toolhost:drop', function (e) { log.push('drop ' + JSON.stringify(e.detail)); });
      document.addEventListener('toolhost:launch', function (e) { log.push('launch-doc ' + e.detail); });
      window.addEventListener('toolhost:launch', function (e) { log.push('launch-win ' + e.detail + ' ' + window.__toolLaunchArgs); });
      var t0 = performance.now();
      var timed = toolHost.run('--ui uuid', { timeoutMs: 80 });
      var held = toolHost.run('--ui uuid');
      var heldId = JSON.parse(window.__spy.posts[window.__spy.posts.length - 1].m).id;
      var timedId = JSON.parse(window.__spy.posts[window.__spy.posts.length - 2].m).id;
      held.then(function (r) { log.push('held ' + JSON.stringify(r)); });
      timed.then(function (r) {
        log.push('timed ' + JSON.stringify(r) + ' after ' + (performance.now() - t0 >= 80));
        var d = window.__toolHostDeliver;
        d({ type: 'result', id: timedId, code: 0, out: 'late' });
        d({ type: 'progress', value: 3 });
        d({ type: 'progress', id: 'h999999' });
        d({ type: 'action', id: 'x999999', ok: true });
        d({ type: 'result', id: heldId, code: 7, out: 'o', extra: 1 });
        d({ type: 'drop', paths: ['/a b', '/c'] });
        d({ type: 'drop' });
        d({ type: 'launch', args: 'x "y"' });
        d({ type: 'event', id: 'e1', name: 'n' });
        d('__hostShown');
        d(null);
        setTimeout(function () { done(log); }, 100);
      });""")
    want = [
        'timed {"code":-3,"out":"执行超时","timeout":true} after true',
        'event {"type":"progress","value":3}',
        'drop ["/a b","/c"]',
        "drop []",
        'launch-doc x "y"',
        'launch-win x "y" x "y"',
        'event {"type":"event","id":"e1","name":"n"}',
        # the resolution runs after the deliveries, as promise reactions do
        'held {"type":"result","id":"%s","code":7,"out":"o","extra":1}',
    ]
    held_id = re.search(r'"id":"(h\d+)"', next((x for x in result if x.startswith("held")), ""))
    want[-1] = want[-1] % (held_id.group(1) if held_id else "?")
    check(result == want, "routing:\n  got  " + "\n       ".join(result) + "\n  want " + "\n       ".join(want))

    # A request with no time-out whose reply never comes stays pending. Held, it never reaches the
    # host, so no reply can come: a short look shows no timer of the page's settles it.
    pending = s.js_async("""var settled = false; toolHost.run('--ui uuid').then(function () { settled = true; });
      setTimeout(function () { done(settled); }, 300);""")
    check(pending is False, "a request without time-out settled without a reply")

    # The real host answers each kind of request once the hold is lifted.
    s.js("window.__hold = false; return 1")
    answers = s.js_async("""Promise.all([toolHost.run('--ui uuid'), toolHost.getWinPrefs(),
        toolHost.run('--ui nothing', { lane: 'query' })]).then(function (r) { done(r); });""")
    run, prefs, unknown = answers
    check(run.get("type") == "result" and run.get("code") == 0 and json.loads(run["out"])["ok"] is True, f"run answered {run}")
    check(prefs.get("type") == "action" and prefs.get("saveSize") is True and prefs.get("savePos") is True,
          f"winpref answered {prefs}")
    check(unknown.get("code") == 2 and json.loads(unknown["out"])["message"] == "未知子命令", f"query lane answered {unknown}")

    # setWinPrefs without a reply: -3 after 2000 ms, and the switches keep their values.
    open_settings(s)
    s.js("window.__hold = true; return 1")
    s.click('.toolui-switch[data-key="saveSize"]')
    t0 = time.time()
    check(s.js("return document.querySelector('.toolui-switch[data-key=\"saveSize\"]').classList.contains('on')") is False,
          "the switch did not follow the click")
    reply = s.js_async("toolHost.setWinPrefs(false, true).then(done);", timeout=60)
    check(reply == {"code": -3, "out": "执行超时", "timeout": True}, f"setWinPrefs without a reply gave {reply}")
    check(time.time() - t0 >= 1.9, "the time-out came before 2000 ms")
    check(s.js("return [...document.querySelectorAll('.toolui-switch')].map(function (b) {"
               " return b.getAttribute('data-key') + '=' + b.classList.contains('on'); }).join(',')")
          == "motion=true,saveSize=false,savePos=true", "switches changed after the time-out")
    s.js("window.__hold = false; return 1")
    # With the host answering, the switch is sent and the reply's values are shown.
    s.click('.toolui-switch[data-key="savePos"]')
    wait_for(lambda: '"op":"set","saveSize":false,"savePos":false' in s.trace_text(), 30, "the switch was not sent")
    wait_for(lambda: '"type":"action","id":' in s.trace_text() and '"saveSize":false,"savePos":false}' in s.trace_text(), 30,
             "the host did not answer the switch")
    check(s.js("return document.querySelector('.toolui-switch[data-key=\"savePos\"]').getAttribute('aria-checked')") == "false",
          "the switch does not show the reply")
    s.keys("\ue00c")
    s.end_window()
    # The host keeps the switches: the next start reads them back into the dialog.
    s.open_window()
    s.click(".toolui-settings-toggle")
    s.wait_js("return document.querySelectorAll('.toolui-switch.on').length === 1", 30, "switches after a restart")


# ---- dialogs -------------------------------------------------------------------------------
DIALOG_ROWS = [
    # call, what the user does, expected resolution
    ("uiConfirm('删除？', '确认', '删除')", "escape", False),
    ("uiConfirm('删除？')", "enter", True),
    ("uiConfirm('删除？')", "backdrop", False),
    ("uiConfirm('删除？')", "ok", True),
    ("uiConfirm('删除？')", "cancel", False),
    ("uiAlert('好了')", "escape", None),
    ("uiAlert('好了')", "backdrop", None),
    ("uiPrompt('名字', '旧值')", "type-enter", "旧值新"),
    ("uiPrompt('名字', '旧值')", "escape", "null"),
    ("uiPrompt('名字')", "backdrop", "null"),
    ("uiPrompt('名字', 'v')", "ok", "v"),
    # a press on the text leaves the focus on the body: the keys still belong to the dialog
    ("uiConfirm('删除？')", "text-escape", False),
    ("uiConfirm('删除？')", "text-enter", True),
    # Tab never reaches the page behind the mask (its window buttons)
    ("uiConfirm('删除？')", "tabs-escape", False),
    ("uiPrompt('名字', 'v')", "tabs-escape", "null"),
    # the Enter that ends an input method's composition is not OK
    ("uiPrompt('名字', 'v')", "ime-enter", "v"),
]


def case_dialogs(s):
    s.open_window()
    spy(s)
    for call, action, want in DIALOG_ROWS:
        s.js("window.__answer = 'pending'; " + call +
             ".then(function (v) { window.__answer = v === null ? 'null' : v === undefined ? null : v; }); return 1")
        s.wait_js("return !!document.querySelector('.ui-mask.open')", 30, f"{call}: no dialog")
        focus = s.js("return document.activeElement.className")
        if "uiPrompt" in call:
            check(focus == "ui-input", f"{call}: focus on {focus!r}")
        else:
            check(focus == "ui-btn ok", f"{call}: focus on {focus!r}")
            check((s.js("return getComputedStyle(document.querySelector('.ui-btn.cancel')).display") == "none")
                  == ("uiAlert" in call), f"{call}: cancel button shown wrongly")
        if action == "escape":
            s.keys("\ue00c")
        elif action == "enter":
            s.keys("\ue007")
        elif action == "type-enter":
            s.keys("\ue010")  # End: the selected value is kept, the typing goes after it
            s.type(".ui-input", "新")
            s.keys("\ue007")
        elif action == "backdrop":
            s.press_at(4, 300)
        elif action == "ok":
            s.click(".ui-btn.ok")
        elif action == "cancel":
            s.click(".ui-btn.cancel")
        elif action.startswith("text-"):
            r = s.js("var r = document.querySelector('.ui-text').getBoundingClientRect(); return [r.left + 4, r.top + 4]")
            s.press_at(*r)
            s.keys("\ue00c" if action == "text-escape" else "\ue007")
        elif action == "tabs-escape":
            for _ in range(4):
                s.keys("\ue004")
                check(s.js("return !!document.activeElement.closest('.ui-box')"),
                      f"{call}: Tab moved to {s.js('return document.activeElement.outerHTML.slice(0, 80)')}")
            s.keys("\ue00c")
        elif action == "ime-enter":
            s.js("document.querySelector('.ui-input').dispatchEvent(new KeyboardEvent('keydown',"
                 " { key: 'Enter', keyCode: 229, isComposing: true, bubbles: true, cancelable: true })); return 1")
            check(s.js("return !!document.querySelector('.ui-mask.open')"), f"{call}: closed by a composing Enter")
            s.keys("\ue007")
        got = wait_for(lambda: (lambda v: [v] if v != "pending" else None)(s.js("return window.__answer")), 30,
                       f"{call} / {action}: not answered")[0]
        check(got == want, f"{call} / {action}: {got!r}, want {want!r}")
        check(not s.js("return !!document.querySelector('.ui-mask.open')"), f"{call} / {action}: dialog still open")
    check(s.js("return document.querySelector('.ui-btn.ok').textContent") == "确定", "OK text not restored")

    # Settings: the frame strip darkens with the page while it is open and follows it back.
    s.js("window.__spy.posts = []; return 1")
    s.click(".toolui-settings-toggle")
    s.wait_js("return document.activeElement && document.activeElement.getAttribute('aria-label') === '关闭设置'", 30,
              "focus not on the close button")
    border = [p for p in posts(s) if str(p).startswith("__border:")]
    check(border == ["__border:0c0d11"], f"border while open: {border}")
    check(s.js("return document.querySelector('.toolui-settings-toggle').getAttribute('aria-expanded')") == "true",
          "settings button not expanded")
    check(s.js("return [...document.querySelectorAll('#tooluiSettingsMask .toolui-label b')].map(function (b) {"
               " return b.textContent; }).join('|')") == "文字大小|文字颜色|界面动效|保存窗口大小|保存窗口位置", "settings rows")
    # Tab cycles inside the dialog, also after a press on its text put the focus on the body.
    for i in range(12):
        if i == 6:
            r = s.js("var r = document.querySelector('#tooluiSettingsMask .toolui-foot').getBoundingClientRect();"
                     " return [r.left + 4, r.top + 4]")
            s.press_at(*r)
            check(s.js("return document.activeElement === document.body"), "a press on the text kept the focus")
        s.keys("\ue004")
        check(s.js("return !!document.activeElement.closest('#tooluiSettingsMask')"), "Tab left the dialog")
    s.js("window.__spy.posts = []; return 1")
    s.keys("\ue00c")
    s.wait_js("return document.getElementById('tooluiSettingsMask').hidden", 30, "settings not hidden")
    spied = s.js("return window.__spy.posts")
    reset = [p for p in spied if p["m"] == "__border:reset"]
    check(len(reset) == 1, f"border after closing: {[p['m'] for p in spied]}")
    # About: filled from the page; opening it closes the settings at once.
    s.click(".toolui-settings-toggle")
    s.wait_js("return document.getElementById('tooluiSettingsMask').classList.contains('show')", 30)
    s.js("document.querySelector('.toolui-about-toggle').click(); return 1")
    check(s.js("return document.getElementById('tooluiSettingsMask').hidden"), "settings stayed open beside About")
    s.wait_js("return document.getElementById('tooluiAboutMask').classList.contains('show')", 30, "About not shown")
    about = s.js("""var m = document.getElementById('tooluiAboutMask');
      return ['.toolui-about-name', '.toolui-about-tool', '.toolui-chip', '.toolui-about-desc', '.toolui-about-author']
        .map(function (c) { return m.querySelector(c).textContent; });""")
    check(about == ["Sorbelle", "Quenlar", "v1.0", "Sorbelle：Base64、URL、时间戳、JSON、UUID。", "Quenlar 项目"],
          f"About shows {about}")
    check(s.js("return !document.querySelector('#tooluiAboutMask a[href]')"), "About shows a web address")
    s.press_at(4, 300)
    s.wait_js("return document.getElementById('tooluiAboutMask').hidden", 30, "a press on the backdrop did not close About")
    # An idle page draws nothing: no running animation, no animation frame asked for. The press's
    # ripple and the dialog's fade end first.
    s.wait_js("return document.getAnimations().length === 0 && !document.querySelector('.toolui-ripple, .toolui-burst')",
              30, "the effects of the last press never ended")
    # The engine may repeat the pointer's last move once a layer under it has gone; the glow follows
    # such a move with one frame, and nothing else asks for one.
    idle = s.js_async("""var asked = 0, moves = 0, raf = window.requestAnimationFrame;
      function moved() { moves++; }
      window.addEventListener('pointermove', moved, true);
      window.requestAnimationFrame = function (f) { asked++; return raf.call(window, f); };
      setTimeout(function () { window.requestAnimationFrame = raf; window.removeEventListener('pointermove', moved, true);
        done([asked, document.getAnimations().length, moves]); }, 1000);""")
    check(idle[0] <= idle[2] and idle[1] == 0,
          f"idle page: {idle[0]} animation frames asked for {idle[2]} pointer moves, {idle[1]} animations running")
    # With a larger text size (a zoomed content area) a press still ripples around the pressed button.
    s.click(".toolui-settings-toggle")
    s.wait_js("return document.getElementById('tooluiSettingsMask').classList.contains('show')", 30)
    s.click('.toolui-seg button[data-size="largest"]')
    s.keys("\ue00c")
    s.wait_js("return document.getElementById('tooluiSettingsMask').hidden", 30)
    # The content area fills the window's width: its reported width gives the scale of its boxes.
    box = s.js("var k = innerWidth / document.querySelector('main').getBoundingClientRect().width,"
               " r = document.getElementById('b64Clear').getBoundingClientRect();"
               " return [k, (r.left + r.width / 2) * k, (r.top + r.height / 2) * k, r.width * k, r.height * k]")
    check(abs(box[0] - 1.24) < 0.01 or abs(box[0] - 1) < 0.01, f"content scale {box[0]}")
    # Ripples are kept as they are added: on a busy machine one may have ended before it is looked at.
    s.js("window.__ripples = []; new MutationObserver(function (ms) { ms.forEach(function (m) {"
         " m.addedNodes.forEach(function (n) { if (n.classList && n.classList.contains('toolui-ripple'))"
         " window.__ripples.push(n); }); }); }).observe(document.body, { childList: true, subtree: true }); return 1")
    s.wd("POST", f"/session/{s.sid}/actions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
        "actions": [{"type": "pointerMove", "duration": 0, "x": int(box[1]), "y": int(box[2]), "origin": "viewport"},
                    {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
    s.wd("DELETE", f"/session/{s.sid}/actions")
    s.wait_js("return window.__ripples.length > 0", 30, "no ripple")
    ring = s.js("var e = window.__ripples[window.__ripples.length - 1]; return e && [parseFloat(e.style.left),"
                " parseFloat(e.style.top), parseFloat(e.style.width)]")
    check(ring, "no ripple")
    want = max(24, min(88, 1.12 * max(box[3], box[4])))
    check(abs(ring[2] - want) < 1 and abs(ring[0] + ring[2] / 2 - box[1]) < 2 and abs(ring[1] + ring[2] / 2 - box[2]) < 2,
          f"ripple at {ring}, want diameter {want:.1f} around ({box[1]:.0f}, {box[2]:.0f})")


# ---- title bar -----------------------------------------------------------------------------
DOUBLE_ROWS = [
    # ms between the presses, dx, dy, a press on a title-bar button in between, maximises
    (500, 0, 0, False, True),
    (501, 0, 0, False, False),
    (300, 5, 5, False, True),
    (300, 6, 0, False, False),
    (300, 0, 6, False, False),
    (200, 0, 0, True, False),
]


def case_title_bar(s):
    s.open_window()
    spy(s)
    order = s.js("return [...document.querySelectorAll('.tb button')].map(function (b) {"
                 " return (b.className.match(/toolui-settings-toggle|toolui-about-toggle|theme-toggle/) || [b.getAttribute('data-act')])[0]"
                 " + '@' + Math.round(b.getBoundingClientRect().left); })")
    names = [o.split("@")[0] for o in order]
    xs = [int(o.split("@")[1]) for o in order]
    check(names == ["toolui-settings-toggle", "toolui-about-toggle", "theme-toggle", "min", "max", "close"],
          f"title-bar buttons: {names}")
    check(xs == sorted(xs), f"title-bar buttons out of order on screen: {order}")
    labels = s.js("return [...document.querySelectorAll('.tb button')].map(function (b) { return b.title; })")
    check(labels == ["界面设置", "关于", "切换浅色模式", "最小化", "最大化", "关闭"], f"tips {labels}")
    check(s.js("return document.querySelector('.tb .title-brand').textContent") == "【Quenlar 出品】", "brand label")

    # Double-click timing on the title text, with the clock under the test's control; the host
    # does not see these presses.
    s.js("window.__hold = true; return 1")
    for row, (gap, dx, dy, between, maximises) in enumerate(DOUBLE_ROWS):
        s.js("window.__spy.posts = []; return 1")
        s.js("""var gap = arguments[0], dx = arguments[1], dy = arguments[2], between = arguments[3];
          var title = document.querySelector('.tb .title'), r = title.getBoundingClientRect();
          var x = Math.round(r.left) + 5, y = Math.round(r.top) + 5, start = 1e6 * arguments[4], now = start;
          var real = performance.now;
          performance.now = function () { return now; };
          function press(el, px, py) {
            el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, clientX: px, clientY: py }));
            el.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, cancelable: true, button: 0, clientX: px, clientY: py }));
          }
          try {
            press(title, x, y);
            if (between) { now += 10; press(document.querySelector('.tb .wb[data-act="min"]').querySelector('svg') || title, x, y); }
            now = start + gap;
            press(title, x + dx, y + dy);
          } finally { performance.now = real; }
          return 1;""", gap, dx, dy, between, row + 1)
        sent = posts(s)
        check(("max" in sent) == maximises, f"presses {gap} ms / {dx},{dy} px apart (button between: {between}): {sent}")

    # A press outside the title bar forgets the last one.
    s.js("document.querySelector('main').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));"
         " window.__hold = false; return 1")
    # A real double-click on the title maximises the window and a second one restores it.
    x0, y0, w0, h0 = s.window_geometry()
    title = s.js("var r = document.querySelector('.tb .title').getBoundingClientRect(); return [r.left + 8, r.top + 8]")
    band = 6  # the frame strip around the page, gone while maximised
    for expect_max in (True, False):
        s.x("xdotool", "mousemove", str(x0 + band + int(title[0])), str(y0 + band + int(title[1])))
        # A person's double-click, each press held a moment, from one process: starting a program
        # between the presses could part them by more than a double-click's time on a loaded machine.
        s.x("xdotool", "mousedown", "1", "sleep", "0.06", "mouseup", "1", "sleep", "0.1",
            "mousedown", "1", "sleep", "0.06", "mouseup", "1")
        if expect_max:
            wait_for(lambda: s.window_geometry()[2:] == (1920, 1080), 30, "a double-click did not maximise")
            x0, y0, band = 0, 0, 0
            # The next presses go to the title where the page draws it once it fills the screen.
            s.wait_js("return innerWidth === 1920 && innerHeight === 1080", 30, "the page never filled the screen")
        else:
            wait_for(lambda: s.window_geometry()[2:] == (w0, h0), 30, "a second double-click did not restore")
        # The maximise button offers to restore a maximised window.
        want = ["还原", "还原", True] if expect_max else ["最大化", "最大化", False]
        s.wait_js("var b = document.querySelector('.wb[data-act=\"max\"]'); return JSON.stringify([b.title,"
                  " b.getAttribute('aria-label'), b.classList.contains('restore')]) === arguments[0]", 30,
                  f"maximise button while {'maximised' if expect_max else 'restored'}", json.dumps(want, ensure_ascii=False, separators=(",", ":")))
    check(posts(s).count("max") == 2, f"posted {posts(s)}")

    # The theme toggle switches, is stored per tool and tells the host.
    s.click(".theme-toggle")
    check(s.js("return document.documentElement.getAttribute('data-theme')") == "light", "toggle did not switch")
    check(s.js("return localStorage.getItem('toolTheme:quenlar.exe')") == "light", "theme not stored")
    check(s.js("return document.querySelector('.theme-toggle').title") == "切换深色模式", "toggle tip in light theme")
    s.wait_trace("page S__theme:light", 30)
    check(s.js("return getComputedStyle(document.body).backgroundColor") == "rgb(243, 245, 249)", "light background")


# ---- persistence across a restart ----------------------------------------------------------
def case_persistence(s):
    s.open_window()
    check(s.js("return document.documentElement.getAttribute('data-theme') + '|' +"
               " document.documentElement.getAttribute('data-tool-text') + '|' +"
               " document.documentElement.getAttribute('data-tool-motion')") == "dark|normal|on", "first start")
    s.wait_trace("page S__theme:dark", 30)
    s.click(".theme-toggle")
    open_settings(s)
    s.click('.toolui-seg button[data-size="larger"]')
    s.click('.toolui-switch[data-key="motion"]')
    s.js("var c = document.querySelector('.toolui-color'); c.value = '#123456';"
         " c.dispatchEvent(new Event('input')); return 1")
    check(s.js("return getComputedStyle(document.querySelector('main')).getPropertyValue('--text').trim()") == "#123456",
          "custom light text colour not applied")
    # Switching theme shows the dark theme's own colour (none set: the theme's).
    s.keys("\ue00c")
    s.wait_js("return document.getElementById('tooluiSettingsMask').hidden", 30, "settings not closed")
    s.click(".theme-toggle")
    check(s.js("return getComputedStyle(document.querySelector('main')).color") == "rgb(245, 247, 251)",
          "dark theme kept the light text colour")
    s.click(".theme-toggle")
    s.end_window()

    s.open_window()
    got = s.js("var r = document.documentElement; return [r.getAttribute('data-theme'), r.getAttribute('data-tool-text'),"
               " r.getAttribute('data-tool-motion'), getComputedStyle(document.querySelector('main')).zoom,"
               " getComputedStyle(document.querySelector('main')).color, getComputedStyle(document.querySelector('.tb')).zoom,"
               " getComputedStyle(document.querySelector('.toolui-glow')).display]")
    check(got == ["light", "larger", "off", "1.16", "rgb(18, 52, 86)", "1", "none"], f"after a restart: {got}")
    trace = s.trace_text()
    check("page S__theme:light" in trace and "page S__theme:dark" not in trace, "the host heard another theme")
    stored = json.loads(s.js("return localStorage.getItem('toolUi:quenlar.exe')"))
    check(stored == {"textSize": "larger", "textColorDark": "", "textColorLight": "#123456", "motion": False,
                     "saveSize": True, "savePos": True}, f"stored settings {stored}")
    # Stored values that are not valid are ignored.
    s.js("localStorage.setItem('toolUi:quenlar.exe', JSON.stringify({ textSize: 'huge', textColorLight: 'red',"
         " motion: 'no' })); localStorage.setItem('toolTheme:quenlar.exe', 'Light'); return 1")
    s.end_window()
    s.open_window()
    got = s.js("var r = document.documentElement; return [r.getAttribute('data-theme'), r.getAttribute('data-tool-text'),"
               " r.getAttribute('data-tool-motion'), getComputedStyle(document.querySelector('main')).color]")
    check(got == ["dark", "normal", "on", "rgb(245, 247, 251)"], f"invalid stored values: {got}")


# ---- long results --------------------------------------------------------------------------
def case_long_result(s):
    s.open_window()
    show_tab(s, "json")
    # About 1.6 MB formatted: far beyond the first reply buffer. Text outside ASCII in the middle
    # (a pair too): the reply's ASCII start and its rest travel apart and must join exactly.
    out_len = s.js_async("""
      var items = []; for (var i = 0; i < 60000; i++) items.push({ k: i, s: 'v\\"' + i + (i % 20000 === 7 ? '中\ud83d\ude00' : '') });
      var text = JSON.stringify(items);
      var input = document.getElementById('jsonIn');
      input.value = text;
      document.getElementById('jsonOut').value = '';
      document.getElementById('jsonIndent').value = '2';
      document.getElementById('jsonFormat').click();
      var want = JSON.stringify(items, null, 2);
      (function poll() {
        var v = document.getElementById('jsonOut').value;
        if (v) return done([v.length, v === want, document.getElementById('jsonStat').textContent]);
        setTimeout(poll, 50);
      })();""", timeout=60)
    check(out_len[0] > 262144 and out_len[1] and out_len[2] == "格式化完成", f"formatted result: {out_len}")
    # Such a text is drawn a screenful at a time, read-only; a short one goes back to the area.
    view = s.js("var v = document.querySelector('#jsonOut + .big'); return [document.getElementById('jsonOut').hidden,"
                " v.hidden, v.querySelector('pre').textContent.split('\\n').slice(0, 3), v.querySelector('.big-note').textContent]")
    check(view[:3] == [True, False, ["[", "  {", '    "k": 0,']] and view[3].startswith("大文本只读显示："), f"large view: {view}")
    # CR LF and CR read back as LF, as from a text area; the line count and the last lines, once
    # scrolled to the end, follow them.
    cr = s.js_async("""
      var input = document.getElementById('jsonIn'), v = input.nextSibling, scroll = v.firstChild;
      input.value = 'a\\r\\nb\\rc\\n' + 'x'.repeat(250000) + '\\r\\n\\r\\nlast';
      scroll.scrollTop = scroll.scrollHeight;
      requestAnimationFrame(function () { requestAnimationFrame(function () {
        var back = input.value;
        done([back === 'a\\nb\\nc\\n' + 'x'.repeat(250000) + '\\n\\nlast', v.lastChild.textContent.split('：')[1].split(' ')[0],
              v.querySelector('pre').textContent.split('\\n').slice(-2)]);
      }); });""", timeout=30)
    check(cr == [True, "6", ["", "last"]], f"large text with CR: {cr}")
    s.click("#jsonClear")
    check(s.js("return [document.getElementById('jsonOut').hidden, document.querySelector('#jsonOut + .big').hidden,"
               " document.getElementById('jsonOut').value]") == [False, True, ""], "clearing left the large view")



def case_native_popup(s):
    """A select's open list is a native menu: it follows the page's theme, both ways."""
    s.open_window()
    show_tab(s, "b64")
    x, y, _, _ = s.window_geometry()
    r = s.js("var r = document.getElementById('b64Enc').getBoundingClientRect(); return [r.left, r.right, r.bottom]")
    # A point on the menu's second row, right of its text.
    px, py = x + int(r[1]) - 8, y + int(r[2]) + 33

    def pixel():
        rgb = s.x("import", "-window", "root", "-crop", f"1x1+{px}+{py}", "-depth", "8", "txt:-")
        m = re.search(r"\((\d+),(\d+),(\d+)", (rgb.splitlines() or [""])[-1])
        check(m, f"no pixel read: {rgb!r}")
        return tuple(int(v) for v in m.groups())

    def shown():  # the windows straight on the screen: frames and menus
        return set(s.x("xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", "").split())

    def menu_over_point(others):
        for wid in shown() - others:
            g = dict(line.split("=", 1) for line in s.x("xdotool", "getwindowgeometry", "--shell", wid).split())
            if int(g["X"]) <= px < int(g["X"]) + int(g["WIDTH"]) and int(g["Y"]) <= py < int(g["Y"]) + int(g["HEIGHT"]):
                return wid
        return None

    def popup_level():
        others, under = shown(), pixel()
        s.x("xdotool", "mousemove", str(x + int(r[0]) + 10), str(py - 45), "click", "1")
        # The list is read once its window covers the point and has been drawn there.
        menu = wait_for(lambda: menu_over_point(others), 30, "the open list never covered the point")
        level = wait_for(lambda: (lambda p: p != under and p)(pixel()), 30, "the open list was never drawn")
        s.x("xdotool", "key", "Escape")
        wait_for(lambda: menu not in shown(), 30, "Escape did not close the list")
        return sum(level) / 3

    check(s.js("return document.documentElement.getAttribute('data-theme')") == "dark", "the page did not start dark")
    dark = popup_level()
    check(dark < 90, f"the open list is light ({dark:.0f}) in the dark theme")
    s.click(".theme-toggle")
    s.wait_trace("page S__theme:light", 30)
    light = popup_level()
    check(light > 170, f"the open list is dark ({light:.0f}) in the light theme")

# ---- pickers, clipboard and drops (real clients: a file chooser typed into, xclip, a drag) ----
def wait_window(s, title):
    """Waits for a visible window titled title that has taken the keyboard."""
    def shown():
        found = s.x("xdotool", "search", "--onlyvisible", "--name", title).split()
        return found and s.x("xdotool", "getactivewindow").strip() in found
    wait_for(shown, 30, f"no focused window titled {title!r}")


def choose(s, title, path, save=False):
    """Types a path into the file chooser titled title and accepts it."""
    wait_window(s, title)
    # A Return that reaches the page once the chooser has gone presses nothing there.
    s.js("if (document.activeElement) document.activeElement.blur(); return 1")
    s.x("xdotool", "key", "ctrl+a" if save else "ctrl+l")
    s.x("xdotool", "type", "--delay", "20", path)

    # The chooser ignores a Return while it still reads the typed path's folder in the background,
    # and nothing outside it shows when that is done: Return is pressed, as a person would press it
    # again, while the chooser stays open and focused.
    def taken():
        found = s.x("xdotool", "search", "--onlyvisible", "--name", title).split()
        if not found:
            return True
        if s.x("xdotool", "getactivewindow").strip() in found:
            s.x("xdotool", "key", "Return")
        return False
    wait_for(taken, 60, f"the chooser {title!r} never took {path!r}", step=1)


def clipboard(s):
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=s.env, capture_output=True,
                          text=True, timeout=10).stdout


def case_files(s):
    for tool in ("xclip", "xdotool"):
        check(shutil.which(tool), f"{tool} is not installed")
    files = os.path.join(s.work, "files")
    os.makedirs(files)
    src = os.path.join(files, "in.json")
    with open(src, "wb") as f:
        f.write(b'\xef\xbb\xbf{"name":"\xe4\xb8\xad","list":[1,2]}')
    s.open_window()
    show_tab(s, "json")
    # Open through the picker: the file's text (without its byte-order mark) lands in the input.
    s.click("#jsonOpen")
    choose(s, "打开 JSON 文件", src)
    s.wait_js("return document.getElementById('jsonStat').textContent === '文件已载入（按 UTF-8 解释）'", 30,
              "the opened file was not loaded")
    check(s.js("return document.getElementById('jsonIn').value") == '{"name":"中","list":[1,2]}', "loaded text")
    # A cancelled picker changes nothing, once its answer has reached the page.
    s.js("""var pick = toolHost.pick; window.__picked = null;
      toolHost.pick = function () {
        var p = pick.apply(this, arguments);
        p.then(function (r) { window.__picked = r; });
        return p;
      };
      return 1""")
    s.click("#jsonOpen")
    wait_window(s, "打开 JSON 文件")
    s.x("xdotool", "key", "Escape")
    s.wait_js("return !!window.__picked", 30, "the cancelled picker never answered")
    check(s.js("return window.__picked.cancel") is True, f"the cancelled picker answered {s.js('return window.__picked')}")
    check(s.js("return document.getElementById('jsonStat').textContent") == "文件已载入（按 UTF-8 解释）",
          "a cancelled picker changed the status")
    # Format, then save through the picker: the output as UTF-8 without a mark.
    s.click("#jsonFormat")
    s.wait_js("return document.getElementById('jsonStat').textContent === '格式化完成'", 30)
    out = os.path.join(files, "out.json")
    s.click("#jsonSave")
    choose(s, "保存 JSON 结果", out, save=True)
    s.wait_js("return document.getElementById('jsonStat').textContent === '结果已保存（UTF-8）'", 30, "not saved")
    with open(out, "rb") as f:
        saved = f.read()
    check(saved == '{\n  "name": "中",\n  "list": [\n    1,\n    2\n  ]\n}'.encode(), f"saved {saved!r}")
    # Base64: a file encoded through the picker, and the input decoded into a file.
    show_tab(s, "b64")
    s.click("#b64Open")
    choose(s, "打开文件编码", out)
    s.wait_js("return document.getElementById('b64Hint').textContent === '文件已编码，可复制结果或另存'", 30, "not encoded")
    check(base64.b64decode(s.js("return document.getElementById('b64Out').value")) == saved, "encoded file")
    set_fields(s, {"b64In": "5L2g5aW9"})
    target = os.path.join(files, "decoded.bin")
    s.click("#b64Save")
    choose(s, "解码到文件", target, save=True)
    s.wait_js("return document.getElementById('b64Hint').textContent === '已解码并写入文件'", 30, "not decoded to a file")
    with open(target, "rb") as f:
        check(f.read() == "你好".encode(), "decoded file")
    # Copy buttons: read back from the X clipboard, with the message in green.
    rows = [("b64", "#b64Copy", "b64Out", "已复制结果"), ("json", "#jsonCopy", "jsonOut", "已复制结果"),
            ("misc", "#uuidCopy", "uuidOut", "已复制 UUID")]
    s.click('.tab[data-tab="misc"]')
    s.click("#uuidGen")
    s.wait_js("return !!document.getElementById('uuidOut').value", 30)
    for tab, button, field, message in rows:
        show_tab(s, tab)
        want = s.js("return document.getElementById(arguments[0]).value", field)
        s.click(button)
        s.wait_js("return document.getElementById('stat').textContent === arguments[0]", 30, f"{button}: no message",
                  message)
        check(clipboard(s) == want, f"{button}: clipboard holds {clipboard(s)!r}, want {want!r}")
        check(s.js("return document.getElementById('statDot').style.background") == "rgb(55, 196, 140)", f"{button} dot")
        s.js("document.getElementById('stat').textContent = ''; return 1")
    show_tab(s, "ts")
    set_fields(s, {"tsIn": "86400", "tsUnit": "auto"})
    s.click("#tsConvert")
    s.wait_js("return document.getElementById('tsBox').className === 'result ok'", 30)
    for button, want, message in (("#tsCopyValue", "86400", "已复制值"), ("#tsCopyUtc", "1970-01-02 00:00:00", "已复制 UTC"),
                                  ("#tsCopyLocal", "1970-01-02 00:00:00", "已复制本地时间")):
        s.click(button)
        s.wait_js("return document.getElementById('stat').textContent === arguments[0]", 30, f"{button}", message)
        check(clipboard(s) == want, f"{button}: clipboard holds {clipboard(s)!r}")
        s.js("document.getElementById('stat').textContent = ''; return 1")
    # An empty output copies nothing: nothing is sent, so no answer can come to change the status.
    show_tab(s, "url")
    set_fields(s, {"urlOut": ""})
    spy(s)
    s.click("#urlCopy")
    check(not [p for p in posts(s) if '"clipboard"' in str(p)], f"an empty output was sent to the clipboard: {posts(s)}")
    check(s.js("return document.getElementById('stat').textContent") == "", "an empty output was copied")
    # A file dropped on the window is named in the footer, in orange, and nothing else happens.
    if DRAG_SOURCE:
        dropped = os.path.join(files, "拖入 文件.txt")
        open(dropped, "w").close()
        x, y, w, h = s.window_geometry()
        # The page counts the drag's moves over it, with the last place it saw.
        s.js("""window.__over = { n: 0, x: -1 };
          window.addEventListener('dragover', function (e) { window.__over.n++; window.__over.x = e.clientX; }, true);
          return 1""")
        s.spawn([DRAG_SOURCE, "file://" + urllib.parse.quote(dropped)], "source.log")
        wait_window(s, "DragSource")
        s.x("xdotool", "mousemove", "--sync", "100", "80", "mousedown", "1")
        tx, ty = x + w // 2, y + h // 2
        for i in range(1, 13):  # a hand's drag, in steps
            s.x("xdotool", "mousemove", str(100 + (tx - 100) * i // 12), str(80 + (ty - 80) * i // 12))
            time.sleep(0.08)
        s.wait_js("return window.__over.n > 0", 30, "the drag never reached the page")
        # The source sends a new place only once the page has answered the last one: a move the page
        # sees afterwards means the source knows the page takes the drop.
        seen = s.js("return window.__over.x")
        s.x("xdotool", "mousemove", str(tx + 4), str(ty))
        s.wait_js("return window.__over.x !== arguments[0]", 30, "the page never saw the drag move", seen)
        s.x("xdotool", "mouseup", "1")
        s.wait_js("return document.getElementById('stat').textContent === arguments[0]", 30, "no drop notice",
                  "已忽略拖入的路径：" + dropped)
        check(s.js("return document.getElementById('statDot').style.background") == "rgb(240, 164, 58)", "drop dot")
        check(s.trace_text().count("navigation-completed") == 1, "the drop navigated the page")


# ---- a page with its own dialogs -----------------------------------------------------------
def case_custom_ui(s):
    module = os.environ.get("QUENLAR_PAGE_CUSTOM_MODULE", "")
    check(os.path.isfile(module), f"no custom page module at {module!r}")
    bin_dir = os.path.join(s.work, "bin")
    os.makedirs(bin_dir)
    for f in (s.exe, os.path.join(os.path.dirname(s.exe), "quenlar-window"), module):
        shutil.copy(f, bin_dir)
    s.exe = os.path.join(bin_dir, "quenlar")
    s.open_window()
    spy(s)
    got = s.js("""return [!!window.toolHost, [...document.querySelectorAll('.tb button')].map(function (b) {
        return b.className + ':' + b.getAttribute('data-act'); }).join(','),
      !!document.querySelector('.title-brand'), !!document.getElementById('tooluiSettingsMask'),
      !!document.getElementById('tooluiAboutMask'), !!document.querySelector('.toolui-glow, .toolui-ripple-layer')]""")
    check(got == [True, "theme-toggle:theme,wb:min,wb:max,wb close:close", False, False, False, False],
          f"custom page got {got}")
    # No effects: a press on a button leaves no ripple.
    s.click("#plain")
    check(s.js("return document.querySelectorAll('.toolui-ripple, .toolui-burst').length") == 0, "an effect ran")
    # The title-bar binding of __bindToolWindow and the double-click still work.
    s.js("window.__hold = true; var t = document.querySelector('.tb .title'), r = t.getBoundingClientRect();"
         " function press() { t.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0,"
         " clientX: r.left + 3, clientY: r.top + 3 })); }"
         " press(); press(); document.querySelector('.wb[data-act=\"min\"]').click(); return 1")
    check(posts(s) == ["drag", "max", "min"], f"posted {posts(s)}")
    s.click(".theme-toggle")
    check(s.js("return document.documentElement.getAttribute('data-theme')") == "light", "theme toggle")


CASES = {
    "tabs": case_tabs,
    "typed_values": case_typed_values,
    "layout": case_layout,
    "keyboard": case_keyboard,
    "accessibility": case_accessibility,
    "requests": case_requests,
    "big_texts": case_big_texts,
    "base64_auto": case_base64_auto,
    "timestamp_live": case_timestamp_live,
    "quoting": case_quoting,
    "bridge": case_bridge,
    "dialogs": case_dialogs,
    "title_bar": case_title_bar,
    "persistence": case_persistence,
    "long_result": case_long_result,
    "native_popup": case_native_popup,
    "files": case_files,
    "custom_ui": case_custom_ui,
}
DRAG_SOURCE = None

if __name__ == "__main__":
    if len(sys.argv) == 4:  # the drag source of the window tests, for the drop
        DRAG_SOURCE = sys.argv.pop()
    sys.exit(main(CASES))
