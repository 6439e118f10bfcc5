// Rings from strangers and rings nobody ends. A stranger (no contact, never written to) cannot ring
// the user, learns nothing of where the user's machine is from the automatic replies, and a ring
// whose caller went away stops by itself after 45 s on a driven clock.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { finalizeEvent } from 'nostr-tools/pure';
import * as nip17 from 'nostr-tools/nip17';
import { ports, relayUrls } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { handWrap, publishRaw, queryRaw } from '../bridge/support.mjs';
import { callPage, launchCallBrowser, newKey, sleep, waitFor } from './support.mjs';

const A = newKey(); // the user
const B = newKey(); // a contact on a call with the user
const M = newKey(); // Mallory, a stranger
const labels = { [A.pkHex]: 'Alice', [B.pkHex]: 'Bob' };
const skOf = (key) => Uint8Array.from(Buffer.from(key.skHex, 'hex'));
const other = () => newKey().pkHex;

// A call signal from Mallory to the user, on every relay the user reads.
function signalFromMallory(body) {
  const wrap = handWrap({ authorSk: skOf(M), recipientPk: A.pkHex, kind: 25460, content: JSON.stringify(body) });
  return Promise.all(relayUrls.map((url) => publishRaw(url, [wrap])));
}

// The call signals the user sent Mallory that the user's relays hold, as bodies.
async function repliesToMallory() {
  const seen = new Map();
  for (const url of relayUrls) {
    for (const wrap of await queryRaw(url, { kinds: [1059], '#p': [M.pkHex] })) {
      const rumor = nip17.unwrapEvent(wrap, skOf(M));
      if (rumor.kind === 25460 && rumor.pubkey === A.pkHex) seen.set(rumor.id, JSON.parse(rumor.content));
    }
  }
  return [...seen.values()].sort((x, y) => x.callId.localeCompare(y.callId));
}

describe('rings from strangers', () => {
  let stack;
  let browser;
  let listener;
  let dialled = 0;
  before(async () => {
    stack = await startStack();
    browser = await launchCallBrowser();
    // The relay Mallory names as her inbox: anything connecting to it is counted.
    listener = createServer((socket) => {
      dialled++;
      socket.destroy();
    });
    await new Promise((resolve) => listener.listen(ports.spareRelays[0], '127.0.0.1', resolve));
    const inbox = { kind: 10050, created_at: Math.floor(Date.now() / 1000), tags: [['relay', `ws://127.0.0.1:${ports.spareRelays[0]}`]], content: '' };
    await Promise.all(relayUrls.map((url) => publishRaw(url, [finalizeEvent(inbox, skOf(M))])));
  });
  after(async () => {
    await browser?.close();
    await new Promise((resolve) => (listener ? listener.close(resolve) : resolve()));
    await stack?.stop();
  });

  test("during a call, a stranger's six-person invitation and ring get busy on the user's relays; her relay is never dialled", async () => {
    const [alice, bob] = await Promise.all([callPage(browser, A, { labels }), callPage(browser, B, { labels })]);
    await alice.evaluate(() => {
      window.__requests = [];
      document.addEventListener('kestro-call-request', (e) => window.__requests.push(e.detail));
    });
    assert.deepEqual(await alice.evaluate((k) => KestroCall.startOutgoing(k, 'Bob', 'audio'), B.pkHex), { ok: true });
    await bob.waitPhase('ringing-in');
    await bob.control('Accept');
    await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);

    await signalFromMallory({ type: 'join', callId: 'mallory-1', participants: [M.pkHex, other(), other(), other(), other(), other()] });
    await signalFromMallory({ type: 'offer', callId: 'mallory-2', sdp: 'v=0', media: 'video' });
    const replies = await waitFor(async () => {
      const found = await repliesToMallory();
      return found.length === 2 ? found : null;
    }, { what: "the user's two replies on the user's relays" });
    assert.deepEqual(replies, [
      { type: 'leave', callId: 'mallory-1', reason: 'busy' },
      { type: 'hangup', callId: 'mallory-2', reason: 'busy' },
    ]);
    // A look-up of her inbox relays and a publish there would follow the replies within moments.
    await sleep(1500);
    assert.equal(dialled, 0, "no connection reached the stranger's relay");
    assert.equal(await alice.phase(), 'active', 'the call goes on');
    assert.deepEqual(
      (await alice.evaluate(() => window.__requests)).map((r) => [r.peerPkHex, r.callId]),
      [[M.pkHex, 'mallory-1'], [M.pkHex, 'mallory-2']],
      'each is told to the page as a request',
    );
    await alice.control('End');
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
    for (const page of [alice, bob]) assert.deepEqual(page.errors.map(String), []);
    await Promise.all([alice, bob].map((p) => p.context().close()));
  });

  test('a ring whose caller went away without a Hangup stops by 45 s as missed', async () => {
    // People of their own: the signals of the last test are still fresh on the relays.
    const [C, D] = [newKey(), newKey()];
    const pair = { [C.pkHex]: 'Carol', [D.pkHex]: 'Dan' };
    const [alice, bob] = await Promise.all([
      callPage(browser, C, { labels: pair, clock: true }),
      callPage(browser, D, { labels: pair, clock: true }),
    ]);
    assert.deepEqual(await bob.evaluate((k) => KestroCall.startOutgoing(k, 'Carol', 'audio'), C.pkHex), { ok: true });
    await alice.waitPhase('ringing-in');
    // The caller's page dies: nothing more comes from it, no Hangup either.
    await bob.context().close();
    // The page's clock also runs on by itself between the steps: a few seconds short of 45 s.
    await alice.clock.fastForward(40000);
    assert.equal(await alice.phase(), 'ringing-in', 'still ringing before 45 s');
    await alice.clock.fastForward(6000);
    await alice.waitPhase('ended');
    assert.equal(await alice.evaluate(() => KestroCall.state.lastError), 'missed');
    await alice.clock.fastForward(1300);
    await alice.waitPhase('idle');
    assert.deepEqual(alice.errors.map(String), []);
    await alice.context().close();
  });
});
