// The call module's ICE servers held ready: how long an answer is used, and that a call finds them
// without asking again while they are fresh.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { createIceServers, freshUntil } from '../../../web/call/runtime/ice-servers.js';

const NOW = 1_700_000_000;
const turn = (username) => ({ urls: ['turn:turn.example:3478?transport=udp'], username, credential: 'c' });
const stun = { urls: 'stun:stun.example:3478' };

test('how long each answer is used', () => {
  const cases = [
    ['credentials dated by their user name: up to a minute before they expire', [turn(`${NOW + 600}:kestro`), stun], NOW + 540],
    ['the earliest of two credentials', [turn(`${NOW + 600}:a`), turn(`${NOW + 300}:b`)], NOW + 240],
    ['credentials without a date: five minutes', [turn('kestro')], NOW + 300],
    ['credentials already expiring: not beyond now', [turn(`${NOW + 30}:kestro`)], NOW],
    ['turns: counts as TURN', [{ urls: ['turns:turn.example:5349'], username: `${NOW + 600}:k` }], NOW + 540],
    ['STUN alone: a minute', [stun], NOW + 60],
    ['nothing: a minute', [], NOW + 60],
  ];
  for (const [what, list, expected] of cases) assert.equal(freshUntil(list, NOW), expected, what);
});

test('asked once at start; calls while fresh do not ask again; renewed before the credentials expire', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    let now = NOW;
    let asked = 0;
    const ice = createIceServers(
      async () => {
        asked++;
        return [turn(`${now + 600}:n${asked}`)];
      },
      { now: () => now },
    );
    ice.start();
    const first = await ice.get();
    assert.equal(asked, 1);
    assert.equal(first[0].username, `${NOW + 600}:n1`);
    now += 500;
    assert.equal((await ice.get())[0].username, `${NOW + 600}:n1`);
    assert.equal(asked, 1, 'no request on a call while fresh');
    // The renewal is due a minute before expiry.
    mock.timers.tick(540 * 1000);
    now = NOW + 540;
    await new Promise((r) => setImmediate(r));
    assert.equal(asked, 2);
    assert.equal((await ice.get())[0].username, `${NOW + 540 + 600}:n2`);
    ice.stop();
  } finally {
    mock.timers.reset();
  }
});

test('after the STUN fallback a later call asks again, and calls at once share one request', async () => {
  let now = NOW;
  let asked = 0;
  let release;
  const ice = createIceServers(
    () => {
      asked++;
      return asked === 1 ? Promise.resolve([stun]) : new Promise((r) => (release = () => r([turn(`${now + 600}:k`)])));
    },
    { now: () => now },
  );
  assert.deepEqual(await ice.get(), [stun]);
  now += 61;
  const calls = [ice.get(), ice.get()];
  await new Promise((r) => setImmediate(r));
  release();
  const [a, b] = await Promise.all(calls);
  assert.equal(asked, 2);
  assert.equal(a, b);
  ice.stop();
});
