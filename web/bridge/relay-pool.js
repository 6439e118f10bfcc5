// The relay pool: one long-lived socket per own relay, reconnecting with back-off (1 s doubling to
// 30 s, reset by a successful open). Gift wraps on any subscription go to the unwrap path; the inbox
// feed sends the subscription and follows its frames.
import { parseFrame } from './oneshot.js';

const FIRST_BACKOFF_MS = 1000;
const MAX_BACKOFF_MS = 30000;

export function createRelayPool({ feed, onGiftWrap, onChange }) {
  const pool = new Map();

  function connect(record) {
    if (pool.get(record.url) !== record) return;
    let ws;
    try {
      ws = new WebSocket(record.url);
    } catch {
      retryLater(record);
      return;
    }
    record.ws = ws;
    ws.onopen = () => {
      record.connected = true;
      record.backoff = FIRST_BACKOFF_MS;
      onChange();
      feed.opened(record);
    };
    ws.onmessage = (m) => {
      const frame = parseFrame(m.data);
      if (!frame) return;
      const ev = frame[2];
      if (frame[0] === 'EVENT' && ev && typeof ev === 'object' && ev.kind === 1059) onGiftWrap(ev, record.url);
      feed.frame(record, frame);
    };
    ws.onerror = () => {
      try {
        ws.close();
      } catch {
        // closing already
      }
    };
    ws.onclose = () => {
      if (record.ws !== ws) return;
      record.connected = false;
      record.ws = null;
      feed.closed(record);
      onChange();
      retryLater(record);
    };
  }

  function retryLater(record) {
    if (pool.get(record.url) !== record) return;
    record.timer = setTimeout(() => connect(record), record.backoff);
    record.backoff = Math.min(MAX_BACKOFF_MS, record.backoff * 2);
  }

  return {
    open(urls) {
      for (const url of urls) {
        if (pool.has(url)) continue;
        const record = { url, ws: null, backoff: FIRST_BACKOFF_MS, connected: false, timer: null };
        pool.set(url, record);
        connect(record);
      }
    },

    close() {
      const records = [...pool.values()];
      pool.clear();
      for (const record of records) {
        clearTimeout(record.timer);
        const ws = record.ws;
        record.ws = null;
        record.connected = false;
        feed.closed(record);
        if (ws) {
          try {
            ws.close(1000);
          } catch {
            // ignored
          }
        }
      }
    },

    // Sends the inbox subscription again on every open socket (the signed-in identity changed).
    resubscribe() {
      for (const record of pool.values()) if (record.connected) feed.opened(record);
    },

    counts() {
      let connected = 0;
      for (const record of pool.values()) if (record.connected) connected++;
      return { connected, total: pool.size };
    },
  };
}
