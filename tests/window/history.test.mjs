// Years of history in the real program: an older installation's inbox (one local-storage value) is
// moved into the message database at sign-in, 100,000 messages are on the device, the program is
// ended by SIGTERM, and after a restart every message is still there.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, startKestro } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SK = '5a'.repeat(32);
const ROUNDS = 10;
const PER_ROUND = 10000;

describe('message history', () => {
  let screen;
  before(async () => {
    screen = await startDisplay();
  });
  after(async () => screen?.stop());

  test('100,000 messages survive SIGTERM and a restart; older inboxes are imported at sign-in', { timeout: 600000 }, async () => {
    const first = await startKestro(screen);
    const dataHome = first.dataHome;
    let second;
    try {
      await first.session.waitFor(`location.href === 'kestro://app/messenger/' && !!window.ostravelle`);
      // Each round leaves what an older installation left (its inbox as one local-storage value,
      // about 3 MB) and signs in, which moves it into the database and removes the value.
      for (let round = 0; round < ROUNDS; round++) {
        const left = await first.session.evaluate(`(async () => {
          const { pkHex: me } = await ostravelle.invoke('init', { mnemonic: '${SK}' });
          await ostravelle.invoke('signOut');
          const peers = Array.from({ length: 50 }, (_, i) => (i + 1).toString(16).padStart(64, 'b'));
          const list = [];
          for (let i = ${round * PER_ROUND}; i < ${(round + 1) * PER_ROUND}; i++) {
            const peer = peers[i % 50];
            list.push({ id: i.toString(16).padStart(64, '0'), peerPkHex: peer, senderPkHex: i % 2 ? me : peer, meHex: me,
              text: 'message ' + i, createdAt: 1600000000 + i, direction: i % 2 ? 'out' : 'in' });
          }
          localStorage.setItem('kestro.' + me + '.inbox', JSON.stringify(list));
          await ostravelle.invoke('init', { mnemonic: '${SK}' });
          await ostravelle.invoke('conversations');
          return localStorage.getItem('kestro.' + me + '.inbox');
        })()`);
        assert.equal(left, null, `round ${round}: the older inbox is removed once imported`);
      }
      const total = `(async () => (await ostravelle.invoke('conversations')).conversations.reduce((n, c) => n + c.count, 0))()`;
      assert.equal(await first.session.evaluate(total), ROUNDS * PER_ROUND);

      first.proc.child.kill('SIGTERM');
      const { code } = await Promise.race([first.proc.exited, sleep(20000).then(() => ({ code: 'timeout' }))]);
      assert.equal(code, 0);
      first.session.close();

      second = await startKestro(screen, { dataHome });
      await second.session.waitFor(`location.href === 'kestro://app/messenger/' && !!window.ostravelle`);
      await second.session.evaluate(`ostravelle.invoke('init', { mnemonic: '${SK}' })`);
      assert.equal(await second.session.evaluate(total), ROUNDS * PER_ROUND);
      const newest = await second.session.evaluate(
        `ostravelle.invoke('messagesWith', { peerPkHex: ${JSON.stringify((50).toString(16).padStart(64, 'b'))}, limit: 3 }).then((r) => r.messages.map((m) => m.text))`,
      );
      assert.deepEqual(newest, ['message 99999', 'message 99949', 'message 99899']);
    } finally {
      await second?.stop({ keepData: false });
      if (!second) await first.stop({ keepData: false });
    }
  });
});
