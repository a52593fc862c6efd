// The host bridge: window.toolHost over the web view's message channel, plus the window chrome every
// tool shares (theme, title bar, drops, dialogs, settings, About, effects, border colour).
(function () {
  'use strict';
  var W = window, D = document;
  if (!(W.chrome && W.chrome.webview)) return;
  if (W.toolHost) return;
  var wv = W.chrome.webview;

  var MASK_HIDE_MS = 180;
  var DBL_MS = 500, DBL_PX = 5;
  var WINPREF_TIMEOUT_MS = 2000;
  var SIZES = ['small', 'normal', 'large', 'larger', 'largest'];
  var SIZE_LABELS = ['小', '标准', '大', '更大', '最大'];
  var BRAND = '【Quenlar 出品】';
  var ABOUT_DESC = 'Quenlar：开发者常用的小工具，一个程序即开即用。';
  var ABOUT_AUTHOR = 'Quenlar 项目';
  var ABOUT_FOOT = ['本地运行，不联网', '数据不离开本机'];

  function guard(fn) {
    return function () {
      try { return fn.apply(this, arguments); } catch (e) { return undefined; }
    };
  }
  function root() { return D.documentElement; }
  function post(m) { try { wv.postMessage(m); } catch (e) { /* no channel: the request stays pending */ } }
  function postJson(o) { post(JSON.stringify(o)); }
  function on(target, type, fn, capture) { target.addEventListener(type, guard(fn), !!capture); }
  function raise(target, type, detail) {
    try { target.dispatchEvent(new CustomEvent(type, { detail: detail })); } catch (e) { /* ignore */ }
  }

  try { W.__toolLaunchArgs = W.__toolLaunchArgs == null ? '' : String(W.__toolLaunchArgs); } catch (e) { /* ignore */ }
  var tool = 'default';
  try { if (W.__toolExeName) tool = String(W.__toolExeName).toLowerCase(); } catch (e) { /* ignore */ }
  var themeKey = 'toolTheme:' + tool;
  var settingsKey = 'toolUi:' + tool;

  // ---- requests and replies ----------------------------------------------------------------
  var seq = 0;
  var pending = new Map();

  function request(id, message, timeoutMs) {
    return new Promise(function (resolve) {
      var entry = { resolve: resolve, timer: 0 };
      pending.set(id, entry);
      var t = Number(timeoutMs);
      if (t > 0) {
        entry.timer = setTimeout(function () {
          if (pending.get(id) !== entry) return;
          pending.delete(id);
          resolve({ code: -3, out: '执行超时', timeout: true });
        }, t);
      }
      postJson(message);
    });
  }
  function str(v) { return v == null ? '' : String(v); }
  function actionRequest(type, data, timeoutMs) {
    var id = 'x' + (++seq);
    var m = {};
    for (var k in data) if (Object.prototype.hasOwnProperty.call(data, k)) m[k] = data[k];
    m.type = type;
    m.id = id;
    return request(id, m, timeoutMs);
  }
  function run(args, opts) {
    var o = opts || {};
    var id = 'h' + (++seq);
    var t = o.timeoutMs || 0;
    var p = request(id, { type: 'run', id: id, args: str(args), lane: o.lane || 'control', timeoutMs: t }, t);
    p.id = id;  // for cancel(id)
    return p;
  }
  function pick(opts) {
    var o = opts || {};
    var id = 'p' + (++seq);
    return request(id, {
      type: 'pick', id: id, mode: o.mode || 'open', filter: str(o.filter), title: str(o.title),
      defaultName: str(o.defaultName)
    }, o.timeoutMs || 0);
  }
  function pickAs(mode) {
    return function (o) { o = o || {}; o.mode = mode; return pick(o); };
  }

  var toolHost = {
    run: run,
    call: run,
    pick: pick,
    open: function () { return pick({ mode: 'open' }); },
    save: pickAs('save'),
    pickFolder: pickAs('folder'),
    pickMulti: pickAs('multi'),
    openPath: function (path) { return actionRequest('openPath', { path: str(path) }); },
    openUrl: function (url) { return actionRequest('openUrl', { url: str(url) }); },
    mapFolder: function (path) { return actionRequest('mapFolder', { path: str(path) }); },
    clipboardRead: function () { return actionRequest('clipboard', { op: 'read' }); },
    clipboardWrite: function (text) { return actionRequest('clipboard', { op: 'write', text: str(text) }); },
    getWinPrefs: function () { return actionRequest('winpref', { op: 'get' }, WINPREF_TIMEOUT_MS); },
    setWinPrefs: function (size, pos) {
      return actionRequest('winpref', { op: 'set', saveSize: !!size, savePos: !!pos }, WINPREF_TIMEOUT_MS);
    },
    relaunchAdmin: function (args) {
      var data = {};
      if (args) data.args = String(args);
      return actionRequest('relaunchAdmin', data);
    },
    cancel: function (id) { postJson({ type: 'cancel', id: id, policy: 'always' }); },
    onDrop: function (cb) { on(W, 'toolhost:drop', function (e) { cb(e.detail); }); },
    onLaunch: function (cb) { on(D, 'toolhost:launch', function (e) { cb(e.detail); }); },
    onEvent: function (cb) { on(W, 'toolhost:event', function (e) { cb(e.detail); }); },
    drag: function () { post('drag'); },
    minimize: function () { post('min'); },
    maximize: function () { post('max'); },
    close: function () { post('close'); }
  };
  W.toolHost = toolHost;

  var REPLY_TYPES = { result: 1, pick: 1, clipboard: 1, action: 1 };
  try {
    wv.addEventListener('message', guard(function (e) {
      var m = e && e.data;
      if (!m || typeof m !== 'object') return;
      var type = m.type;
      var hasId = m.id !== undefined && m.id !== null && m.id !== '';
      if (REPLY_TYPES[type] === 1 && hasId) {
        var entry = pending.get(String(m.id));
        if (!entry) return;
        clearTimeout(entry.timer);
        pending.delete(String(m.id));
        entry.resolve(m);
      } else if (type === 'drop') {
        raise(W, 'toolhost:drop', Array.isArray(m.paths) ? m.paths : []);
      } else if (type === 'launch') {
        W.__toolLaunchArgs = str(m.args);
        raise(D, 'toolhost:launch', W.__toolLaunchArgs);
        raise(W, 'toolhost:launch', W.__toolLaunchArgs);
      } else if (type === 'event' || type === 'native' || (type != null && !hasId)) {
        raise(W, 'toolhost:event', m);
      }
    }));
  } catch (e) { /* ignore */ }

  // ---- settings (read at start on every page) -----------------------------------------------
  var settings = { textSize: 'normal', textColorDark: '', textColorLight: '', motion: true, saveSize: true, savePos: true };
  var COLOR_RE = /^#[0-9a-fA-F]{6}$/;
  guard(function () {
    var raw = W.localStorage.getItem(settingsKey);
    if (!raw) return;
    var s = JSON.parse(raw);
    if (!s || typeof s !== 'object') return;
    if (SIZES.indexOf(s.textSize) >= 0) settings.textSize = s.textSize;
    if (typeof s.textColorDark === 'string' && COLOR_RE.test(s.textColorDark)) settings.textColorDark = s.textColorDark;
    if (typeof s.textColorLight === 'string' && COLOR_RE.test(s.textColorLight)) settings.textColorLight = s.textColorLight;
    if (typeof s.motion === 'boolean') settings.motion = s.motion;
  })();
  var saveSettings = guard(function () { W.localStorage.setItem(settingsKey, JSON.stringify(settings)); });
  var applyRootSettings = guard(function () {
    var r = root();
    if (!r) return;
    r.setAttribute('data-tool-text', settings.textSize);
    r.setAttribute('data-tool-motion', settings.motion ? 'on' : 'off');
  });
  applyRootSettings();

  // ---- theme ---------------------------------------------------------------------------------
  function currentTheme() { var r = root(); return r && r.getAttribute('data-theme') === 'light' ? 'light' : 'dark'; }
  var SVG = '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">';
  var ICON_SUN = SVG + '<circle cx="12" cy="12" r="4.2"/><path d="M12 2.5v2.2M12 19.3v2.2M4.6 4.6l1.6 1.6M17.8 17.8l1.6 1.6M2.5 12h2.2M19.3 12h2.2M4.6 19.4l1.6-1.6M17.8 6.2l1.6-1.6"/></svg>';
  var ICON_MOON = SVG + '<path d="M20.2 14.6A8.4 8.4 0 0 1 9.4 3.8a8.4 8.4 0 1 0 10.8 10.8z"/></svg>';
  var ICON_GEAR = SVG + '<circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/></svg>';
  var ICON_INFO = SVG + '<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5"/><path d="M12 7.6v.1"/></svg>';
  var ICON_X = SVG + '<path d="M6 6l12 12M18 6L6 18"/></svg>';

  function setTheme(theme, store) {
    var t = theme === 'light' ? 'light' : 'dark';
    var r = root();
    if (r) r.setAttribute('data-theme', t);
    if (store) guard(function () { W.localStorage.setItem(themeKey, t); })();
    post('__theme:' + t);
    refreshToggle();
  }
  function savedTheme() {
    try { return W.localStorage.getItem(themeKey) === 'light' ? 'light' : 'dark'; } catch (e) { return 'dark'; }
  }
  function titleBar() { return D.querySelector('.tb'); }
  function refreshToggle() {
    var b = D.querySelector('.tb .theme-toggle');
    if (!b) return;
    var dark = currentTheme() !== 'light';
    var label = dark ? '切换浅色模式' : '切换深色模式';
    if (b.getAttribute('data-icon') !== (dark ? 'sun' : 'moon')) {
      b.innerHTML = dark ? ICON_SUN : ICON_MOON;
      b.setAttribute('data-icon', dark ? 'sun' : 'moon');
    }
    b.title = label;
    b.setAttribute('aria-label', label);
  }
  function ensureToggle() {
    var tb = titleBar();
    if (!tb) return;
    var b = tb.querySelector('.theme-toggle');
    if (!b) {
      b = D.createElement('button');
      b.type = 'button';
      b.className = 'theme-toggle';
      b.setAttribute('data-act', 'theme');
      var min = tb.querySelector('.wb[data-act="min"]');
      if (min) min.parentNode.insertBefore(b, min); else tb.appendChild(b);
    }
    if (!b.__toolBound) {
      b.__toolBound = true;
      on(b, 'click', function () { setTheme(currentTheme() === 'light' ? 'dark' : 'light', true); });
    }
    refreshToggle();
  }
  var toggleCheck = guard(function () { ensureToggle(); post('__theme:' + currentTheme()); });

  guard(function () {
    var t = savedTheme();
    var r = root();
    if (r) r.setAttribute('data-theme', t);
    post('__theme:' + t);
  })();
  toggleCheck();

  // ---- title bar -----------------------------------------------------------------------------
  var INTERACTIVE = 'button,a,input,select,textarea,[data-act]';
  var INTERACTIVE_DBL = 'button,a,input,select,textarea,label,[data-act],[role="button"]';
  function hitsInteractive(target, tb, selector) {
    for (var el = target; el && el !== tb; el = el.parentElement) {
      if (el.matches && el.matches(selector)) return true;
    }
    return false;
  }
  var customUi = false;
  function detectCustomUi() {
    customUi = !!(D.getElementById('settingsMask') && D.getElementById('aboutMask'));
    return customUi;
  }
  W.__bindToolWindow = guard(function (opts) {
    var o = opts || {};
    ensureToggle();
    if (!detectCustomUi()) { ensureBrand(); ensureChromeButtons(); }
    var tb = titleBar();
    if (!tb) return;
    if (!tb.__toolDragBound) {
      tb.__toolDragBound = true;
      on(tb, 'mousedown', function (e) {
        if (e.button !== 0 || hitsInteractive(e.target, tb, INTERACTIVE)) return;
        e.preventDefault();
        e.stopPropagation();
        post('drag');
      });
    }
    if (o.buttons) {
      var buttons = tb.querySelectorAll('.wb[data-act]');
      for (var i = 0; i < buttons.length; i++) {
        var b = buttons[i];
        var act = b.getAttribute('data-act');
        if (b.__toolActBound || (act !== 'min' && act !== 'max' && act !== 'close')) continue;
        b.__toolActBound = true;
        on(b, 'click', (function (a) { return function () { post(a); }; })(act));
      }
    }
  });

  // A second press within 500 ms and 5 px maximises; any other press in between breaks the pair.
  var lastPress = null;
  try {
    D.addEventListener('mousedown', guard(function (e) {
      if (e.button !== 0) return;
      var tb = titleBar();
      var inBar = tb && e.target && tb.contains(e.target) && !hitsInteractive(e.target, tb, INTERACTIVE_DBL);
      if (!inBar) { lastPress = null; return; }
      var t = performance.now();
      if (lastPress && t - lastPress.t >= 0 && t - lastPress.t <= DBL_MS && Math.abs(e.clientX - lastPress.x) <= DBL_PX &&
          Math.abs(e.clientY - lastPress.y) <= DBL_PX) {
        lastPress = null;
        e.stopPropagation();
        e.preventDefault();
        post('max');
        return;
      }
      lastPress = { t: t, x: e.clientX, y: e.clientY };
    }), true);
  } catch (e) { /* ignore */ }

  // ---- dropped files -------------------------------------------------------------------------
  function carriesFiles(e) {
    var dt = e.dataTransfer;
    if (!dt || !dt.types) return false;
    for (var i = 0; i < dt.types.length; i++) if (dt.types[i] === 'Files') return true;
    return false;
  }
  try {
    W.addEventListener('dragover', guard(function (e) {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
    }), true);
    W.addEventListener('drop', guard(function (e) {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      e.stopPropagation();
      var files = e.dataTransfer.files;
      if (files && files.length > 0 && typeof wv.postMessageWithAdditionalObjects === 'function')
        wv.postMessageWithAdditionalObjects({ type: 'dropFiles' }, files);
    }), true);
  } catch (e) { /* ignore */ }

  // ---- dialog layer --------------------------------------------------------------------------
  var LAYER_CSS =
    '.ui-mask{position:fixed;inset:0;z-index:2147483647;display:none;align-items:center;justify-content:center;background:rgba(0,0,0,.48)}' +
    '.ui-mask.open{display:flex}' +
    '.ui-box{width:min(440px,calc(100vw - 48px));box-sizing:border-box;background:var(--panel,#1E2025);color:var(--text,#F5F7FB);' +
    'border:1px solid var(--line-2,#383D47);border-radius:var(--r-lg,14px);box-shadow:0 18px 48px rgba(0,0,0,.45);padding:18px 18px 14px;font:13px/1.6 var(--font,sans-serif);user-select:text;-webkit-user-select:text}' +
    '.ui-title{font-size:14px;font-weight:600;margin:0 0 8px}' +
    '.ui-text{white-space:pre-wrap;word-break:break-word;max-height:50vh;overflow:auto;color:var(--text-2,#C7CFDB)}' +
    '.ui-input{display:none;width:100%;box-sizing:border-box;margin-top:10px;height:34px;padding:0 10px;border-radius:var(--r-sm,7px);border:1px solid var(--line-2,#383D47);background:var(--bg-2,#191B1F);color:var(--text,#F5F7FB);font:inherit;outline:none}' +
    '.ui-input:focus{border-color:var(--accent,#4C8DFF);box-shadow:0 0 0 3px var(--accent-dim,rgba(76,141,255,.13))}' +
    '.ui-prompt .ui-input{display:block}' +
    '.ui-btns{display:flex;justify-content:flex-end;gap:8px;margin-top:16px}' +
    '.ui-btn{height:32px;min-width:72px;padding:0 14px;border-radius:var(--r-sm,7px);border:1px solid var(--line-2,#383D47);background:var(--card,#22252B);color:var(--text,#F5F7FB);font:inherit;cursor:pointer}' +
    '.ui-btn:hover{background:var(--card-hover,#272B32)}' +
    '.ui-btn.ok{border-color:transparent;background:var(--accent,#4C8DFF);color:#fff}' +
    '.ui-btn:focus-visible{outline:2px solid var(--accent-2,#6FA3FF);outline-offset:2px}' +
    '.ui-alert .ui-btn.cancel{display:none}';
  function buildLayer() {
    if (W.__uiLayer) return W.__uiLayer;
    var style = D.createElement('style');
    style.textContent = LAYER_CSS;
    (D.head || D.documentElement).appendChild(style);
    var mask = D.createElement('div');
    mask.className = 'ui-mask';
    mask.innerHTML = '<div class="ui-box" role="dialog" aria-modal="true"><div class="ui-title"></div>' +
      '<div class="ui-text"></div><input class="ui-input" type="text" spellcheck="false">' +
      '<div class="ui-btns"><button type="button" class="ui-btn cancel">取消</button>' +
      '<button type="button" class="ui-btn ok">确定</button></div></div>';
    D.body.appendChild(mask);
    var layer = {
      mask: mask, box: mask.firstChild, title: mask.querySelector('.ui-title'), text: mask.querySelector('.ui-text'),
      input: mask.querySelector('.ui-input'), ok: mask.querySelector('.ok'), cancel: mask.querySelector('.cancel'),
      finish: null
    };
    function done(ok) { if (layer.finish) layer.finish(ok); }
    on(layer.ok, 'click', function () { done(true); });
    on(layer.cancel, 'click', function () { done(false); });
    on(mask, 'mousedown', function (e) { if (e.target === mask) done(false); });
    // Keys are taken on the window, ahead of the page: focus may have left the box (a press on its
    // text puts it on the body), and Tab must not reach the page behind the mask.
    on(W, 'keydown', function (e) {
      if (!layer.finish || e.isComposing || e.keyCode === 229) return;  // closed, or the IME's own Enter
      if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); done(false); return; }
      var prompt = mask.classList.contains('ui-prompt');
      if (e.key === 'Enter') {
        if (prompt && D.activeElement !== layer.input) return;
        if (!prompt && D.activeElement === layer.cancel) return;
        e.preventDefault();
        e.stopPropagation();
        done(true);
      } else if (e.key === 'Tab') {
        var items = [layer.ok];
        if (!mask.classList.contains('ui-alert')) items.unshift(layer.cancel);
        if (prompt) items.unshift(layer.input);
        var i = items.indexOf(D.activeElement);
        var next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : (i < 0 || i >= items.length - 1 ? 0 : i + 1);
        e.preventDefault();
        e.stopPropagation();
        items[next].focus();
      }
    }, true);
    W.__uiLayer = layer;
    return layer;
  }
  var dialogQueue = Promise.resolve();
  function whenBody() {
    if (D.body) return Promise.resolve();
    return new Promise(function (resolve) { D.addEventListener('DOMContentLoaded', function () { resolve(); }, { once: true }); });
  }
  function showDialog(kind, text, title, value, okText) {
    var job = dialogQueue.then(whenBody).then(function () {
      return new Promise(function (resolve) {
        var layer = buildLayer();
        var back = D.activeElement;
        layer.mask.className = 'ui-mask open ui-' + kind;
        layer.title.textContent = title == null || title === '' ? (kind === 'confirm' ? '请确认' : '提示') : String(title);
        layer.text.textContent = text == null ? '' : String(text);
        layer.ok.textContent = okText ? String(okText) : '确定';
        layer.input.value = value == null ? '' : String(value);
        layer.finish = function (ok) {
          layer.finish = null;
          layer.mask.className = 'ui-mask';
          try { if (back && back.focus) back.focus(); } catch (e) { /* ignore */ }
          if (kind === 'prompt') resolve(ok ? layer.input.value : null);
          else if (kind === 'confirm') resolve(!!ok);
          else resolve(true);
        };
        if (kind === 'prompt') { layer.input.focus(); layer.input.select(); } else layer.ok.focus();
      });
    });
    dialogQueue = job.catch(function () {});
    return job;
  }
  W.uiAlert = function (text, title) { return showDialog('alert', text, title).then(function () {}); };
  W.uiConfirm = function (text, title, okText) { return showDialog('confirm', text, title, null, okText); };
  W.uiPrompt = function (text, value, title) { return showDialog('prompt', text, title, value); };

  // ---- settings and About layer --------------------------------------------------------------
  var ui = null;  // built at boot: the two dialogs and the effect layers
  var booted = false;
  var prefsBusy = false;

  function reducedMotion() {
    try { return !!(W.matchMedia && W.matchMedia('(prefers-reduced-motion: reduce)').matches); } catch (e) { return false; }
  }
  function effectsOn() {
    return settings.motion && !reducedMotion() && !customUi && !(D.body && D.body.classList.contains('toolui-no-motion'));
  }
  function el(tag, cls, html) {
    var e = D.createElement(tag);
    if (cls) e.className = cls;
    if (html != null) e.innerHTML = html;
    return e;
  }
  function ensureBrand() {
    var tb = titleBar();
    if (!tb || tb.querySelector('.title-brand')) return;
    var title = tb.querySelector('.title') || D.getElementById('tbTitle');
    if (!title) return;
    var wrap = el('span', 'title-wrap');
    title.parentNode.insertBefore(wrap, title);
    wrap.appendChild(title);
    var brand = el('span', 'title-brand');
    brand.textContent = BRAND;
    wrap.appendChild(brand);
  }
  function ensureChromeButtons() {
    var tb = titleBar();
    if (!tb) return;
    var anchor = tb.querySelector('.theme-toggle') || tb.querySelector('.wb[data-act="min"]');
    function make(cls, label, icon, open, sparks) {
      var b = tb.querySelector('.' + cls);
      if (!b) {
        b = el('button', cls, icon);
        b.type = 'button';
        b.title = label;
        b.setAttribute('aria-label', label);
        b.setAttribute('aria-expanded', 'false');
        if (anchor) anchor.parentNode.insertBefore(b, anchor); else tb.appendChild(b);
      }
      if (!b.__toolBound) {
        b.__toolBound = true;
        on(b, 'click', function (e) {
          var r = b.getBoundingClientRect();
          var keyboard = e.detail === 0;
          burst(keyboard ? r.left + r.width / 2 : e.clientX, keyboard ? r.top + r.height / 2 : e.clientY, sparks);
          open();
        });
      }
      return b;
    }
    var about = make('toolui-about-toggle', '关于', ICON_INFO, function () { openDialog('about'); }, 14);
    anchor = about;
    make('toolui-settings-toggle', '界面设置', ICON_GEAR, function () { openDialog('settings'); }, 8);
  }

  function buildDialogs() {
    if (ui) return ui;
    var sm = el('div', 'toolui-mask');
    sm.id = 'tooluiSettingsMask';
    sm.hidden = true;
    var rows =
      '<div class="toolui-row"><div class="toolui-label"><b>文字大小</b><span>内容区、控件、状态栏</span></div>' +
      '<div class="toolui-seg" role="group" aria-label="文字大小">' +
      SIZES.map(function (s, i) { return '<button type="button" data-size="' + s + '">' + SIZE_LABELS[i] + '</button>'; }).join('') +
      '</div></div>' +
      '<div class="toolui-row"><div class="toolui-label"><b>文字颜色</b><span class="toolui-color-note"></span></div>' +
      '<div class="toolui-ctl"><input type="color" class="toolui-color" aria-label="文字颜色">' +
      '<button type="button" class="toolui-reset">恢复主题色</button></div></div>' +
      '<div class="toolui-row"><div class="toolui-label"><b>界面动效</b><span>聚光、涟漪、按钮与弹窗动画</span></div>' +
      '<button type="button" class="toolui-switch" data-key="motion" role="switch" aria-label="界面动效"><i></i></button></div>' +
      '<div class="toolui-row"><div class="toolui-label"><b>保存窗口大小</b><span>关闭后每次启动使用默认尺寸</span></div>' +
      '<button type="button" class="toolui-switch" data-key="saveSize" role="switch" aria-label="保存窗口大小"><i></i></button></div>' +
      '<div class="toolui-row"><div class="toolui-label"><b>保存窗口位置</b><span>关闭后每次启动居中显示</span></div>' +
      '<button type="button" class="toolui-switch" data-key="savePos" role="switch" aria-label="保存窗口位置"><i></i></button></div>';
    sm.innerHTML = '<div class="toolui-box" role="dialog" aria-modal="true" aria-label="界面设置">' +
      '<div class="toolui-spot"></div>' +
      '<div class="toolui-head"><span>界面设置</span><button type="button" class="toolui-close" aria-label="关闭设置" title="关闭">' + ICON_X + '</button></div>' +
      '<div class="toolui-body">' + rows + '</div>' +
      '<div class="toolui-foot">设置保存在本机，仅影响当前工具；窗口开关在关闭时生效。</div></div>';

    var am = el('div', 'toolui-mask');
    am.id = 'tooluiAboutMask';
    am.hidden = true;
    am.innerHTML = '<div class="toolui-box toolui-about-box" role="dialog" aria-modal="true" aria-label="关于">' +
      '<div class="toolui-head"><span>关于</span><button type="button" class="toolui-close" aria-label="关闭关于" title="关闭">' + ICON_X + '</button></div>' +
      '<div class="toolui-about-main"><div class="toolui-about-icon"><img alt=""></div>' +
      '<div class="toolui-about-id"><div class="toolui-about-name"></div><div class="toolui-about-meta"><span class="toolui-about-tool"></span>' +
      '<span class="toolui-chip" title="版本"></span></div></div></div>' +
      '<p class="toolui-about-desc"></p>' +
      '<div class="toolui-about-lines"><div><span>作者：</span><b class="toolui-about-author"></b></div></div>' +
      '<div class="toolui-foot toolui-about-foot"><span></span><span></span></div></div>';
    D.body.appendChild(sm);
    D.body.appendChild(am);

    var glow = el('div', 'toolui-glow');
    var ripples = el('div', 'toolui-ripple-layer');
    D.body.appendChild(glow);
    D.body.appendChild(ripples);

    ui = { settings: sm, about: am, glow: glow, ripples: ripples, open: null, back: null, hideTimer: 0 };

    var sBox = sm.firstChild;
    var segs = sm.querySelectorAll('.toolui-seg button');
    for (var i = 0; i < segs.length; i++) {
      on(segs[i], 'click', function (e) {
        settings.textSize = e.currentTarget.getAttribute('data-size');
        applySettings();
        saveSettings();
      });
    }
    var color = sm.querySelector('.toolui-color');
    on(color, 'input', function () {
      if (!COLOR_RE.test(color.value)) return;
      settings[currentTheme() === 'light' ? 'textColorLight' : 'textColorDark'] = color.value;
      applySettings();
      saveSettings();
    });
    on(sm.querySelector('.toolui-reset'), 'click', function () {
      settings[currentTheme() === 'light' ? 'textColorLight' : 'textColorDark'] = '';
      applySettings();
      saveSettings();
    });
    var switches = sm.querySelectorAll('.toolui-switch');
    for (var j = 0; j < switches.length; j++) {
      on(switches[j], 'click', function (e) {
        var key = e.currentTarget.getAttribute('data-key');
        settings[key] = !settings[key];
        if (key === 'motion') { applySettings(); saveSettings(); startEffects(); return; }
        saveSettings();
        refreshControls();
        toolHost.setWinPrefs(settings.saveSize, settings.savePos).then(takeWinPrefs);
      });
    }
    on(sm.querySelector('.toolui-close'), 'click', function () { closeDialog(); });
    on(am.querySelector('.toolui-close'), 'click', function () { closeDialog(); });
    [sm, am].forEach(function (mask) {
      on(mask, 'mousedown', function (e) { if (e.target === mask) closeDialog(); });
    });
    on(am.querySelector('.toolui-about-icon'), 'click', function (e) { burst(e.clientX, e.clientY, 12); });
    // Spotlight inside the settings box and a slight tilt of the About box.
    on(sBox, 'mousemove', function (e) {
      if (!effectsOn()) return;
      var r = sBox.getBoundingClientRect();
      sBox.style.setProperty('--mx', (e.clientX - r.left) + 'px');
      sBox.style.setProperty('--my', (e.clientY - r.top) + 'px');
    });
    var aBox = am.firstChild;
    on(aBox, 'mousemove', function (e) {
      if (!effectsOn()) { aBox.style.transform = ''; return; }
      var r = aBox.getBoundingClientRect();
      var px = Math.max(0, Math.min(1, (e.clientX - r.left) / r.width)) * 2 - 1;
      var py = Math.max(0, Math.min(1, (e.clientY - r.top) / r.height)) * 2 - 1;
      aBox.style.transform = 'perspective(900px) rotateX(' + (-py * 1.1).toFixed(3) + 'deg) rotateY(' + (px * 1.3).toFixed(3) + 'deg)';
    });
    on(aBox, 'mouseleave', function () { aBox.style.transform = ''; });
    return ui;
  }

  function cycleFocus(mask, e) {
    var items = Array.prototype.filter.call(mask.querySelectorAll('button,a[href],input'), function (x) {
      return x.offsetParent !== null && !x.disabled;
    });
    if (!items.length) return;
    var i = items.indexOf(D.activeElement);
    var next = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : (i < 0 || i >= items.length - 1 ? 0 : i + 1);
    e.preventDefault();
    items[next].focus();
  }

  function fillAbout() {
    var am = ui.about;
    var logo = D.querySelector('.tb .logo');
    var img = am.querySelector('.toolui-about-icon img');
    var src = logo && logo.getAttribute('src');
    if (src && logo.style.display !== 'none' && !logo.hidden) { img.src = logo.src; img.parentNode.hidden = false; } else img.parentNode.hidden = true;
    var meta = function (name) { var m = D.querySelector('meta[name="' + name + '"]'); return m ? (m.getAttribute('content') || '') : ''; };
    var toolId = meta('tool-cli').replace(/\.exe$/i, '');
    am.querySelector('.toolui-about-name').textContent = D.title || toolId || '工具箱';
    am.querySelector('.toolui-about-tool').textContent = toolId;
    var version = 'v1.0';
    var spans = D.querySelectorAll('footer span');
    for (var i = spans.length - 1; i >= 0; i--) {
      var t = spans[i].textContent.trim();
      if (/^v\d+(\.\d+){0,2}$/.test(t)) { version = t; break; }
    }
    am.querySelector('.toolui-chip').textContent = version;
    am.querySelector('.toolui-about-desc').textContent = meta('tool-desc') || ABOUT_DESC;
    am.querySelector('.toolui-about-author').textContent = ABOUT_AUTHOR;
    var foot = am.querySelectorAll('.toolui-about-foot span');
    foot[0].textContent = ABOUT_FOOT[0];
    foot[1].textContent = ABOUT_FOOT[1];
  }

  function chromeButton(which) {
    return D.querySelector(which === 'settings' ? '.tb .toolui-settings-toggle' : '.tb .toolui-about-toggle');
  }
  function openDialog(which) {
    if (!ui) return;
    var mask = which === 'settings' ? ui.settings : ui.about;
    if (ui.open === which) return;
    if (ui.open) hideNow();
    else ui.back = D.activeElement;
    clearTimeout(ui.hideTimer);
    if (which === 'about') fillAbout();
    else { refreshControls(); loadWinPrefs(); }
    mask.hidden = false;
    void mask.offsetWidth;  // a layout first, so that adding "show" fades in
    mask.classList.add('show');
    ui.open = which;
    var b = chromeButton(which);
    if (b) b.setAttribute('aria-expanded', 'true');
    ui.glow.classList.remove('on');
    setTimeout(guard(function () {
      if (ui.open !== which) return;
      var c = mask.querySelector('.toolui-close');
      if (c) c.focus();
    }), 40);
    syncBorder();
  }
  // Switching dialogs hides the open one at once.
  function hideNow() {
    var which = ui.open;
    var mask = which === 'settings' ? ui.settings : ui.about;
    mask.classList.remove('show');
    mask.hidden = true;
    var b = chromeButton(which);
    if (b) b.setAttribute('aria-expanded', 'false');
    ui.open = null;
  }
  function closeDialog() {
    if (!ui || !ui.open) return;
    var which = ui.open;
    var mask = which === 'settings' ? ui.settings : ui.about;
    mask.classList.remove('show');
    var b = chromeButton(which);
    if (b) b.setAttribute('aria-expanded', 'false');
    ui.open = null;
    clearTimeout(ui.hideTimer);
    ui.hideTimer = setTimeout(guard(function () {
      if (ui.open !== which) mask.hidden = true;
      syncBorder();
    }), MASK_HIDE_MS);
    var back = ui.back;
    ui.back = null;
    try { if (back && back.focus && D.contains(back)) back.focus(); } catch (e) { /* ignore */ }
  }

  function parseColor(text) {
    var m = /rgba?\(\s*([\d.]+)[,\s]+([\d.]+)[,\s]+([\d.]+)(?:\s*[,/]\s*([\d.]+%?))?\s*\)/.exec(text || '');
    if (!m) return null;
    var a = m[4] == null ? 1 : (m[4].slice(-1) === '%' ? parseFloat(m[4]) / 100 : parseFloat(m[4]));
    return [parseFloat(m[1]), parseFloat(m[2]), parseFloat(m[3]), a];
  }
  function syncBorder() {
    if (!ui) return;
    if (!ui.open) { post('__border:reset'); return; }
    var mask = ui.open === 'settings' ? ui.settings : ui.about;
    var over = parseColor(getComputedStyle(mask).backgroundColor);
    var under = parseColor(getComputedStyle(D.body).backgroundColor);
    if (!over || !under) return;
    var hex = '';
    for (var i = 0; i < 3; i++) {
      var v = Math.round(over[i] * over[3] + under[i] * (1 - over[3]));
      v = Math.max(0, Math.min(255, v));
      hex += (v < 16 ? '0' : '') + v.toString(16);
    }
    post('__border:' + hex);
  }

  function customColor() { return currentTheme() === 'light' ? settings.textColorLight : settings.textColorDark; }
  function refreshControls() {
    if (!ui) return;
    var sm = ui.settings;
    var segs = sm.querySelectorAll('.toolui-seg button');
    for (var i = 0; i < segs.length; i++) {
      var onSeg = segs[i].getAttribute('data-size') === settings.textSize;
      segs[i].classList.toggle('on', onSeg);
      segs[i].setAttribute('aria-pressed', onSeg ? 'true' : 'false');
    }
    sm.querySelector('.toolui-color-note').textContent = (currentTheme() === 'light' ? '浅色' : '深色') + '模式单独保存';
    var c = customColor();
    if (!c) {
      var base = parseColor(getComputedStyle(D.body).color);
      c = base ? '#' + base.slice(0, 3).map(function (v) { var h = Math.round(v).toString(16); return h.length < 2 ? '0' + h : h; }).join('') : '#f5f7fb';
    }
    sm.querySelector('.toolui-color').value = c.toLowerCase();
    var switches = sm.querySelectorAll('.toolui-switch');
    for (var j = 0; j < switches.length; j++) {
      var onSw = !!settings[switches[j].getAttribute('data-key')];
      switches[j].classList.toggle('on', onSw);
      switches[j].setAttribute('aria-checked', onSw ? 'true' : 'false');
    }
  }
  function applySettings() {
    applyRootSettings();
    var c = customColor();
    var targets = [D.querySelector('main'), D.querySelector('footer')];
    if (ui) { targets.push(ui.settings.firstChild, ui.about.firstChild); }
    targets.forEach(function (t) {
      if (!t) return;
      ['--text', '--text-2', '--text-3'].forEach(function (p) {
        if (c) t.style.setProperty(p, c); else t.style.removeProperty(p);
      });
    });
    refreshControls();
  }

  function takeWinPrefs(r) {
    if (!r || r.ok === false || r.timeout) return;
    if (typeof r.saveSize === 'boolean') settings.saveSize = r.saveSize;
    if (typeof r.savePos === 'boolean') settings.savePos = r.savePos;
    refreshControls();
  }
  function loadWinPrefs() {
    if (prefsBusy) return;
    prefsBusy = true;
    toolHost.getWinPrefs().then(function (r) { prefsBusy = false; guard(takeWinPrefs)(r); });
  }

  // ---- effects -------------------------------------------------------------------------------
  var glowFrame = 0, glowLast = 0, glowX = 0, glowY = 0;
  function moveGlow() {
    glowFrame = 0;
    glowLast = performance.now();
    if (!ui) return;
    ui.glow.style.transform = 'translate(' + (glowX - 260) + 'px,' + (glowY - 260) + 'px)';
  }
  function startEffects() {
    if (!ui) return;
    if (!effectsOn()) { ui.glow.classList.remove('on'); ui.ripples.textContent = ''; }
  }
  // The box of an element in window pixels. Inside a zoomed block (the text size of main and the
  // footer) this engine reports boxes in the block's own, unzoomed units; engines that already
  // report window pixels are told apart once with a zoomed probe.
  var zoomedBoxesScaled = null;
  function windowBox(node) {
    var r = node.getBoundingClientRect();
    var z = 1;
    for (var p = node; p && p.nodeType === 1; p = p.parentElement) {
      var v = parseFloat(getComputedStyle(p).zoom);
      if (v > 0) z *= v;
    }
    if (z === 1) return r;
    if (zoomedBoxesScaled === null) {
      var probe = el('div');
      probe.style.cssText = 'position:fixed;left:0;top:0;width:40px;height:1px;zoom:2;visibility:hidden;pointer-events:none';
      D.body.appendChild(probe);
      zoomedBoxesScaled = probe.getBoundingClientRect().width > 60;
      probe.remove();
    }
    if (zoomedBoxesScaled) return r;
    return { left: r.left * z, top: r.top * z, width: r.width * z, height: r.height * z };
  }
  function ripple(button) {
    if (!effectsOn() || !ui) return;
    var r = windowBox(button);
    var d = Math.max(24, Math.min(88, Math.max(r.width, r.height) * 1.12));
    var ring = el('span', 'toolui-ripple');
    ring.style.width = ring.style.height = d + 'px';
    ring.style.left = (r.left + r.width / 2 - d / 2) + 'px';
    ring.style.top = (r.top + r.height / 2 - d / 2) + 'px';
    ui.ripples.appendChild(ring);
    setTimeout(function () { ring.remove(); }, 520);
  }
  function burst(x, y, count) {
    if (!effectsOn() || !D.body) return;
    var box = el('div', 'toolui-burst');
    box.style.left = x + 'px';
    box.style.top = y + 'px';
    var step = Math.PI * 2 / count;
    for (var i = 0; i < count; i++) {
      var a = i * step + (Math.random() * 2 - 1) * 0.225;
      var dist = 18 + Math.random() * 36;
      var s = el('i', 'toolui-spark');
      s.style.setProperty('--dx', (Math.cos(a) * dist).toFixed(1) + 'px');
      s.style.setProperty('--dy', (Math.sin(a) * dist - 6).toFixed(1) + 'px');
      s.style.setProperty('--rot', ((Math.random() * 2 - 1) * 120).toFixed(0) + 'deg');
      s.style.background = i % 3 === 0 ? 'var(--accent)' : 'var(--accent-2)';
      box.appendChild(s);
    }
    var ring = el('b', 'toolui-burst-ring');
    box.appendChild(ring);
    D.body.appendChild(box);
    setTimeout(function () { ring.remove(); }, 650);
    setTimeout(function () { box.remove(); }, 780);
  }
  function bindEffects() {
    on(D, 'pointermove', function (e) {
      if (!ui) return;
      if (!effectsOn() || e.pointerType !== 'mouse' || ui.open) { ui.glow.classList.remove('on'); return; }
      glowX = e.clientX;
      glowY = e.clientY;
      ui.glow.classList.add('on');
      if (glowFrame) return;
      // At most one update per 32 ms, and only while the pointer moves: an idle page draws nothing.
      var wait = 32 - (performance.now() - glowLast);
      if (wait > 0) glowFrame = setTimeout(function () { glowFrame = requestAnimationFrame(moveGlow); }, wait);
      else glowFrame = requestAnimationFrame(moveGlow);
    });
    on(D.documentElement, 'mouseleave', function () { if (ui) ui.glow.classList.remove('on'); });
    on(D, 'pointerdown', function (e) {
      if (e.button !== 0) return;
      var b = e.target && e.target.closest && e.target.closest('button');
      if (b && !b.disabled) ripple(b);
    }, true);
    // On the document rather than the dialog: a press on a dialog's text leaves the focus on the body.
    on(D, 'keydown', function (e) {
      if (!ui || !ui.open) return;
      if (e.key === 'Escape') { e.preventDefault(); closeDialog(); }
      else if (e.key === 'Tab') cycleFocus(ui.open === 'settings' ? ui.settings : ui.about, e);
    });
  }

  // ---- boot ----------------------------------------------------------------------------------
  function boot() {
    if (booted) return;
    if (detectCustomUi()) { booted = true; return; }
    booted = true;
    guard(ensureBrand)();
    guard(buildDialogs)();
    guard(ensureChromeButtons)();
    guard(applySettings)();
    guard(bindEffects)();
    guard(startEffects)();
    guard(loadWinPrefs)();
    guard(function () {
      new MutationObserver(guard(function () { applySettings(); syncBorder(); }))
        .observe(D.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    })();
    guard(syncBorder)();
  }
  function refreshAfterLoad() {
    if (customUi) return;
    guard(ensureBrand)();
    guard(ensureChromeButtons)();
    guard(applySettings)();
  }
  guard(function () {
    if (D.readyState === 'loading') D.addEventListener('DOMContentLoaded', guard(function () { toggleCheck(); boot(); }), { once: true });
    else { toggleCheck(); boot(); }
    W.addEventListener('load', guard(function () {
      toggleCheck();
      if (!booted) boot(); else refreshAfterLoad();
    }), { once: true });
  })();

  raise(D, 'toolhost:ready', null);
})();
