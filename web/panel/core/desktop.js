// The desktop outside the window: notifications, their clicks and the unread count. Inside the
// desktop host these are host commands; in an ordinary browser, notifications use the web
// Notification API once the user has allowed it, and the count is not shown.
export const NOTIFICATION_CHANNEL = 'kestro-notification';

function host() {
  const h = globalThis.kestroHost;
  return h && typeof h.invoke === 'function' && typeof h.listen === 'function' ? h : null;
}

const WebNotification = () => (typeof globalThis.Notification === 'function' ? globalThis.Notification : null);

// tag -> the web Notification showing for it (browser only).
const webShown = new Map();
// What a click on a notification does: the handler of its tag, else the general one.
const tagClicks = new Map();
let clicked = () => {};
const clickedOn = (tag) => (tagClicks.get(tag) ?? clicked)(tag);

// Shows or updates the notification of `tag`; a failure (no notification service, not allowed)
// is silent: the window still shows everything.
export function showNotice(tag, { title, body, call = false }) {
  const h = host();
  if (h) return h.invoke('notify', { tag, title, body, call }).catch(() => {});
  const N = WebNotification();
  if (!N || N.permission !== 'granted') return Promise.resolve();
  try {
    const n = new N(title, { body, tag, renotify: false, requireInteraction: call });
    n.onclick = () => {
      globalThis.focus?.();
      n.close();
      clickedOn(tag);
    };
    webShown.set(tag, n);
  } catch {
    // a browser that only notifies from a service worker
  }
  return Promise.resolve();
}

export function withdrawNotice(tag) {
  const h = host();
  if (h) return h.invoke('notify_withdraw', { tag }).catch(() => {});
  webShown.get(tag)?.close();
  webShown.delete(tag);
  return Promise.resolve();
}

export function showUnreadCount(count) {
  const h = host();
  if (h) return h.invoke('unread_count', { count }).catch(() => {});
  return Promise.resolve();
}

// `onClick(tag)` runs when the user clicks one of this page's notifications; with `tag`, only for
// the notification of that tag (and instead of the general handler).
export function onNoticeClicked(onClick, { tag } = {}) {
  if (tag !== undefined) {
    tagClicks.set(tag, onClick);
    return;
  }
  clicked = onClick;
  host()?.listen(NOTIFICATION_CHANNEL, (e) => {
    const tag = e?.payload?.tag;
    if (typeof tag === 'string') clickedOn(tag);
  });
}

// Asked when the user switches notifications on: a browser needs the user's leave first.
export function askToNotify() {
  const N = WebNotification();
  if (host() || !N || N.permission !== 'default') return;
  try {
    N.requestPermission()?.catch?.(() => {});
  } catch {
    // an older browser without the promise form
  }
}

// Whether the user is looking at the window now.
export function windowActive(doc = globalThis.document) {
  return Boolean(doc && doc.visibilityState === 'visible' && doc.hasFocus());
}
