// One relay's connection: its socket over time, the wait before it is dialled again, whether it is
// still alive, and the subscriptions other modules hold on it.
//
// The link outlives its sockets. `connect` dials now; a socket that drops or cannot be made is
// reported to the owner (`lost`, `unreachable`), who decides whether to `retryLater` (back-off:
// 1 s doubling to 30 s, reset by a successful open) or to `close` the link for good. A closed link
// never dials again.
//
// A socket can look open long after its connection died (the machine slept, the network went away
// without a reset): `probe` asks a question every relay answers ("REQ" for an id nothing has, which
// ends at "EOSE" alone), and a socket that says nothing back within PROBE_MS (or its pace) is
// replaced. Any frame counts as an answer.
//
// `send(frame)` writes a frame on the current socket, or nowhere when there is none (what is lost
// is the owner's to send again on the next open). `subscribe(id, filter, handlers)` sends a "REQ"
// and registers `handlers` for that id until it is subscribed again or the socket goes. Every frame
// but the probe's goes to the owner's `frame` first (publishes and queries are answered there);
// the owner passes the rest on with `deliver`, which hands a subscription's "EVENT", "EOSE" and
// "CLOSED" to its handlers, also those the relay sent before it read a "CLOSE" for it.
//
// Everything runs on the page thread, in the socket's event handlers; a throwing `send` is left to
// the close handler, which always follows it.
import { createPace } from './pace.js';

export const PROBE_MS = 15000;
const PROBE_ID = 'kestro-probe';
// Matches no event, so every relay answers it with "EOSE" alone.
const PROBE_FILTER = { ids: ['0'.repeat(64)] };

const FIRST_BACKOFF_MS = 1000;
const MAX_BACKOFF_MS = 30000;

/** The wait before each new attempt: 1 s doubling to 30 s, back to 1 s once a socket opened. */
export function createBackoff() {
  let next = FIRST_BACKOFF_MS;
  return {
    /** The wait before the next attempt, the one after it doubled. */
    take() {
      const ms = next;
      next = Math.min(MAX_BACKOFF_MS, next * 2);
      return ms;
    },
    reset() {
      next = FIRST_BACKOFF_MS;
    },
  };
}

/**
 * @param {object} deps
 * @param {string} deps.url
 * @param {boolean} deps.own  one of the user's relays (the owner may make it one later)
 * @param {object} deps.owner  told what happens to the socket:
 *   `dialing()` a socket is being made; `opened()` it opened; `frame(frame)` a frame that no
 *   subscription of the link took; `socketGone()` the socket is forgotten (dropped, replaced or
 *   closed); `lost(wasOpen)` it closed by itself; `unreachable()` no socket could be made;
 *   `redialing(wasOpen)` the link let its socket go to dial again at once
 */
export function createLink({ url, own, owner }) {
  const backoff = createBackoff();
  let ws = null;
  let retryTimer = null;
  let probeTimer = null;
  let probeSentAt = 0;
  let dialedAt = 0;
  let gone = false;
  const subscriptions = new Map(); // id -> handlers, for the current socket

  const link = {
    url,
    own,
    connected: false,
    failed: false, // the last attempt failed or the socket closed; cleared by an open
    heardAt: 0,
    limits: null, // { maxSubscriptions, maxMessageLength } once the relay's document is read
    pace: createPace(),

    /** Dials now (a wait for the next attempt ends). */
    connect() {
      if (gone) return;
      clearTimeout(retryTimer);
      retryTimer = null;
      owner.dialing();
      dialedAt = Date.now();
      let socket;
      try {
        socket = new WebSocket(url);
      } catch {
        link.failed = true;
        owner.unreachable();
        return;
      }
      ws = socket;
      let opened = false;
      socket.onopen = () => {
        if (ws !== socket) return;
        opened = true;
        link.connected = true;
        link.failed = false;
        backoff.reset();
        link.heardAt = Date.now();
        // Opening costs one to three round trips (TCP, TLS, the upgrade): a generous first estimate.
        link.pace.timed(link.heardAt - dialedAt);
        owner.opened();
      };
      socket.onmessage = (m) => {
        if (ws !== socket) return;
        heard();
        const frame = parseFrame(m.data);
        if (frame && !answersProbe(frame)) owner.frame(frame);
      };
      socket.onerror = () => closeQuietly(socket);
      socket.onclose = () => {
        if (ws !== socket) return;
        link.failed = true;
        detach();
        owner.lost(opened);
      };
    },

    /** Dials again after the back-off wait. */
    retryLater() {
      if (gone) return;
      retryTimer = setTimeout(() => link.connect(), backoff.take());
    },

    /** Whether a socket is open or being opened. */
    hasSocket: () => ws !== null,

    /** Whether the link is waiting out its back-off (no socket, an attempt due). */
    waiting: () => !ws && retryTimer !== null,

    /** Drops whatever socket there is and dials again now, back-off reset. */
    reconnectNow() {
      if (gone) return;
      clearTimeout(retryTimer);
      retryTimer = null;
      const wasOpen = link.connected;
      const socket = detach();
      if (socket) closeQuietly(socket);
      owner.redialing(wasOpen);
      backoff.reset();
      link.connect();
    },

    /** Ends the link: its socket closes and it never dials again. */
    close() {
      gone = true;
      clearTimeout(retryTimer);
      const socket = detach();
      if (socket) closeQuietly(socket, 1000);
    },

    /** Asks the relay a question it always answers; no answer in time and the socket is replaced. */
    probe() {
      if (probeTimer || !ws) return;
      probeSentAt = Date.now();
      link.send(['REQ', PROBE_ID, PROBE_FILTER]);
      probeTimer = setTimeout(() => link.reconnectNow(), link.pace.limit(PROBE_MS));
    },

    send(frame) {
      link.sendText(JSON.stringify(frame));
    },

    sendText(text) {
      try {
        ws?.send(text);
      } catch {
        // the close handler takes over
      }
    },

    /** Sends ["REQ", id, filter] and hands that subscription's frames to `handlers`. */
    subscribe(id, filter, handlers) {
      subscriptions.set(id, handlers);
      link.send(['REQ', id, filter]);
    },

    /** Hands a subscription's frame to its handlers; false when no subscription holds it. */
    deliver(frame) {
      const [type, id, body] = frame;
      const handlers = subscriptions.get(id);
      if (!handlers) return false;
      if (type === 'EVENT') handlers.event?.(body);
      else if (type === 'EOSE') handlers.eose?.();
      else if (type === 'CLOSED') handlers.closed?.(body);
      else return false;
      return true;
    },
  };

  function heard() {
    link.heardAt = Date.now();
    if (probeTimer) {
      clearTimeout(probeTimer);
      probeTimer = null;
    }
  }

  function answersProbe([type, id]) {
    if (id !== PROBE_ID) return false;
    if (type === 'EOSE') {
      if (probeSentAt) link.pace.timed(Date.now() - probeSentAt);
      probeSentAt = 0;
      link.send(['CLOSE', PROBE_ID]);
    }
    return true;
  }

  // Forgets the socket without waiting for its close: a dead connection may never close.
  function detach() {
    const socket = ws;
    clearTimeout(probeTimer);
    probeTimer = null;
    ws = null;
    link.connected = false;
    subscriptions.clear();
    owner.socketGone();
    return socket;
  }

  return link;
}

export function parseFrame(data) {
  try {
    const frame = JSON.parse(data);
    return Array.isArray(frame) ? frame : null;
  } catch {
    return null;
  }
}

function closeQuietly(ws, code) {
  try {
    if (code) ws.close(code);
    else ws.close();
  } catch {
    // closing already
  }
}
