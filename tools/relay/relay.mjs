// A real Nostr relay on loopback for tests and development: @nostr-relay/core with its SQLite
// event repository, behind a WebSocket server. Three corrections to that relay are made here:
//  - events pushed to open subscriptions are matched against tag filters ("#p", "#d", ...) too;
//  - stored-event answers stay capped per filter (100 by default, like many public relays), so
//    clients must page with `until` to read more;
//  - a CLOSE that arrives while its REQ's stored events are still being read ends that
//    subscription once they are (the library opens the subscription only after the read, so the
//    CLOSE found nothing to end and the subscription stayed open; past 20 the library drops the
//    oldest, which a client's long-lived subscription is).
// It answers plain HTTP requests with its information document (NIP-11, CORS open), which states
// the limits given with --max-subscriptions and --max-message-length.
// With --auth-gift-wraps it serves gift wraps (kind 1059) only after NIP-42 authentication and only
// to their recipient: a subscription asking for them is CLOSED with "auth-required:" until the
// connection has authenticated, and with "restricted:" when it asks for someone else's.
// Usage: node tools/relay/relay.mjs --port N [--db FILE] [--default-limit N] [--auth-gift-wraps]
//          [--max-subscriptions N] [--max-message-length N]
import { createServer } from 'node:http';
import { parseArgs } from 'node:util';
import { WebSocketServer } from 'ws';
import { NostrRelay } from '@nostr-relay/core';
import { EventUtils } from '@nostr-relay/common';
import { EventRepositorySqlite } from '@nostr-relay/event-repository-sqlite';
import { Validator } from '@nostr-relay/validator';

const { values } = parseArgs({
  options: {
    port: { type: 'string' },
    db: { type: 'string', default: ':memory:' },
    'default-limit': { type: 'string', default: '100' },
    'auth-gift-wraps': { type: 'boolean', default: false },
    'max-subscriptions': { type: 'string' },
    'max-message-length': { type: 'string' },
  },
});
const GIFT_WRAP = 1059;
const requireAuth = values['auth-gift-wraps'];
const maxSubscriptions = values['max-subscriptions'] ? Number(values['max-subscriptions']) : undefined;
const maxMessageLength = values['max-message-length'] ? Number(values['max-message-length']) : undefined;
const port = Number(values.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error('usage: node tools/relay/relay.mjs --port N [--db FILE] [--default-limit N]');
  process.exit(2);
}

const matchesWithoutTags = EventUtils.isMatchingFilter.bind(EventUtils);
EventUtils.isMatchingFilter = (event, filter) => {
  if (!matchesWithoutTags(event, filter)) return false;
  for (const [key, wanted] of Object.entries(filter)) {
    if (key.length !== 2 || key[0] !== '#' || !Array.isArray(wanted)) continue;
    const name = key[1];
    const has = event.tags.some((t) => t[0] === name && wanted.includes(t[1]));
    if (!has) return false;
  }
  return true;
};

const repository = new EventRepositorySqlite(values.db, { defaultLimit: Number(values['default-limit']) });
await repository.init();
// With a host name set, the relay core sends a challenge on every new connection, checks the
// answers (kind 22242 naming this host and the challenge) and remembers who authenticated.
const relay = new NostrRelay(repository, {
  filterResultCacheTtl: 0,
  logLevel: 3,
  ...(requireAuth ? { hostname: '127.0.0.1' } : {}),
  ...(maxSubscriptions ? { maxSubscriptionsPerClient: maxSubscriptions } : {}),
});
const validator = new Validator();
const authedAs = new WeakMap(); // socket -> the key it authenticated as

const info = {
  name: 'kestro test relay',
  supported_nips: requireAuth ? [1, 11, 42] : [1, 11],
  software: 'tools/relay/relay.mjs',
  limitation: {
    ...(maxSubscriptions ? { max_subscriptions: maxSubscriptions } : {}),
    ...(maxMessageLength ? { max_message_length: maxMessageLength } : {}),
    auth_required: false,
  },
};
const http = createServer((req, res) => {
  const headers = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Access-Control-Allow-Methods': 'GET' };
  if (req.method === 'OPTIONS') return res.writeHead(204, headers).end();
  if (req.method === 'GET' && /application\/nostr\+json/.test(req.headers.accept ?? '')) {
    return res.writeHead(200, { ...headers, 'Content-Type': 'application/nostr+json' }).end(JSON.stringify(info));
  }
  res.writeHead(426, headers).end('a Nostr relay: connect over WebSocket');
});

// Why a subscription may not read gift wraps on this socket, or null when it may.
function giftWrapRefusal(ws, filters) {
  const asks = filters.filter((f) => !Array.isArray(f?.kinds) || f.kinds.includes(GIFT_WRAP));
  if (!asks.length) return null;
  const me = authedAs.get(ws);
  if (!me) return 'auth-required: gift wraps are served to their recipient after authentication';
  const own = asks.every((f) => Array.isArray(f['#p']) && f['#p'].length > 0 && f['#p'].every((p) => p === me));
  return own ? null : 'restricted: gift wraps are served only to their recipient';
}

const wss = new WebSocketServer({ server: http });
http.listen(port, '127.0.0.1');
wss.on('connection', (ws) => {
  relay.handleConnection(ws, '127.0.0.1');
  const reading = new Map(); // subscription id -> whether a CLOSE came while its REQ was read
  ws.on('message', async (data) => {
    try {
      const message = await validator.validateIncomingMessage(data);
      if (message[0] === 'CLOSE' && reading.has(message[1])) reading.set(message[1], true);
      if (message[0] === 'REQ') {
        reading.set(message[1], false);
        try {
          await handle(ws, message);
        } finally {
          const closed = reading.get(message[1]);
          reading.delete(message[1]);
          if (closed) await relay.handleMessage(ws, ['CLOSE', message[1]]);
        }
        return;
      }
      await handle(ws, message);
    } catch (e) {
      if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(['NOTICE', String(e?.message ?? e)]));
    }
  });
  ws.on('close', () => relay.handleDisconnect(ws));
  ws.on('error', () => {});
});

async function handle(ws, message) {
  if (requireAuth && message[0] === 'REQ') {
    const refused = giftWrapRefusal(ws, message.slice(2));
    if (refused) {
      ws.send(JSON.stringify(['CLOSED', message[1], refused]));
      return;
    }
  }
  const result = await relay.handleMessage(ws, message);
  if (requireAuth && message[0] === 'AUTH' && result?.success) authedAs.set(ws, message[1].pubkey);
}
http.on('listening', () => console.log(`relay listening on ws://127.0.0.1:${http.address().port}`));

const stop = async () => {
  wss.close();
  http.close();
  for (const c of wss.clients) c.terminate();
  await relay.destroy();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
