// Finding people beyond the on-chain names: NIP-05 identifiers served by a loopback host, nprofile
// keys with the relays they carry, and what a user reads when a name service cannot be reached.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import * as nip19 from 'nostr-tools/nip19';
import { ports, relayUrls } from '../../support/config.mjs';
import { startNip05Host } from '../../support/nip05-host.mjs';
import { startRelay, startStack } from '../../support/services.mjs';
import { bridgePage, launchBridgeBrowser, newKey, queryRaw, waitFor } from './support.mjs';

const spareRelay = `ws://127.0.0.1:${ports.spareRelays[0]}`;
const domain = `127.0.0.1:${ports.nip05}`;
const closedDomain = `127.0.0.1:${ports.closed}`;

describe('names beyond the gateway', () => {
  let stack, host, browser, alice;
  const A = newKey();
  const B = newKey();
  before(async () => {
    stack = await startStack({ own: true }); // a test stops the gateway
    host = await startNip05Host();
    browser = await launchBridgeBrowser();
    alice = await bridgePage(browser);
    assert.equal((await alice.call('init', { mnemonic: A.skHex })).ok, true);
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
    await stack?.stop();
  });

  // Adds `typed` afresh, or, for a failure, checks that `send` and `contactsAdd` both give `err`.
  async function expectResolution(typed, expected) {
    await alice.call('contactsRemove', { pkHex: B.pkHex });
    if (expected.contact) {
      const r = await alice.call('contactsAdd', { name: typed });
      assert.equal(r.ok, true, r.err);
      assert.deepEqual({ ...r.contact, addedAt: 0 }, { ...expected.contact, addedAt: 0 });
      return;
    }
    const results = await Promise.all([
      alice.call('send', { to: typed, text: 'x' }),
      alice.call('contactsAdd', { name: typed }),
    ]);
    for (const r of results) assert.deepEqual(r, { ok: false, err: expected.err });
  }

  const badAnswer = (id) => ({ err: `${id}@${domain}: ${domain} gave a bad answer` });
  const nip05Cases = [
    ['resolves in any letter case, keeping the relays it names that may be dialled, each once', `Alice@${domain}`,
      () => ({ alice: { body: { names: { alice: B.pkHex }, relays: { [B.pkHex]: [spareRelay, 'ws://10.0.0.1:7777', spareRelay, 'https://x.example'] } } } }),
      () => ({ contact: { pkHex: B.pkHex, name: `alice@${domain}`, relays: [spareRelay] } })],
    ['a key in upper case and no relays: the own relays', `bob@${domain}`,
      () => ({ bob: { body: { names: { bob: B.pkHex.toUpperCase() } } } }),
      () => ({ contact: { pkHex: B.pkHex, name: `bob@${domain}`, relays: relayUrls } })],
    ['a name the host does not list', `nobody@${domain}`,
      () => ({ nobody: { body: { names: { alice: B.pkHex } } } }),
      () => ({ err: `nobody@${domain}: no such name at ${domain}` })],
    ['a host without the name at all (404)', `carol@${domain}`, () => ({}),
      () => ({ err: `carol@${domain}: no such name at ${domain}` })],
    ['a body that is not JSON', `junk@${domain}`, () => ({ junk: { body: '{"names": {' } }), () => badAnswer('junk')],
    ['a key that is not hex', `npubby@${domain}`,
      () => ({ npubby: { body: { names: { npubby: nip19.npubEncode(B.pkHex) } } } }), () => badAnswer('npubby')],
    ['an answer longer than 64 KiB, its name and key valid', `long@${domain}`,
      () => ({ long: { body: { names: { long: B.pkHex }, pad: 'x'.repeat(64 * 1024) } } }), () => badAnswer('long')],
    ['a server error', `down@${domain}`, () => ({ down: { status: 500, body: { names: { down: B.pkHex } } } }),
      () => badAnswer('down')],
    ['a redirect, which is not followed', `moved@${domain}`,
      () => ({
        moved: { status: 302, headers: { Location: '/.well-known/nostr.json?name=alice' } },
        alice: { body: { names: { alice: B.pkHex, moved: B.pkHex } } },
      }),
      () => badAnswer('moved')],
    ['a host that does not answer in time', `slow@${domain}`,
      () => ({ slow: { delayMs: 8000, body: { names: { slow: B.pkHex } } } }),
      () => ({ err: `slow@${domain}: ${domain} did not answer in time` })],
    ['a host that cannot be reached', `dan@${closedDomain}`, () => ({}),
      () => ({ err: `dan@${closedDomain}: ${closedDomain} could not be reached` })],
  ];
  for (const [what, typed, answers, expected] of nip05Cases) {
    test(`NIP-05: ${what}`, async () => {
      host.setAnswers(answers());
      await expectResolution(typed, expected());
    });
  }

  test('NIP-05: the host is asked for the lower-case name, and the gateway is not asked', async () => {
    host.setAnswers({ alice: { body: { names: { alice: B.pkHex } } } });
    const gatewayBefore = (await stack.gateway.requests()).length;
    const askedBefore = host.asked().length;
    assert.equal((await alice.call('contactsAdd', { name: `  ALICE@${domain.toUpperCase()} ` })).ok, true);
    assert.deepEqual(host.asked().slice(askedBefore), ['/.well-known/nostr.json?name=alice']);
    assert.equal((await stack.gateway.requests()).length, gatewayBefore);
  });

  test('a message to a NIP-05 identifier goes to the relays its host names and the own ones', async () => {
    const spare = await startRelay(ports.spareRelays[0]);
    try {
      host.setAnswers({ bob: { body: { names: { bob: B.pkHex }, relays: { [B.pkHex]: [spareRelay] } } } });
      const r = await alice.call('send', { to: `bob@${domain}`, text: 'found you by your address' });
      // Bob publishes no inbox list: the answer names him.
      assert.deepEqual(r, { ok: true, acceptedBy: 4, totalRelays: 4, noInbox: [B.pkHex] });
      const wraps = await waitFor(async () => {
        const got = await queryRaw(spareRelay, { kinds: [1059], '#p': [B.pkHex] });
        return got.length ? got : null;
      }, { what: 'the wrap on the named relay' });
      assert.equal(wraps.length, 1);
    } finally {
      await spare.stop();
    }
  });

  const many = Array.from({ length: 10 }, (_, i) => `wss://r${i}.example`);
  const nprofileCases = [
    ['keeps the relays it carries that may be dialled, each once, at most eight',
      () => nip19.nprofileEncode({ pubkey: B.pkHex, relays: [spareRelay, 'ws://192.168.1.2:7777', spareRelay, ...many] }),
      () => ({ contact: { pkHex: B.pkHex, name: null, relays: [spareRelay, ...many.slice(0, 7)] } })],
    ['without relays: the own relays',
      () => nip19.nprofileEncode({ pubkey: B.pkHex, relays: [] }),
      () => ({ contact: { pkHex: B.pkHex, name: null, relays: relayUrls } })],
    ['that does not decode', () => 'nprofile1qqqqqqqq', () => ({ err: 'bad nprofile' })],
  ];
  for (const [what, typed, expected] of nprofileCases) {
    test(`nprofile: ${what}`, async () => {
      const text = typed();
      const want = expected();
      // A contact added by key is named by the key text it was added with.
      if (want.contact) want.contact.name = text;
      await expectResolution(text, want);
    });
  }

  // The gateway's failures read as words; what needs no gateway goes on working.
  const gatewayFailures = [
    ['does not answer in time', async () => {
      await stack.gateway.setRoutes({ '/api/name/slow.x': { delayMs: 8000, body: { records: { np: B.pkHex } } } });
    }, 'slow', 'slow.x: the name service did not answer in time'],
    ['cannot be reached', async () => {
      await stack.gateway.stop();
    }, 'carol', 'carol.x: the name service could not be reached'],
  ];
  for (const [what, setUp, typed, err] of gatewayFailures) {
    test(`the gateway ${what}`, async () => {
      await setUp();
      await expectResolution(typed, { err });
      const turn = await alice.call('getTurnConfig');
      assert.equal(turn.ok, true);
      assert.equal(turn.turn, false);
      assert.deepEqual(await alice.call('send', { to: B.pkHex, text: 'by key' }), { ok: true, acceptedBy: 3, totalRelays: 3, noInbox: [B.pkHex] });
    });
  }
});
