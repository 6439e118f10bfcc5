// The panel's small shared helpers: initials, the bare-name rule, npub text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readVectors } from '../../support/config.mjs';
import { initials, npubFromHex, renderHandle, shortNpub } from '../../../web/panel/models/names.js';

test('initials', () => {
  for (const [name, expected] of [
    ['alice.x', 'A'],
    ['Ann Lee', 'AL'],
    ['bob', 'B'],
    ['  carl   de  la ', 'CD'],
    ['', '·'],
    ['   ', '·'],
    [null, '·'],
    ['émile zola', 'ÉZ'],
  ]) {
    assert.equal(initials(name), expected, String(name));
  }
});

test('renderHandle drops only the registry suffix and lower-cases', () => {
  for (const [name, expected] of [
    ['Alice.qon', 'alice'],
    ['alice.x', 'alice.x'],
    ['Alice Smith', 'alice smith'],
    ['a.qon.x', 'a.qon.x'],
    ['.qon', ''],
    [undefined, ''],
  ]) {
    assert.equal(renderHandle(name), expected, String(name));
  }
});

const nip19 = readVectors('nip19-examples.json');

test('npubFromHex matches the NIP-19 examples, in either case', { skip: !nip19 && 'no public vectors here' }, () => {
  const { npub } = nip19;
  for (const { hex, bech32 } of npub) {
    assert.equal(npubFromHex(hex), bech32);
    assert.equal(npubFromHex(hex.toUpperCase()), bech32);
  }
});

test('npubFromHex refuses anything but 64 hex digits; shortNpub falls back to the input', () => {
  for (const bad of ['', 'abc', '7e'.repeat(31), '7e'.repeat(33), 'zz'.repeat(32), null, 42]) {
    assert.equal(npubFromHex(bad), null, String(bad));
  }
  assert.equal(shortNpub('0123456789abcdef'), '0123456789…');
  const npub = 'npub10elfcs4fr0l0r8af98jlmgdh9c8tcxjvz9qkw038js35mp4dma8qzvjptg';
  assert.equal(shortNpub('7e7e9c42a91bfef19fa929e5fda1b72e0ebc1a4c1141673e2794234d86addf4e'), npub.slice(0, 16) + '…' + npub.slice(-6));
});
