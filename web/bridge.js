// Minimal bridge: window.toolHost.run and the host's messages as toolhost: events.
(function () {
  if (window.toolHost || !(window.chrome && window.chrome.webview)) return;
  var wv = window.chrome.webview;
  var pending = new Map();
  var nextId = 1;
  wv.addEventListener('message', function (e) {
    var m = e.data;
    if (typeof m === 'string') {
      window.dispatchEvent(new CustomEvent('toolhost:' + m.replace(/^__/, ''), { detail: m }));
      return;
    }
    if (!m || typeof m.type !== 'string') return;
    if (m.type === 'result' && pending.has(m.id)) {
      var p = pending.get(m.id);
      pending.delete(m.id);
      p({ code: m.code, out: m.out, canceled: !!m.canceled, timeout: !!m.timeout });
      return;
    }
    window.dispatchEvent(new CustomEvent('toolhost:' + m.type, { detail: m }));
  });
  window.toolHost = {
    run: function (args, options) {
      var id = 'h' + (nextId++);
      var o = options || {};
      return new Promise(function (resolve) {
        pending.set(id, resolve);
        wv.postMessage(JSON.stringify({ type: 'run', id: id, args: String(args),
          lane: o.lane || 'control', timeoutMs: o.timeoutMs || 0 }));
      });
    },
    cancel: function (id) { wv.postMessage(JSON.stringify({ type: 'cancel', id: id, policy: 'always' })); },
    post: function (m) { wv.postMessage(m); }
  };
})();
