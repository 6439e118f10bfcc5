// The panel's two dispatchers: the redraw hub (a view registered for every pass draws whatever
// was asked for) and the bridge event table (each channel's handlers in the listed order, one
// failing handler stopping none of the others), on the bridge's own emitter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createEmitter } from '../../../web/bridge/core/emitter.js';
import { registerView, redraw } from '../../../web/panel/core/redraw.js';
import { routeBridgeEvents } from '../../../web/panel/core/bridge-call.js';

const pass = () => new Promise((resolve) => setTimeout(resolve, 0));

test('a view registered for every pass draws in each pass; others only when asked for', async () => {
  const drawn = [];
  registerView('list', () => drawn.push('list'));
  registerView('thread', () => drawn.push('thread'));
  registerView('unread', () => drawn.push('unread'), { everyPass: true });
  const cases = [
    [['list'], ['list', 'unread']],
    [['thread', 'list'], ['list', 'thread', 'unread']],
    [[], ['list', 'thread', 'unread']],
    [['unread'], ['unread']],
  ];
  for (const [asked, expected] of cases) {
    drawn.length = 0;
    redraw(...asked);
    redraw(...asked);
    await pass();
    assert.deepEqual(drawn, expected, `asked for ${asked.join(', ') || 'all'}`);
  }
  drawn.length = 0;
  await pass();
  assert.deepEqual(drawn, [], 'no pass without a request');
});

test("bridge events run their channel's handlers in the listed order, past a failing one", () => {
  const emitter = createEmitter();
  const subscribed = [];
  globalThis.ostravelle = {
    invoke: async () => ({ ok: true }),
    on: (channel, cb) => {
      subscribed.push(channel);
      return emitter.on(channel, cb);
    },
  };
  const ran = [];
  const origError = console.error;
  console.error = () => {};
  try {
    routeBridgeEvents({
      'kestro-message': [
        (p) => ran.push(`store ${p.n}`),
        () => {
          throw new Error('broken handler');
        },
        (p) => ran.push(`notify ${p.n}`),
      ],
      'kestro-profile': [(p) => ran.push(`profile ${p.n}`)],
    });
    emitter.emit('kestro-message', { n: 1 });
    emitter.emit('kestro-profile', { n: 2 });
    emitter.emit('kestro-message', { n: 3 });
  } finally {
    console.error = origError;
    delete globalThis.ostravelle;
  }
  assert.deepEqual(subscribed, ['kestro-message', 'kestro-profile'], 'one subscription per channel');
  assert.deepEqual(ran, ['store 1', 'notify 1', 'profile 2', 'store 3', 'notify 3']);
});
