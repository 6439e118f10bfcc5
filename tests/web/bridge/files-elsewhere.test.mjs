// Files other clients send, opened from wherever they still are: the message's address, then its
// `fallback` addresses (NIP-17), then the sender's own file servers (their kind 10063) by the blob's
// hash (BUD-03); and a file encrypted with an algorithm Kestro does not have, named in the error.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createCipheriv, createHash, randomBytes } from 'node:crypto';
import { finalizeEvent } from 'nostr-tools/pure';
import { uploadBlob } from 'blossom-client-sdk/actions/upload';
import { createUploadAuth } from 'blossom-client-sdk/auth';
import { ports, relayUrls } from '../../support/config.mjs';
import { startBlossom, startStack } from '../../support/services.mjs';
import { bridgePage, launchBridgeBrowser, newKey, nowS, publishRaw, waitFor } from './support.mjs';

const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const DEAD = `http://127.0.0.1:${ports.closed}`; // nothing listens there

describe('files from other clients', () => {
  let stack, browser, blossom, page, sender, file;
  before(async () => {
    stack = await startStack();
    blossom = await startBlossom(ports.serve + 47);
    browser = await launchBridgeBrowser();
    // The other client encrypts a file and puts it on its own file server.
    sender = newKey();
    const plain = Buffer.from('a file from another client\n'.repeat(40));
    const key = randomBytes(32);
    const nonce = randomBytes(16);
    const c = createCipheriv('aes-256-gcm', key, nonce);
    const blob = Buffer.concat([c.update(plain), c.final(), c.getAuthTag()]);
    const sign = async (draft) => finalizeEvent(draft, sender.sk);
    const put = await uploadBlob(blossom.url, new Blob([blob]), { onAuth: (_server, hash) => createUploadAuth(sign, hash) });
    file = {
      url: put.url,
      size: plain.length,
      x: sha(blob),
      tags: [
        ['file-type', 'text/plain'],
        ['encryption-algorithm', 'aes-gcm'],
        ['decryption-key', key.toString('hex')],
        ['decryption-nonce', nonce.toString('hex')],
        ['x', sha(blob)],
        ['ox', sha(plain)],
        ['size', String(plain.length)],
        ['name', 'notes.txt'],
      ],
    };
    const reader = newKey();
    page = await bridgePage(browser);
    assert.equal((await page.call('init', { mnemonic: reader.skHex })).ok, true);
    await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'three relays' });
  });
  after(async () => {
    await browser?.close();
    await Promise.all([blossom?.stop(), stack?.stop()]);
  });

  const open = (payload) =>
    page.evaluate(async (p) => {
      const res = await ostravelle.invoke('openFile', p);
      return res.ok ? { ok: true, size: res.size, text: await res.blob.text() } : res;
    }, payload);
  const gets = async () => (await blossom.requests()).filter((r) => r.method === 'GET' && r.path.startsWith('/' + file.x)).length;

  test('the main address dead: the fallback address serves it', async () => {
    const got = await open({ url: `${DEAD}/${file.x}`, tags: [...file.tags, ['fallback', `${DEAD}/other`], ['fallback', file.url]] });
    assert.deepEqual([got.ok, got.size], [true, file.size], JSON.stringify(got));
    assert.ok(got.text.startsWith('a file from another client'));
  });

  test("every address dead: the sender's file servers (kind 10063) serve it by its hash", async () => {
    const list = finalizeEvent({ kind: 10063, created_at: nowS(), tags: [['server', blossom.url]], content: '' }, sender.sk);
    await publishRaw(relayUrls[0], [list]);
    const before = await gets();
    const payload = { url: `${DEAD}/${file.x}`, tags: [...file.tags, ['fallback', `${DEAD}/gone`]] };
    // Without knowing the sender there is nowhere else to ask.
    const blind = await open(payload);
    assert.deepEqual(blind, { ok: false, err: 'the file could not be downloaded' });
    const got = await open({ ...payload, senderPkHex: sender.pkHex });
    assert.deepEqual([got.ok, got.size], [true, file.size], JSON.stringify(got));
    assert.equal(await gets(), before + 1, 'fetched from the sender\'s server by its hash');
  });

  test('an encryption algorithm Kestro does not have is named in the error', async () => {
    const tags = file.tags.map((t) => (t[0] === 'encryption-algorithm' ? ['encryption-algorithm', 'chacha20-poly1305'] : t));
    assert.deepEqual(await open({ url: file.url, tags }), {
      ok: false,
      err: 'the file is encrypted with "chacha20-poly1305", which Kestro cannot open',
    });
  });
});
