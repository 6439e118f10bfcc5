// A promise settled in a later task of the page, not in a microtask: long work that awaits it
// between steps lets the page draw and take input in between. Asked for through a message
// channel rather than a timer: timers may be held back (a hidden page's, a paused clock's).
const channel = typeof MessageChannel === 'function' ? new MessageChannel() : null;
const waiting = [];
if (channel) {
  channel.port1.onmessage = () => waiting.shift()?.();
  channel.port1.unref?.(); // outside a page (tests under Node) the channel keeps nothing alive
}

export function nextTask() {
  return new Promise((resolve) => {
    if (!channel) {
      setTimeout(resolve, 0);
      return;
    }
    waiting.push(resolve);
    channel.port2.postMessage(null);
  });
}
