// A real Nostr relay on loopback for tests and development: @nostr-relay/core with its SQLite
// event repository, behind a WebSocket server. Two corrections to that relay are made here:
//  - events pushed to open subscriptions are matched against tag filters ("#p", "#d", ...) too;
//  - stored-event answers stay capped per filter (100 by default, like many public relays), so
//    clients must page with `until` to read more.
// Usage: node tools/relay/relay.mjs --port N [--db FILE] [--default-limit N]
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
  },
});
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
const relay = new NostrRelay(repository, { filterResultCacheTtl: 0, logLevel: 3 });
const validator = new Validator();

const wss = new WebSocketServer({ host: '127.0.0.1', port });
wss.on('connection', (ws) => {
  relay.handleConnection(ws, '127.0.0.1');
  ws.on('message', async (data) => {
    try {
      const message = await validator.validateIncomingMessage(data);
      await relay.handleMessage(ws, message);
    } catch (e) {
      if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(['NOTICE', String(e?.message ?? e)]));
    }
  });
  ws.on('close', () => relay.handleDisconnect(ws));
  ws.on('error', () => {});
});
wss.on('listening', () => console.log(`relay listening on ws://127.0.0.1:${wss.address().port}`));

const stop = async () => {
  wss.close();
  for (const c of wss.clients) c.terminate();
  await relay.destroy();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
