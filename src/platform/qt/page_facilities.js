// Host facilities placed in the main window's page before any page script runs. The transport
// library is pasted in front of this text at injection time, inside the same closed scope.
  if (location.protocol !== 'kestro:' || location.host !== 'app') return;

  const pending = new Map();
  const listeners = new Map();
  const waiting = [];
  let host = null;
  let nextId = 1;

  const whenReady = (fn) => (host ? fn(host) : waiting.push(fn));

  new QWebChannel(qt.webChannelTransport, (channel) => {
    host = channel.objects.kestroHost;
    host.replied.connect((id, ok, payload) => {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (!ok) return call.reject(payload);
      let value;
      try {
        value = JSON.parse(payload);
      } catch (e) {
        return call.reject(String(e && e.message));
      }
      call.resolve(value);
    });
    host.event.connect((name, payloadJson) => {
      const handlers = listeners.get(name);
      if (!handlers || handlers.size === 0) return;
      let payload;
      try {
        payload = JSON.parse(payloadJson);
      } catch {
        return;
      }
      for (const handler of [...handlers]) {
        try {
          handler({ event: name, payload });
        } catch (e) {
          setTimeout(() => { throw e; });
        }
      }
    });
    waiting.splice(0).forEach((fn) => fn(host));
  });

  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      let argsJson;
      try {
        argsJson = JSON.stringify(args === undefined ? null : args);
      } catch (e) {
        pending.delete(id);
        return reject(String(e && e.message));
      }
      whenReady((h) => h.invoke(id, String(command), argsJson));
    });

  const listen = (channelName, handler) => {
    const name = String(channelName);
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    if (!listeners.has(name)) {
      listeners.set(name, new Set());
      whenReady((h) => h.listening(name));
    }
    const entry = (e) => handler(e);
    listeners.get(name).add(entry);
    return Promise.resolve(() => {
      listeners.get(name)?.delete(entry);
    });
  };

  Object.defineProperty(window, 'kestroHost', {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
  // alert shows a native box and does not hold the page up; confirm stays the engine's blocking
  // dialog, which the host answers with a native OK/Cancel box.
  window.alert = function alert(message) {
    const text = arguments.length === 0 ? '' : String(message);
    whenReady((h) => h.alert(text));
  };
