// Profiles (kind 0) as the bridge reads and writes them, and how the panel labels a peer: peers'
// text cleaned and cut, the Account pane's fields to and from a published content (other clients'
// fields kept), and which name wins a label.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { asksFor, cleanText, createProfiles, profileFromContent, profilesKey } from '../../../web/bridge/profiles/peers.js';
import { createStorage } from '../../../web/bridge/core/storage.js';
import { contentFor, fieldsOf } from '../../../web/bridge/profiles/own.js';
import { labelOf } from '../../../web/panel/models/labels.js';

const PK = 'a'.repeat(64);

describe('peer text', () => {
  const cases = [
    ['plain', 'Zed', 8, 'Zed'],
    ['white space folded and trimmed', '  Zed \n\t Lee ', 20, 'Zed Lee'],
    ['control and direction marks removed', 'Z\u0000e\u202ed\u2066', 20, 'Z e d'],
    ['cut to the limit with an ellipsis', 'abcdefghij', 4, 'abcd…'],
    ['cut by characters, not code units', '😀😀😀', 2, '😀😀…'],
    ['not text', 42, 8, ''],
    ['zero-width and other invisible format characters dropped', '\ufeffZ\u200be\u2060d\u00ad', 8, 'Zed'],
    ['an emoji sequence keeps its joiners; a joiner elsewhere goes', '👨\u200d👩\u200d👧 a\u200db \u200d👍🏽', 20, '👨\u200d👩\u200d👧 ab 👍🏽'],
    ['blank look-alikes fold like white space', 'Zed\u3164\u00a0\u3000Lee\u2800', 20, 'Zed Lee'],
    ['only blanks and invisibles: no text', '\u3164\u200b \u115f\u1160\uffa0\u2800\u200e', 8, ''],
    // Only a bounded beginning of a field is looked at, however long it is.
    ['text far beyond the limit is never read', 'Zed' + ' '.repeat(4000) + 'Lee', 8, 'Zed'],
    ['a field of 40 MB: its beginning', 'z'.repeat(40e6), 4, 'zzzz…'],
    ['a surrogate pair at the raw bound is not split', 'a' + '😀'.repeat(20), 2, 'a😀…'],
  ];
  for (const [what, input, max, expected] of cases) test(what, () => assert.equal(cleanText(input, max), expected));

  test('a content that is not a JSON object gives no profile', () => {
    for (const content of ['', 'nope', '[]', 'null', '"Zed"']) assert.equal(profileFromContent(content), null, content);
    assert.deepEqual(profileFromContent('{"displayName":"Old","name":"o"}'), { displayName: 'Old', name: 'o', about: '' });
  });

  test('a content too long to read gives no profile, however well formed', () => {
    const sized = (n) => JSON.stringify({ name: 'zed', about: 'x'.repeat(n - JSON.stringify({ name: 'zed', about: '' }).length) });
    assert.equal(profileFromContent(sized(256 * 1024)).name, 'zed');
    assert.equal(profileFromContent(sized(256 * 1024 + 1)), null);
  });

  test('a name blank after cleaning is no name: the label falls back to the next one', () => {
    const content = JSON.stringify({ display_name: '\u3164\u200b', name: 'zed', about: '\u2800' });
    const profile = profileFromContent(content);
    assert.deepEqual(profile, { displayName: '', name: 'zed', about: '' });
    assert.equal(labelOf(PK, { contacts: [], phoneMatches: [], profiles: { [PK]: profile } }), 'zed');
  });
});

test('profiles kept before invisible characters were dropped are shown cleaned', () => {
  const backend = new Map();
  const storage = createStorage({ getItem: (k) => backend.get(k) ?? null, setItem: (k, v) => backend.set(k, String(v)), removeItem: (k) => backend.delete(k) });
  const me = 'e'.repeat(64);
  const kept = { displayName: '\u3164\u200b', name: 'Z\u200bed', about: 'hi\u2060 there', createdAt: 5, checkedAt: 6 };
  storage.setJson(profilesKey(me), { [PK]: kept });
  assert.deepEqual(createProfiles({ storage, emit: () => {} }).kept(me), { [PK]: { displayName: '', name: 'Zed', about: 'hi there' } });
});

describe('own profile fields', () => {
  const cases = [
    ['first and last kept beside the display name', { display_name: 'Mary Ann Le Guin', first_name: 'Mary Ann', last_name: 'Le Guin' }, ['Mary Ann', 'Le Guin']],
    ['a display name another client changed splits at its first space', { display_name: 'Ursula K Le Guin', first_name: 'Mary', last_name: 'X' }, ['Ursula', 'K Le Guin']],
    ['one word', { display_name: 'Zed' }, ['Zed', '']],
    ['none', { name: 'zed' }, ['', '']],
  ];
  for (const [what, data, [firstName, lastName]] of cases) {
    test(what, () => assert.deepEqual([fieldsOf(data).firstName, fieldsOf(data).lastName], [firstName, lastName]));
  }

  test('saving keeps the fields other clients set and removes the emptied ones', () => {
    const published = { name: 'old', about: 'was here', lud16: 'u@pay.example', nip05: 'u@u.example', displayName: 'Old' };
    const fields = { firstName: 'Una', lastName: '', username: 'una', displayName: 'Una', picture: '', about: '' };
    assert.deepEqual(contentFor(published, fields), {
      name: 'una', lud16: 'u@pay.example', nip05: 'u@u.example', first_name: 'Una', display_name: 'Una',
    });
  });
});

describe('peer labels', () => {
  const profiles = { [PK]: { displayName: 'Zed <b>', name: 'zed', about: '' } };
  const cases = [
    ['a name the user gave wins', [{ pkHex: PK, name: 'Zoe' }], profiles, 'zoe'],
    ['a contact named only by its key shows the chosen name', [{ pkHex: PK, name: PK }], profiles, 'Zed <b>'],
    ['no contact: the chosen name', [], profiles, 'Zed <b>'],
    ['no display name: the profile name', [], { [PK]: { displayName: '', name: 'zed' } }, 'zed'],
    ['no profile: the contact key text as before', [{ pkHex: PK, name: PK }], {}, PK],
  ];
  for (const [what, contacts, given, expected] of cases) {
    test(what, () => assert.equal(labelOf(PK, { contacts, phoneMatches: [], profiles: given }), expected));
  }
  test('no contact and no profile: a short npub', () => assert.match(labelOf(PK, { contacts: [], phoneMatches: [] }), /^npub1.{11}….{6}$/));
});

test("profile look-ups: a relay a contact named is asked about that contact alone", () => {
  const [P, Q, R] = ['p', 'q', 'r'].map((c) => c.repeat(64));
  const own = ['wss://own.example'];
  const hints = new Map([
    [P, ['wss://spy.example', 'wss://shared.example', 'wss://own.example']],
    [Q, ['wss://shared.example', 'http://not-a-relay.example', 'ws://10.0.0.1']],
  ]);
  assert.deepEqual(asksFor(own, [P, Q, R], hints), [
    { relays: own, authors: [P, Q, R] },
    { relays: ['wss://spy.example'], authors: [P] },
    { relays: ['wss://shared.example'], authors: [P, Q] },
  ]);
  assert.deepEqual(asksFor(own, [R], new Map()), [{ relays: own, authors: [R] }]);
  // However many relays peers name, a round asks a bounded number of them.
  const many = new Map([[P, Array.from({ length: 40 }, (_, i) => `wss://r${i}.example`)]]);
  assert.equal(asksFor(own, [P], many).length, 1 + 12);
});
