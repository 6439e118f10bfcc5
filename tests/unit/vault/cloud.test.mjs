// Choosing among cloud-backup candidates and among phone claims.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { scryptAsync } from '@noble/hashes/scrypt';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils';
import { finalizeEvent, generateSecretKey, getPublicKey, verifyEvent } from 'nostr-tools/pure';
import { openFirst, orderCandidates, validCandidates } from '../../../web/bridge/vault/cloud.js';
import { wrapSecret } from '../../../web/bridge/vault/wrap.js';
import { newestClaims } from '../../../web/bridge/phone/claims.js';

let derivations = 0;
const deps = {
  hex: { bytesToHex, hexToBytes },
  scrypt: (pw, salt, opts) => {
    derivations += 1;
    return scryptAsync(pw, salt, { ...opts, N: 1024 });
  },
};

const backup = async (at, secret, password, extra = {}) => ({
  id: `id-${at}-${secret}`,
  created_at: at,
  content: JSON.stringify({ v: 1, handle: 'alice.kestro', wrap: await wrapSecret(secret, password, deps), ...extra }),
});
const raw = (at, content) => ({ id: `raw-${at}-${content}`, created_at: at, content });

describe('cloud backup candidates', () => {
  test('are unique by id and newest first, equal times in order of receipt', () => {
    const events = [raw(5, 'a'), raw(9, 'b'), raw(5, 'c'), raw(9, 'b'), raw(7, 'd')];
    assert.deepEqual(orderCandidates(events).map((e) => e.content), ['b', 'd', 'a', 'c']);
  });

  test('the newest candidate that opens wins over newer junk and older backups', async () => {
    const candidates = orderCandidates([
      await backup(100, 'old words', 'pw'),
      await backup(200, 'current words', 'pw'),
      await backup(300, 'junk words', 'not the password'),
      raw(400, 'not json'),
      raw(500, '{"v":2}'),
    ]);
    assert.deepEqual(await openFirst(candidates, 'pw', deps), { mnemonic: 'current words', handle: 'alice.kestro' });
  });

  const failures = [
    ['only corrupt payloads', () => [raw(1, 'nope'), raw(2, '')], 'corrupt backup payload'],
    ['an unknown version beside corrupt ones', () => [raw(1, 'nope'), raw(2, '{"v":2,"wrap":{}}'), raw(3, '{"v":1}')], 'unsupported backup version'],
    ['a real backup with another password', async () => [raw(9, 'nope'), await backup(1, 'words', 'other')], 'wrong password'],
    ['a wrap of an unsupported format', () => [raw(1, '{"v":1,"wrap":{"v":2}}')], 'wrong password'],
  ];
  for (const [name, make, text] of failures) {
    test(`none opens: ${name} -> ${text}`, async () => {
      await assert.rejects(openFirst(orderCandidates(await make()), 'pw', deps), { message: text });
    });
  }

  test('a few key derivations end the search: junk with fresh salts cannot make it run on', async () => {
    const junk = await Promise.all([5, 4, 3, 2].map((at) => backup(at, 'junk', 'not the password')));
    const owner = await backup(1, 'owner words', 'pw');
    derivations = 0;
    await assert.rejects(openFirst(orderCandidates([...junk, owner]), 'pw', deps, { maxDerivations: 3 }), {
      message: 'wrong password',
    });
    assert.equal(derivations, 3);
    derivations = 0;
    const found = await openFirst(orderCandidates([junk[0], owner]), 'pw', deps, { maxDerivations: 3 });
    assert.deepEqual([found.mnemonic, derivations], ['owner words', 2]);
  });

  test('candidates that copy one salt cost one key derivation', async () => {
    const real = await backup(1, 'words', 'pw');
    const copy = JSON.parse(real.content);
    copy.wrap.tag = '00'.repeat(16);
    const junk = { id: 'junk', created_at: 2, content: JSON.stringify(copy) };
    derivations = 0;
    assert.equal((await openFirst(orderCandidates([real, junk]), 'pw', deps)).mnemonic, 'words');
    assert.equal(derivations, 1);
  });
});

