// Event channels: subscriptions per channel in order of registration; a throwing subscriber never
// keeps the others from being called.
export function createEmitter() {
  const channels = new Map();

  function on(channel, callback) {
    const entry = { callback };
    const list = channels.get(channel) ?? [];
    list.push(entry);
    channels.set(channel, list);
    return () => {
      const current = channels.get(channel);
      const at = current ? current.indexOf(entry) : -1;
      if (at >= 0) current.splice(at, 1);
    };
  }

  function off(channel, callback) {
    const list = channels.get(channel);
    if (!list) return;
    channels.set(
      channel,
      list.filter((entry) => entry.callback !== callback),
    );
  }

  function emit(channel, payload) {
    const list = channels.get(channel);
    if (!list) return;
    for (const entry of [...list]) {
      try {
        entry.callback(payload);
      } catch {
        // A subscriber's failure is its own.
      }
    }
  }

  return { on, off, emit };
}
