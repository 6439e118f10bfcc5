// File messages without a browser: the tags other clients write read back as the file they name
// (and damaged ones as nothing), which addresses may be fetched, the AES-GCM blob opening only under
// its own key and nonce in the forms other clients write, and the file server list rule.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createCipheriv, createHash, randomBytes } from 'node:crypto';
import { decryptFile, encryptFile } from '../../../web/bridge/files/crypto.js';
import { checkServerEntry, serversOf } from '../../../web/bridge/files/servers.js';
import { fetchableUrl, fileTags, readFileTags } from '../../../web/shared/file-message.js';
import { pictureBox } from '../../../web/panel/models/files.js';

const X = 'ab'.repeat(32);
const OX = 'cd'.repeat(32);
const URL_ = 'https://files.example.org/' + X;
const base = [
  ['file-type', 'image/jpeg'],
  ['encryption-algorithm', 'aes-gcm'],
  ['decryption-key', '11'.repeat(32)],
  ['decryption-nonce', '22'.repeat(16)],
  ['x', X],
];
const without = (name) => base.filter((t) => t[0] !== name);
const sha = (b) => createHash('sha256').update(b).digest('hex');

describe('file message tags', () => {
  test('what the tags say, and what they cannot say', () => {
    const cases = [
      ['the tags another client writes', [...base, ['ox', OX], ['size', '5012'], ['dim', '640x480']], { type: 'image/jpeg', x: X, ox: OX, size: 5012, dim: { width: 640, height: 480 }, image: true, name: X }],
      ['an upper-case digest and algorithm', [['x', X.toUpperCase()], ['encryption-algorithm', 'AES-GCM'], ...without('x').filter((t) => t[0] !== 'encryption-algorithm')], { x: X }],
      ['a named file of a type given with parameters', [...without('file-type'), ['file-type', 'Application/PDF; q=1'], ['name', '../../etc/report\u0007.pdf']], { type: 'application/pdf', name: 'report.pdf', image: false }],
      ['an SVG is a file, not a picture shown inline', [...without('file-type'), ['file-type', 'image/svg+xml']], { image: false }],
      ['an unreadable type', [...without('file-type'), ['file-type', '<b>x</b>']], { type: 'application/octet-stream', image: false }],
      ['nonsense size and dimensions', [...base, ['size', '-4'], ['dim', '0x10']], { size: null, dim: null }],
      ['no key', without('decryption-key'), null],
      ['no nonce', without('decryption-nonce'), null],
      ['no digest', without('x'), null],
      ['a short digest', [...without('x'), ['x', 'abcd']], null],
      ['another algorithm', [...without('encryption-algorithm'), ['encryption-algorithm', 'chacha20']], null],
      ['tags that are not lists', 'x', null],
    ];
    for (const [what, tags, expected] of cases) {
      const file = readFileTags(tags, URL_);
      if (expected === null) assert.equal(file, null, what);
      else for (const [k, v] of Object.entries(expected)) assert.deepEqual(file[k], v, `${what}: ${k}`);
    }
  });

  test('the tags written for a sent file read back as the same file', () => {
    const sent = { type: 'image/png', key: '33'.repeat(32), nonce: '44'.repeat(16), x: X, ox: OX, size: 77, dim: { width: 3, height: 2 }, name: 'cat.png' };
    const tags = fileTags(sent);
    // The conversation's members are tagged by the message sender, not here.
    assert.equal(tags.some((t) => t[0] === 'p'), false);
    const back = readFileTags(tags, URL_);
    assert.deepEqual(
      { type: back.type, key: back.key, nonce: back.nonce, x: back.x, ox: back.ox, size: back.size, dim: back.dim, name: back.name },
      { type: sent.type, key: sent.key, nonce: sent.nonce, x: sent.x, ox: sent.ox, size: sent.size, dim: sent.dim, name: sent.name },
    );
  });

  test('which addresses are fetched', () => {
    const cases = [
      ['https://files.example.org/' + X, false, true],
      ['http://files.example.org/' + X, false, false],
      ['http://127.0.0.1:9000/' + X, false, false],
      ['http://127.0.0.1:9000/' + X, true, true],
      ['http://localhost:9000/' + X, true, false],
      ['http://10.0.0.2/' + X, true, false],
      ['https://user:pw@files.example.org/' + X, false, false],
      ['file:///etc/passwd', true, false],
      ['data:image/png;base64,AAAA', true, false],
      ['not a url', true, false],
    ];
    for (const [url, loopbackHttp, ok] of cases) assert.equal(fetchableUrl(url, { loopbackHttp }), ok, `${url} (${loopbackHttp})`);
  });
});

