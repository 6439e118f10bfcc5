// Key vault and cloud backups in real Chromium pages against three loopback relays: signing up
// with name and password, signing in again from the device's wrap and from the relays' copy.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { relayUrls } from '../../support/config.mjs';
import { DERIVATION_LIMIT_MS } from '../../../web/bridge/vault/scrypt.js';
import { launchBrowser, openPage, pauseClock } from '../../support/browser.mjs';
import { startStack } from '../../support/services.mjs';
import { nodeUnwrap, nodeWrap } from '../../unit/vault/node-wrap.mjs';
import { publishEvent, queryEvents } from './relay-client.mjs';

const invoke = (page, name, payload) => page.evaluate(([n, p]) => globalThis.ostravelle.invoke(n, p), [name, payload]);
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const backupTagOf = (bare) => 'kestro.backup.v1/' + createHash('sha256').update(bare).digest('hex').slice(0, 32);
const now = () => Math.floor(Date.now() / 1000);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const OTHER_NAME = 'the backup on this device is for another name';
const SHORT_CLOUD = 'a cloud backup needs a password of at least 10 characters';

describe('key vault and cloud backups', () => {
  let stack, browser;
  const fresh = () => openPage(browser, `${stack.pageUrl}messenger/`);
  before(async () => {
    stack = await startStack({ own: true }); // a test stops the relays
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  test('vault probes answer while signed out', async () => {
    const page = await fresh();
    assert.deepEqual(await invoke(page, 'canUseVault'), { available: false });
    assert.deepEqual(await invoke(page, 'hasBackup'), { ok: true, hasBackup: false });
    assert.deepEqual(await invoke(page, 'hasCloudBackup'), { ok: true, hasCloudBackup: false, at: null });
    assert.deepEqual(await invoke(page, 'getBackup', { password: 'x' }), { ok: false, err: 'no backup on this device' });
    for (const [name, err] of [
      ['publishCloudBackup', 'not signed in'],
      ['removeCloudBackup', 'not signed in'],
      ['fetchCloudBackup', 'name and password required'],
    ]) {
      assert.deepEqual(await invoke(page, name, { password: 'x' }), { ok: false, err }, name);
    }
    assert.deepEqual(await invoke(page, 'fetchCloudBackup', { name: 'alice', password: '' }), {
      ok: false,
      err: 'name and password required',
    });
    await page.context().close();
  });

  test('sign up with name and password, sign out, reload, sign in again from the wrap', async () => {
    const page = await fresh();
    const signup = await invoke(page, 'init', { create: true, password: 'correct horse', handle: 'carol.kestro' });
    assert.equal(signup.ok, true);
    assert.equal(await stored(page, 'kestro.handle'), 'carol.kestro');
    const wrap = JSON.parse(await stored(page, 'kestro.wrap'));
    // The wrap opens with an independent scrypt and AES-GCM implementation.
    const words = nodeUnwrap(wrap, 'correct horse');
    assert.equal(words.split(' ').length, 12);

    await invoke(page, 'signOut');
    await page.reload();
    assert.deepEqual(await invoke(page, 'hasBackup'), { ok: true, hasBackup: true });
    assert.deepEqual(await invoke(page, 'getBackup', { password: 'wrong horse' }), { ok: false, err: 'wrong password' });
    assert.deepEqual(await invoke(page, 'getBackup', {}), { ok: false, err: 'password required' });
    assert.deepEqual(await invoke(page, 'getBackup', { password: 'correct horse' }), { ok: true, mnemonic: words });
    const again = await invoke(page, 'init', { mnemonic: words });
    assert.equal(again.pkHex, signup.pkHex);
    await page.context().close();
  });

  test('a wrap made by another implementation opens, white space and parameters its own', async () => {
    const page = await fresh();
    const words = 'legal winner thank year wave sausage worth useful legal\twinner thank  yellow\n';
    await page.evaluate((w) => localStorage.setItem('kestro.wrap', w), JSON.stringify(nodeWrap(words, 'pässwort', { N: 16384 })));
    assert.deepEqual(await invoke(page, 'getBackup', { password: 'pässwort' }), { ok: true, mnemonic: words });
    const v2 = { ...nodeWrap(words, 'pw', { N: 1024 }), v: 2 };
    await page.evaluate((w) => localStorage.setItem('kestro.wrap', w), JSON.stringify(v2));
    assert.deepEqual(await invoke(page, 'getBackup', { password: 'pw' }), { ok: false, err: 'unsupported wrap format' });
    await page.context().close();
  });

  test('cloud backup: upload, then sign in on a fresh profile by name and password', async () => {
    const owner = await fresh();
    const { pkHex } = await invoke(owner, 'init', { create: true, password: 'pw-dave-1234', handle: 'dave.kestro' });
    const uploaded = await invoke(owner, 'publishCloudBackup', { password: 'pw-dave-1234' });
    assert.deepEqual(uploaded, { ok: true, accepted: 3, total: 3 });
    const marker = await invoke(owner, 'hasCloudBackup');
    assert.equal(marker.hasCloudBackup, true);
    assert.match(marker.at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    const [event] = await queryEvents(relayUrls[0], { kinds: [30078], '#d': [backupTagOf('dave')] });
    assert.equal(event.id, await stored(owner, `kestro.${pkHex}.cloudBackupEventId`));
    assert.equal(event.pubkey, pkHex);
    assert.deepEqual(event.tags, [['d', backupTagOf('dave')]]);
    const body = JSON.parse(event.content);
    assert.deepEqual(Object.keys(body).sort(), ['handle', 'v', 'wrap']);
    assert.equal(body.v, 1);
    assert.equal(body.handle, 'dave.kestro');
    // The published copy is a fresh wrap of the same words.
    const local = JSON.parse(await stored(owner, 'kestro.wrap'));
    assert.notEqual(body.wrap.kdf.salt, local.kdf.salt);
    assert.notEqual(body.wrap.nonce, local.nonce);
    const words = nodeUnwrap(body.wrap, 'pw-dave-1234');
    assert.equal(words, nodeUnwrap(local, 'pw-dave-1234'));

    const other = await fresh();
    assert.deepEqual(await invoke(other, 'hasBackup'), { ok: true, hasBackup: false });
    for (const name of ['dave', 'Dave', 'DAVE.kestro', 'kestro:dave', 'kestro:dave.x']) {
      assert.deepEqual(
        await invoke(other, 'fetchCloudBackup', { name, password: 'pw-dave-1234' }),
        { ok: true, mnemonic: words, handle: 'dave.kestro' },
        name,
      );
    }
    for (const name of ['Kestro:dave', 'KESTRO:dave', 'davey']) {
      assert.deepEqual(await invoke(other, 'fetchCloudBackup', { name, password: 'pw-dave-1234' }), {
        ok: false,
        err: `no cloud backup found for "${name}"`,
      });
    }
    assert.deepEqual(await invoke(other, 'fetchCloudBackup', { name: 'dave', password: 'pw-eve' }), {
      ok: false,
      err: 'wrong password',
    });
    const signin = await invoke(other, 'init', { mnemonic: words, password: 'pw-dave-1234', handle: 'dave.kestro' });
    assert.equal(signin.pkHex, pkHex);
    assert.equal(nodeUnwrap(JSON.parse(await stored(other, 'kestro.wrap')), 'pw-dave-1234'), words);

    // Retracting names the tracked event in a signed deletion request; the relays drop it.
    assert.deepEqual(await invoke(owner, 'removeCloudBackup'), { ok: true, deleted: true });
    assert.deepEqual(await invoke(owner, 'hasCloudBackup'), { ok: true, hasCloudBackup: false, at: null });
    assert.equal(await stored(owner, `kestro.${pkHex}.cloudBackupEventId`), '');
    for (const url of relayUrls) assert.deepEqual(await queryEvents(url, { ids: [event.id] }), [], url);
    assert.deepEqual(await invoke(owner, 'removeCloudBackup'), {
      ok: true,
      deleted: false,
      note: 'no tracked event; cleared marker',
    });
    await owner.context().close();
    await other.context().close();
  });

  test('newer junk under the same backup tag does not lock the owner out', async () => {
    const owner = await fresh();
    await invoke(owner, 'init', { create: true, password: 'pw-erin-1234', handle: 'erin.kestro' });
    assert.equal((await invoke(owner, 'publishCloudBackup', { password: 'pw-erin-1234' })).ok, true);
    const words = (await invoke(owner, 'getBackup', { password: 'pw-erin-1234' })).mnemonic;
    const d = backupTagOf('erin');
    const junk = (content, ahead) =>
      finalizeEvent({ kind: 30078, created_at: now() + ahead, tags: [['d', d]], content }, generateSecretKey());
    const attacker = 'mallory words '.repeat(6).trim();
    const cheap = nodeWrap(attacker, 'pw-erin-1234', { N: 1024 });
    for (const [i, content] of [
      'not json',
      '{"v":7}',
      JSON.stringify({ v: 1, handle: 'erin.kestro', wrap: nodeWrap(attacker, 'guess', { N: 1024 }) }),
      JSON.stringify({ v: 1, handle: 'erin.kestro', wrap: { ...nodeWrap(attacker, 'pw-erin-1234', { N: 1024 }), v: 3 } }),
      JSON.stringify({ v: 1, handle: 'erin.kestro', wrap: { ...cheap, kdf: { ...cheap.kdf, N: 2 ** 22 } } }),
    ].entries()) {
      await publishEvent(relayUrls, junk(content, 10 + i));
    }
    const other = await fresh();
    assert.deepEqual(await invoke(other, 'fetchCloudBackup', { name: 'Erin', password: 'pw-erin-1234' }), {
      ok: true,
      mnemonic: words,
      handle: 'erin.kestro',
    });
    assert.deepEqual(await invoke(other, 'fetchCloudBackup', { name: 'erin', password: 'pw-nope' }), {
      ok: false,
      err: 'wrong password',
    });
    await owner.context().close();
    await other.context().close();
  });

  test('backups that cannot be opened at all report why', async () => {
    const page = await fresh();
    const cases = [
      ['frank', ['{"v":1,', 'plain text'], 'corrupt backup payload'],
      ['grace', ['{"v":2,"wrap":{}}', 'nope', '{"v":1}'], 'unsupported backup version'],
    ];
    for (const [bare, contents, err] of cases) {
      for (const content of contents) {
        const ev = finalizeEvent({ kind: 30078, created_at: now(), tags: [['d', backupTagOf(bare)]], content }, generateSecretKey());
        await publishEvent(relayUrls, ev);
      }
      assert.deepEqual(await invoke(page, 'fetchCloudBackup', { name: bare, password: 'pw' }), { ok: false, err }, bare);
    }
    await page.context().close();
  });

  test('the device wrap opens only under its own name; signing in as another keeps the stored pair', async () => {
    const page = await fresh();
    await invoke(page, 'init', { create: true, password: 'pw-kate-1234', handle: 'kate.kestro' });
    const words = (await invoke(page, 'getBackup', { password: 'pw-kate-1234' })).mnemonic;
    await invoke(page, 'signOut');
    for (const name of ['kate', 'KATE', 'kestro:kate', 'kate.x', 'kate.kestro']) {
      assert.deepEqual(await invoke(page, 'getBackup', { name, password: 'pw-kate-1234' }), { ok: true, mnemonic: words }, name);
    }
    for (const name of ['leo', 'kat', 'Kestro:kate', '']) {
      assert.deepEqual(await invoke(page, 'getBackup', { name, password: 'pw-kate-1234' }), { ok: false, err: OTHER_NAME }, name);
    }
    // Signed in as leo from the relays' copy, without a password for this device: kate's pair stays.
    const leoWords = 'leo words '.repeat(6).trim();
    assert.equal((await invoke(page, 'init', { mnemonic: leoWords, handle: 'leo' })).ok, true);
    assert.equal(await stored(page, 'kestro.handle'), 'kate.kestro');
    assert.equal(nodeUnwrap(JSON.parse(await stored(page, 'kestro.wrap')), 'pw-kate-1234'), words);
    // With a password the device keeps the new account's wrap and name together.
    await invoke(page, 'signOut');
    assert.equal((await invoke(page, 'init', { mnemonic: leoWords, password: 'pw-leo-12345', handle: 'leo' })).ok, true);
    assert.equal(await stored(page, 'kestro.handle'), 'leo');
    assert.equal(nodeUnwrap(JSON.parse(await stored(page, 'kestro.wrap')), 'pw-leo-12345'), leoWords);
    await page.context().close();
  });

  test('a cloud backup needs a password of at least 10 characters; the device wrap keeps its rule', async () => {
    const page = await fresh();
    assert.equal((await invoke(page, 'init', { create: true, password: 'short-pw', handle: 'mia.kestro' })).ok, true);
    for (const password of ['short-pw', '123456789', 'ünïcödé🔑x']) {
      assert.deepEqual(await invoke(page, 'publishCloudBackup', { password }), { ok: false, err: SHORT_CLOUD }, password);
    }
    assert.deepEqual(await invoke(page, 'hasCloudBackup'), { ok: true, hasCloudBackup: false, at: null });
    // Ten characters pass this rule and meet the next: the password of the device's wrap.
    assert.deepEqual(await invoke(page, 'publishCloudBackup', { password: 'ünïcödé🔑xy' }), {
      ok: false,
      err: "wrong password — doesn't match the one you set at signup",
    });
    await page.context().close();
  });

  test('newer signed junk under the tag does not hide the backup of the key the name is registered to', async () => {
    const owner = await fresh();
    const { pkHex } = await invoke(owner, 'init', { create: true, password: 'pw-nina-1234', handle: 'nina.kestro' });
    assert.equal((await invoke(owner, 'publishCloudBackup', { password: 'pw-nina-1234' })).ok, true);
    const words = (await invoke(owner, 'getBackup', { password: 'pw-nina-1234' })).mnemonic;
    const decoy = 'decoy words '.repeat(6).trim();
    for (let i = 0; i < 25; i++) {
      const content = JSON.stringify({ v: 1, handle: 'nina.kestro', wrap: nodeWrap(decoy, `guess-${i}`, { N: 1024 }) });
      const ev = finalizeEvent({ kind: 30078, created_at: now() + 10 + i, tags: [['d', backupTagOf('nina')]], content }, generateSecretKey());
      await publishEvent(relayUrls, ev);
    }
    const other = await fresh();
    try {
      await stack.gateway.setRoutes({ '/api/name/nina.x': { body: { records: { np: pkHex } } } });
      assert.deepEqual(await invoke(other, 'fetchCloudBackup', { name: 'Nina', password: 'pw-nina-1234' }), {
        ok: true,
        mnemonic: words,
        handle: 'nina.kestro',
      });
      // An unregistered name is asked by tag alone, where the junk fills every answer.
      await stack.gateway.setRoutes({});
      assert.deepEqual(await invoke(other, 'fetchCloudBackup', { name: 'nina', password: 'pw-nina-1234' }), {
        ok: false,
        err: 'wrong password',
      });
    } finally {
      await stack.gateway.setRoutes({});
    }
    await owner.context().close();
    await other.context().close();
  });

  test('a derivation past its time limit ends its worker; the next one runs on a fresh worker', async () => {
    const page = await openPage(browser);
    await page.clock.install();
    // Counts the jobs handed to workers, so the clock moves only once the slow one is running.
    await page.addInitScript(() => {
      const post = Worker.prototype.postMessage;
      window.__jobs = 0;
      Worker.prototype.postMessage = function (...args) {
        window.__jobs++;
        return post.apply(this, args);
      };
    });
    await page.goto(`${stack.pageUrl}messenger/`);
    const jobs = () => page.evaluate(() => window.__jobs);
    const keep = (wrap) => page.evaluate((text) => localStorage.setItem('kestro.wrap', text), JSON.stringify(wrap));
    await keep(nodeWrap('quick words', 'pw', { N: 1024 }));
    assert.deepEqual(await invoke(page, 'getBackup', { password: 'pw' }), { ok: true, mnemonic: 'quick words' });
    await pauseClock(page);
    // Within the bounds, but eight times a version-1 derivation: still running when time is up.
    await keep(nodeWrap('slow words', 'pw', { N: 2 ** 15, r: 8, p: 8 }));
    const slow = invoke(page, 'getBackup', { password: 'pw' });
    while ((await jobs()) < 2) await sleep(20);
    await page.clock.runFor(DERIVATION_LIMIT_MS);
    assert.deepEqual(await slow, { ok: false, err: 'key derivation took too long' });
    await keep(nodeWrap('quick words', 'pw', { N: 1024 }));
    assert.deepEqual(await invoke(page, 'getBackup', { password: 'pw' }), { ok: true, mnemonic: 'quick words' });
    await page.context().close();
  });

  test('upload refusals', async () => {
    const nsecOnly = await fresh();
    const sk = generateSecretKey();
    await invoke(nsecOnly, 'init', { mnemonic: Buffer.from(sk).toString('hex'), password: 'pw-henry-1234', handle: 'henry.kestro' });
    assert.equal(await stored(nsecOnly, 'kestro.wrap'), null);
    assert.equal(await stored(nsecOnly, 'kestro.handle'), 'henry.kestro');
    assert.deepEqual(await invoke(nsecOnly, 'publishCloudBackup', { password: 'pw-henry-1234' }), {
      ok: false,
      err: 'no local wrap to upload — this account was signed in from the seed phrase, no mnemonic saved',
    });
    assert.deepEqual(await invoke(nsecOnly, 'publishCloudBackup', {}), { ok: false, err: 'password required' });
    assert.equal((await invoke(nsecOnly, 'status')).pkHex, getPublicKey(sk));

    const noHandle = await fresh();
    await invoke(noHandle, 'init', { create: true, password: 'pw-nohandle' });
    assert.deepEqual(await invoke(noHandle, 'publishCloudBackup', { password: 'other-password' }), {
      ok: false,
      err: "wrong password — doesn't match the one you set at signup",
    });
    assert.deepEqual(await invoke(noHandle, 'publishCloudBackup', { password: 'pw-nohandle' }), {
      ok: false,
      err: 'no handle on this account',
    });

    const offline = await fresh();
    await invoke(offline, 'init', { create: true, password: 'pw-ivy-1234', handle: 'ivy.kestro' });
    await Promise.all(stack.relays.map((r) => r.stop()));
    assert.deepEqual(await invoke(offline, 'publishCloudBackup', { password: 'pw-ivy-1234' }), {
      ok: false,
      err: 'no relay accepted the backup',
    });
    assert.deepEqual(await invoke(offline, 'hasCloudBackup'), { ok: true, hasCloudBackup: false, at: null });
    // A backup that was published is not found while no relay answers.
    assert.deepEqual(await invoke(offline, 'fetchCloudBackup', { name: 'dave', password: 'pw-dave-1234' }), {
      ok: false,
      err: 'no cloud backup found for "dave"',
    });
    for (const page of [nsecOnly, noHandle, offline]) await page.context().close();
  });
});
