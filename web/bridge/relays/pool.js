// The relay pool: one long-lived socket per own relay, reconnecting with back-off (1 s doubling to
// 30 s, reset by a successful open). Gift wraps on any subscription go to the unwrap path; the inbox
// feed sends the subscription and follows its frames.
//
// A socket can look open long after its connection died: after the machine slept, or when the
// network went away without a reset, nothing ever reaches the close handler and messages simply
// stop. So the pool reconnects every socket when the network comes back or the page resumes from
// sleep (seen as a watch tick far later than due), and a socket that has said nothing for a few
// minutes is asked a question that every relay answers; no answer in time and it is replaced.
import { GiftWrap } from 'nostr-tools/kinds';
import { parseFrame } from './oneshot.js';

const FIRST_BACKOFF_MS = 1000;
const MAX_BACKOFF_MS = 30000;
export const WATCH_MS = 30000;
export const SILENT_MS = 3 * 60000;
export const PROBE_MS = 15000;
// A watch tick later than this past its time means the page was suspended (hidden pages may run
// their timers up to a minute late, which is no sleep).
export const SLEPT_MS = 2 * 60000;
const PROBE_ID = 'kestro-probe';
// Matches no event, so every relay answers it with "EOSE" alone.
const PROBE_FILTER = { ids: ['0'.repeat(64)] };

export function createRelayPool({ feed, onGiftWrap, onChange, events = globalThis }) {
  const pool = new Map();
  let watch = null;
  let lastTick = 0;

  function connect(record) {
    if (pool.get(record.url) !== record) return;
    let ws;
    try {
      ws = new WebSocket(record.url);
    } catch {
      record.failed = true;
      retryLater(record);
      return;
    }
    record.ws = ws;
    ws.onopen = () => {
      if (record.ws !== ws) return;
      record.connected = true;
      record.failed = false;
      record.backoff = FIRST_BACKOFF_MS;
      record.heardAt = Date.now();
      onChange();
      feed.opened(record);
    };
    ws.onmessage = (m) => {
      if (record.ws !== ws) return;
      heard(record);
      const frame = parseFrame(m.data);
      if (!frame) return;
      if (frame[1] === PROBE_ID) {
        if (frame[0] === 'EOSE') send(ws, ['CLOSE', PROBE_ID]);
        return;
      }
      const ev = frame[2];
      if (frame[0] === 'EVENT' && ev && typeof ev === 'object' && ev.kind === GiftWrap) onGiftWrap(ev, record.url);
      feed.frame(record, frame);
    };
    ws.onerror = () => closeQuietly(ws);
    ws.onclose = () => {
      if (record.ws !== ws) return;
      record.failed = true;
      detach(record);
      onChange();
      retryLater(record);
    };
  }

  function retryLater(record) {
    if (pool.get(record.url) !== record) return;
    record.timer = setTimeout(() => connect(record), record.backoff);
    record.backoff = Math.min(MAX_BACKOFF_MS, record.backoff * 2);
  }

  // Forgets the record's socket without waiting for its close: a dead connection may never close.
  function detach(record) {
    const ws = record.ws;
    clearTimeout(record.probeTimer);
    record.probeTimer = null;
    record.ws = null;
    record.connected = false;
    feed.closed(record);
    return ws;
  }

  // Drops whatever socket the record has and connects again now, back-off reset.
  function reconnectNow(record) {
    if (pool.get(record.url) !== record) return;
    clearTimeout(record.timer);
    const wasConnected = record.connected;
    const ws = detach(record);
    if (ws) closeQuietly(ws);
    if (wasConnected) onChange();
    record.backoff = FIRST_BACKOFF_MS;
    connect(record);
  }

  function heard(record) {
    record.heardAt = Date.now();
    if (record.probeTimer) {
      clearTimeout(record.probeTimer);
      record.probeTimer = null;
    }
  }

  function probe(record) {
    if (record.probeTimer || !record.ws) return;
    send(record.ws, ['REQ', PROBE_ID, PROBE_FILTER]);
    record.probeTimer = setTimeout(() => reconnectNow(record), PROBE_MS);
  }

  function tick() {
    const t = Date.now();
    const slept = t - lastTick > WATCH_MS + SLEPT_MS;
    lastTick = t;
    for (const record of [...pool.values()]) {
      if (slept) reconnectNow(record);
      else if (record.connected && t - record.heardAt >= SILENT_MS) probe(record);
    }
  }

  function wake() {
    for (const record of [...pool.values()]) reconnectNow(record);
    lastTick = Date.now();
  }

  function startWatch() {
    if (watch) return;
    lastTick = Date.now();
    watch = setInterval(tick, WATCH_MS);
  }

  function stopWatch() {
    clearInterval(watch);
    watch = null;
  }

  events?.addEventListener?.('online', wake);
  // Page lifecycle: a page frozen while the machine slept is resumed.
  globalThis.document?.addEventListener?.('resume', wake);

  function drop(record) {
    pool.delete(record.url);
    clearTimeout(record.timer);
    const ws = detach(record);
    if (ws) closeQuietly(ws, 1000);
  }

  return {
    open(urls) {
      for (const url of urls) {
        if (pool.has(url)) continue;
        const record = {
          url,
          ws: null,
          backoff: FIRST_BACKOFF_MS,
          connected: false,
          failed: false, // the last attempt failed or the socket closed; cleared by an open
          timer: null,
          probeTimer: null,
          heardAt: 0,
        };
        pool.set(url, record);
        connect(record);
      }
      if (pool.size) startWatch();
    },

    // Makes the pool hold exactly these relays: sockets to new ones open, removed ones close and
    // never reconnect, the others are left as they are.
    follow(urls) {
      const wanted = new Set(urls);
      let dropped = false;
      for (const record of [...pool.values()]) {
        if (wanted.has(record.url)) continue;
        drop(record);
        dropped = true;
      }
      if (!pool.size && !urls.length) stopWatch();
      this.open(urls);
      if (dropped) onChange();
    },

    close() {
      stopWatch();
      for (const record of [...pool.values()]) drop(record);
    },

    // Sends the inbox subscription again on every open socket (the signed-in identity changed).
    resubscribe() {
      for (const record of pool.values()) if (record.connected) feed.opened(record);
    },

    /** Each relay with its state: "connected", "connecting" or "failed" (waiting to retry). */
    states() {
      return [...pool.values()].map((r) => ({
        url: r.url,
        state: r.connected ? 'connected' : r.failed ? 'failed' : 'connecting',
      }));
    },

    counts() {
      let connected = 0;
      for (const record of pool.values()) if (record.connected) connected++;
      return { connected, total: pool.size };
    },
  };
}

function send(ws, frame) {
  try {
    ws.send(JSON.stringify(frame));
  } catch {
    // the close handler takes over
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