describe('file encryption', () => {
  const plain = new Uint8Array(randomBytes(3000));

  test('a file encrypts under a fresh key to a blob of its digest, and opens again', async () => {
    const a = await encryptFile(plain);
    const b = await encryptFile(plain);
    assert.notEqual(a.key, b.key);
    assert.notEqual(a.nonce, b.nonce);
    assert.match(a.key, /^[0-9a-f]{64}$/);
    assert.match(a.nonce, /^[0-9a-f]{32}$/);
    assert.equal(a.x, sha(a.cipher));
    assert.equal(a.ox, sha(plain));
    assert.equal(a.cipher.length, plain.length + 16);
    assert.deepEqual(await decryptFile(a.cipher, a.key, a.nonce), plain);
  });

  test('a blob from another client opens with its key and nonce in the forms clients write', async () => {
    const key = randomBytes(32);
    const b64url = (buf) => buf.toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    for (const [what, nonce, write] of [
      ['hex, 16-byte nonce', randomBytes(16), (b) => b.toString('hex')],
      ['hex, 12-byte nonce', randomBytes(12), (b) => b.toString('hex')],
      ['base64url, 12-byte nonce', randomBytes(12), b64url],
    ]) {
      const c = createCipheriv('aes-256-gcm', key, nonce);
      const blob = Buffer.concat([c.update(plain), c.final(), c.getAuthTag()]);
      assert.deepEqual(await decryptFile(new Uint8Array(blob), write(key), write(nonce)), plain, what);
    }
  });

  test('a damaged blob, another key or a malformed nonce does not open', async () => {
    const a = await encryptFile(plain);
    const flipped = a.cipher.slice();
    flipped[10] ^= 1;
    const cases = [
      ['a flipped byte', flipped, a.key, a.nonce],
      ['another key', a.cipher, '00'.repeat(32), a.nonce],
      ['another nonce', a.cipher, a.key, '00'.repeat(16)],
      ['a nonce of a wrong length', a.cipher, a.key, '00'.repeat(5)],
      ['a key that is not one', a.cipher, 'zz', a.nonce],
    ];
    for (const [what, blob, key, nonce] of cases) {
      await assert.rejects(decryptFile(blob, key, nonce), /the file could not be decrypted/, what);
    }
  });
});

describe('file servers and pictures', () => {
  test('server addresses typed, and those a published list names', () => {
    const cases = [
      ['  https://Files.Example.org/some/path?q ', false, 'https://files.example.org/'],
      ['https://files.example.org:8443', false, 'https://files.example.org:8443/'],
      ['http://files.example.org', false, /starts with https/],
      ['http://127.0.0.1:9000', false, /starts with https/],
      ['http://127.0.0.1:9000', true, 'http://127.0.0.1:9000/'],
      ['https://me:pw@files.example.org', false, /no user name or password/],
      ['', false, /enter a file server address/],
      ['wss://relay.example.org', false, /starts with https/],
    ];
    for (const [text, loopbackHttp, expected] of cases) {
      if (typeof expected === 'string') assert.equal(checkServerEntry(text, { loopbackHttp }), expected, text);
      else assert.throws(() => checkServerEntry(text, { loopbackHttp }), expected, text);
    }
    const event = {
      tags: [['server', 'https://a.example/'], ['relay', 'wss://r.example'], ['server', 'https://a.example'], ['server', 'http://b.example'], ['server', 'https://c.example/x'], ['server']],
    };
    assert.deepEqual(serversOf(event), ['https://a.example/', 'https://c.example/']);
  });

  test('a picture keeps its ratio within its box', () => {
    const cases = [
      [{ width: 100, height: 50 }, { width: 100, height: 50 }],
      [{ width: 1040, height: 520 }, { width: 260, height: 130 }],
      [{ width: 300, height: 3000 }, { width: 26, height: 260 }],
      [{ width: 10000, height: 1 }, { width: 260, height: 1 }],
      [null, { width: 130, height: 130 }],
    ];
    for (const [dim, box] of cases) assert.deepEqual(pictureBox(dim), box, JSON.stringify(dim));
  });
});
