// Backup tag, phone normalisation and phone tag, checked against independently computed digests.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { backupTag, sameAccount } from '../../../web/bridge/vault/backup-tag.js';
import { normalisePhone } from '../../../web/bridge/phone/normalize.js';
import { phoneTag } from '../../../web/bridge/phone/tag.js';

const sha = (text) => createHash('sha256').update(text, 'utf8');

describe('backup tag', () => {
  const alice = 'kestro.backup.v1/' + sha('alice').digest('hex').slice(0, 32);
  const cases = [
    ['alice', alice],
    ['alice.kestro', alice],
    ['ALICE', alice],
    ['Alice.x.y', alice],
    ['kestro:alice', alice],
    ['kestro:Alice.kestro', alice],
    ['Kestro:alice', 'kestro.backup.v1/' + sha('kestro:alice').digest('hex').slice(0, 32)],
    ['KESTRO:alice', 'kestro.backup.v1/' + sha('kestro:alice').digest('hex').slice(0, 32)],
    ['kestro:kestro:alice', 'kestro.backup.v1/' + sha('kestro:alice').digest('hex').slice(0, 32)],
    ['Zoë', 'kestro.backup.v1/' + sha('zoë').digest('hex').slice(0, 32)],
  ];
  for (const [name, tag] of cases) {
    test(`${name} -> ${tag.slice(17, 25)}…`, async () => assert.equal(await backupTag(name), tag));
  }
});

describe('one account name in other spellings', () => {
  const cases = [
    ['dave', 'dave.kestro', true],
    ['DAVE', 'dave.kestro', true],
    ['kestro:dave', 'dave.kestro', true],
    ['Dave.x', 'dave', true],
    ['eve', 'dave.kestro', false],
    ['davey', 'dave.kestro', false],
    ['Kestro:dave', 'dave.kestro', false],
    ['', '', false],
    ['dave', '', false],
  ];
  for (const [typed, stored, same] of cases) {
    test(`"${typed}" ${same ? 'is' : 'is not'} "${stored}"`, () => assert.equal(sameAccount(typed, stored), same));
  }
});

describe('phone normalisation', () => {
  const cases = [
    ['+1 (555) 123-4567', '+15551234567'],
    ['  +44 20 7946 0958\n', '+442079460958'],
    ['0044 20 7946 0958', '+442079460958'],
    ['+0049 30 123456', '+4930123456'],
    ['000049 30 123456', '+4930123456'],
    ['+1234567', '+1234567'],
    ['+123456789012345', '+123456789012345'],
    ['', 'empty phone'],
    ['   ', 'empty phone'],
    ['call me', 'empty phone'],
    [undefined, 'empty phone'],
    ['555 123 4567', 'include a + country code, e.g. +15551234567'],
    ['0555 123', 'include a + country code, e.g. +15551234567'],
    ['+123456', 'phone must be 7-15 digits after the country code'],
    ['+1234567890123456', 'phone must be 7-15 digits after the country code'],
    ['+000', 'phone must be 7-15 digits after the country code'],
    ['+1 555+123 4567', 'phone must be 7-15 digits after the country code'],
    [15551234567, 'include a + country code, e.g. +15551234567'],
  ];
  for (const [input, expected] of cases) {
    test(`${JSON.stringify(input)} -> ${expected}`, () => {
      if (expected.startsWith('+')) assert.equal(normalisePhone(input), expected);
      else assert.throws(() => normalisePhone(input), { message: expected });
    });
  }
});

describe('phone tag', () => {
  test('is the prefix and 32 URL-safe base64 characters of the SHA-256 of the E.164 text', async () => {
    for (const number of ['+15551234567', '+442079460958', '+4930123456', '+19998887777']) {
      const tag = await phoneTag(number);
      assert.match(tag, /^kestro\.phone\/[A-Za-z0-9_-]{32}$/);
      assert.equal(tag, 'kestro.phone/' + sha(number).digest('base64url').slice(0, 32));
    }
  });
});
