// The panel's two dispatchers: the redraw hub (views draw, once a pass and in the order they
// subscribed, when a part of the state they subscribed to changed; a view subscribed for every
// pass draws whatever changed) and the bridge event table (each channel's handlers in the listed
// order, one failing handler stopping none of the others), on the bridge's own emitter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createEmitter } from '../../../web/bridge/core/emitter.js';
import { changed, changedSoon, drawNextFrame, subscribe } from '../../../web/panel/core/redraw.js';
import { routeBridgeEvents } from '../../../web/panel/core/bridge-call.js';

const pass = () => new Promise((resolve) => setTimeout(resolve, 0));

const drawn = [];
const drawList = () => drawn.push('list');
subscribe(['threads', 'search'], drawList);
subscribe(['threads', 'messages'], () => drawn.push('thread'));
subscribe([], () => drawn.push('unread'), { everyPass: true });

test('views draw once a pass, in their order, for the parts they subscribed to', async () => {
  const cases = [
    [['search'], ['list', 'unread']],
    [['messages', 'threads'], ['list', 'thread', 'unread']],
    [['messages', 'search'], ['list', 'thread', 'unread']],
    [[], ['list', 'thread', 'unread']],
    [['read'], ['unread']],
  ];
  for (const [parts, expected] of cases) {
    drawn.length = 0;
    changed(...parts);
    changed(...parts);
    await pass();
    assert.deepEqual(drawn, expected, `changed ${parts.join(', ') || 'everything'}`);
  }
  drawn.length = 0;
  await pass();
  assert.deepEqual(drawn, [], 'no pass without a change');
});

test('a part of the state with no such name is refused, to subscribe to or as changed', () => {
  assert.throws(() => changed('thread'), /no such state topic: thread/);
  assert.throws(() => subscribe(['threads', 'lists'], () => {}), /no such state topic: lists/);
});

test('a stream of changes draws once; a view asking for its next frame draws alone', async () => {
  const until = async (ok) => {
    while (!ok()) await new Promise((resolve) => setTimeout(resolve, 5));
  };
  drawn.length = 0;
  for (let i = 0; i < 50; i++) changedSoon('messages');
  await until(() => drawn.length > 0);
  await pass();
  assert.deepEqual(drawn, ['thread', 'unread']);
  drawn.length = 0;
  drawNextFrame(drawList);
  await until(() => drawn.length > 0);
  assert.deepEqual(drawn, ['list', 'unread']);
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