describe('backup candidates before any key derivation', () => {
  const [owner, other] = [generateSecretKey(), generateSecretKey()];
  const tag = 'kestro.backup.v1/' + 'ab'.repeat(16);
  const event = (sk, fields = {}) =>
    JSON.parse(JSON.stringify(finalizeEvent({ kind: 30078, created_at: 100, tags: [['d', tag]], content: '{}', ...fields }, sk)));
  const good = event(owner);
  const cases = [
    ['a signed backup under the tag', good, null, true],
    ['the same by the asked author', good, good.pubkey, true],
    ['another author when one is asked for', event(other), good.pubkey, false],
    ['a broken signature', { ...good, sig: '00'.repeat(64) }, null, false],
    ['content changed after signing', { ...good, content: '{"v":1}' }, null, false],
    ['another tag', event(owner, { tags: [['d', tag + 'x']] }), null, false],
    ['no tag', event(owner, { tags: [] }), null, false],
    ['another kind', event(owner, { kind: 1 }), null, false],
    ['not an event', 'junk', null, false],
  ];
  for (const [what, ev, author, kept] of cases) {
    test(`${kept ? 'kept' : 'dropped'}: ${what}`, () => {
      assert.equal(validCandidates([ev], { tag, author, verify: verifyEvent }).length, kept ? 1 : 0);
    });
  }
});

describe('phone claims', () => {
  const [alice, bob] = [generateSecretKey(), generateSecretKey()];
  // As received from a relay: plain parsed JSON.
  const claim = (sk, tag, at, content = '{}') =>
    JSON.parse(JSON.stringify(finalizeEvent({ kind: 30078, created_at: at, tags: [['d', tag]], content }, sk)));
  const withdrawal = (sk, tag, at) => claim(sk, tag, at, '{"withdrawn":true}');
  const t1 = 'kestro.phone/' + 'A'.repeat(32);
  const t2 = 'kestro.phone/' + 'B'.repeat(32);

  test('per tag the newest valid claim, tags in order of first receipt', () => {
    const forged = { ...claim(bob, t1, 900), sig: '00'.repeat(64) };
    const events = [
      claim(alice, t2, 10),
      claim(alice, t1, 20),
      claim(bob, t1, 30),
      claim(bob, t2, 10), // same time: the first received stays
      forged,
      claim(bob, 'kestro.backup.v1/x', 99),
      { kind: 30078, tags: [] },
    ];
    const kept = newestClaims(events, verifyEvent, 1000);
    assert.deepEqual([...kept.keys()], [t2, t1]);
    assert.equal(kept.get(t1).id, events[2].id);
    assert.equal(kept.get(t2).id, events[0].id);
  });

  // A squatter's claim dated ahead must not beat the owner's for as long as its date lies ahead.
  const now = 1_800_000_000;
  const ahead = [
    ['ten years ahead', now + 10 * 365 * 86400, false],
    ['601 s ahead', now + 601, false],
    ['600 s ahead (clock skew)', now + 600, true],
    ['a second ago', now - 1, true],
  ];
  for (const [what, at, wins] of ahead) {
    test(`a newer claim dated ${what} ${wins ? 'wins' : 'is ignored'}`, () => {
      const owners = claim(alice, t1, now - 3600);
      const squatters = claim(bob, t1, at);
      const kept = newestClaims([owners, squatters], verifyEvent, now);
      assert.equal(kept.get(t1).id, (wins ? squatters : owners).id);
    });
  }

  // A withdrawal stands for its author's claim under that tag: the author is no longer found by the
  // number, and another author's claim of it answers instead.
  const withdrawals = () => [
    ['withdrawn after the claim', [claim(alice, t1, 20), withdrawal(alice, t1, 30)], null],
    ['claimed again after a withdrawal', [claim(alice, t1, 20), withdrawal(alice, t1, 30), claim(alice, t1, 40)], 'alice'],
    ['a withdrawal older than the claim', [withdrawal(alice, t1, 10), claim(alice, t1, 20)], 'alice'],
    ['another author\'s older claim answers', [claim(bob, t1, 10), claim(alice, t1, 20), withdrawal(alice, t1, 30)], 'bob'],
    ['one author\'s withdrawal leaves the newer claim of another', [claim(alice, t1, 20), withdrawal(bob, t1, 30)], 'alice'],
    ['a forged withdrawal counts for nothing', [claim(alice, t1, 20), { ...withdrawal(alice, t1, 30), sig: '00'.repeat(64) }], 'alice'],
    ['a withdrawal dated far ahead counts for nothing', [claim(alice, t1, 20), withdrawal(alice, t1, 5000)], 'alice'],
    ['other contents are claims', [claim(alice, t1, 20, '{"withdrawn":false}'), claim(bob, t1, 10, 'not json')], 'alice'],
  ];
  for (const [what, events, winner] of withdrawals()) {
    test(`withdrawal: ${what}`, () => {
      const kept = newestClaims(events, verifyEvent, 1000);
      const pk = { alice: getPublicKey(alice), bob: getPublicKey(bob) }[winner];
      assert.equal(kept.get(t1)?.pubkey ?? null, pk ?? null);
    });
  }
});
