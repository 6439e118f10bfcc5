// Searching messages from the search field: the messages found by a word are listed under the
// conversations found by name, grouped by conversation with the words marked, and choosing one opens
// its conversation at that message, however far back it lies.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { accept, openPanel, signInAgain, signUp, startPanelStack } from './support.mjs';
import { nowS } from '../bridge/support.mjs';

let env;
before(async () => {
  env = await startPanelStack();
});
after(async () => {
  await env?.stop();
});

const P = 'b1'.padEnd(64, '0');
const Q = 'b2'.padEnd(64, '0');

test('a word finds messages with it in any case and accent; a result opens its thread at the message, marked', async () => {
  const page = await openPanel(env);
  const me = await signUp(page, 'seeker', 'seeker-pw');
  const start = nowS() - 30 * 86400;
  // 600 messages with P (three pages back from the newest), the one looked for near the oldest.
  const records = Array.from({ length: 600 }, (_, i) => ({
    id: (i + 1).toString(16).padStart(64, '0'),
    peerPkHex: P,
    senderPkHex: i % 2 ? me.pkHex : P,
    meHex: me.pkHex,
    text: i === 20 ? 'Shall we meet at the Café <b>Central</b> on Friday?' : `note number ${i}`,
    createdAt: start + i * 60,
    direction: i % 2 ? 'out' : 'in',
  }));
  records.push({ id: 'f'.repeat(64), peerPkHex: Q, senderPkHex: Q, meHex: me.pkHex, text: 'CAFE au lait, s’il vous plaît', createdAt: start + 99999, direction: 'in' });
  // The history an older installation kept, moved into the store at the next sign-in.
  await page.evaluate(({ me, records }) => localStorage.setItem(`kestro.${me}.inbox`, JSON.stringify(records)), { me: me.pkHex, records });
  await signInAgain(page, 'seeker', 'seeker-pw');
  await accept(page, P);
  await accept(page, Q);

  await page.fill('#search', 'café');
  await page.waitForSelector('#contactsList .search-hit');
  const groups = await page.$$eval('#contactsList .search-group', (els) =>
    els.map((g) => ({
      hits: [...g.querySelectorAll('.search-hit')].map((hit) => ({
        id: hit.dataset.id,
        text: hit.querySelector('.search-snippet').textContent,
        marked: [...hit.querySelectorAll('mark')].map((m) => m.textContent),
        bold: hit.querySelectorAll('b').length,
      })),
    })),
  );
  // Newest first, one group per conversation; the peer's markup stays text.
  assert.deepEqual(groups, [
    { hits: [{ id: 'f'.repeat(64), text: 'CAFE au lait, s’il vous plaît', marked: ['CAFE'], bold: 0 }] },
    { hits: [{ id: records[20].id, text: 'Shall we meet at the Café <b>Central</b> on Friday?', marked: ['Café'], bold: 0 }] },
  ]);

  // Two words, the second being typed: only the message with both.
  await page.fill('#search', 'cafe centr');
  await page.waitForFunction(() => document.querySelectorAll('#contactsList .search-hit').length === 1);
  await page.click(`#contactsList .search-hit[data-id="${records[20].id}"]`);
  const bubble = `#thread .msg[data-id="${records[20].id}"]`;
  await page.waitForSelector(`${bubble}.flash`, { timeout: 20000 });
  const seen = await page.$eval(bubble, (el) => {
    const box = el.getBoundingClientRect();
    const pane = document.getElementById('thread').getBoundingClientRect();
    return box.top >= pane.top && box.bottom <= pane.bottom;
  });
  assert.ok(seen, 'the message is scrolled into view');
  assert.equal(await page.$eval('#threadName', (el) => el.textContent.length > 0), true);
  await page.context().close();
});
