// The timers the phase machine asks for, each fed back to it as a `timer` input when it fires.
// A timer is named by its name, key and delay: starting one again restarts it, and cancelling a
// name and key cancels every delay of it (the two ring resends, for one).

export function createTimers(fire) {
  const running = new Map(); // `${name}|${key}|${ms}` -> { timeout } or { interval }

  function stop(id) {
    const t = running.get(id);
    if (!t) return;
    clearTimeout(t.timeout);
    clearInterval(t.interval);
    running.delete(id);
  }

  return {
    start({ name, key, ms, callId, side, repeat }) {
      const id = `${name}|${key ?? ''}|${ms}`;
      stop(id);
      const input = { type: 'timer', name, key, callId, side };
      const onFire = () => {
        if (!repeat) running.delete(id);
        fire(input);
      };
      running.set(id, repeat ? { interval: setInterval(onFire, ms) } : { timeout: setTimeout(onFire, ms) });
    },
    cancel(name, key) {
      const prefix = `${name}|${key ?? ''}|`;
      for (const id of [...running.keys()]) if (id.startsWith(prefix)) stop(id);
    },
    clear() {
      for (const id of [...running.keys()]) stop(id);
    },
  };
}
