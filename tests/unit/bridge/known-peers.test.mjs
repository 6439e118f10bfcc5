// Who counts as known: contacts, conversations the user wrote in, accepted requests; blocked keys
// never; and what the page is told of each arrival.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStorage } from '../../../web/bridge/core/storage.js';
import { createKnownPeers, tagEvent } from '../../../web/bridge/store/known-peers.js';

const ME = 'a'.repeat(64);
const [CONTACT, WROTE, ONLY_IN, ACCEPTED, BLOCKED, NEW, LATER] = ['1', '2', '3', '4', '5', '6', '7'].map((c) => c.repeat(64));

function setUp(stored = {}) {
  const storage = createStorage(null);
  for (const [key, value] of Object.entries(stored)) storage.setJson(key, value);
  const events = [];
  const peers = createKnownPeers({ storage, emit: (channel, payload) => events.push([channel, payload.pkHex]) });
  peers.load(ME, {
    contacts: [{ pkHex: CONTACT }, { pkHex: 'not a key' }],
    summaries: [
      { peerPkHex: WROTE, count: 3, inCount: 2 },
      { peerPkHex: ONLY_IN, count: 4, inCount: 4 },
      { peerPkHex: BLOCKED, count: 2, inCount: 1 },
    ],
  });
  return { peers, events, storage };
}

test('at sign-in: contacts, conversations written in and accepted keys are known; blocked keys are not', () => {
  const { peers } = setUp({ [`kestro.${ME}.accepted`]: [ACCEPTED.toUpperCase()], [`kestro.${ME}.blocked`]: [BLOCKED] });
  const cases = [
    [CONTACT, true, false],
    [WROTE, true, false],
    [ONLY_IN, false, false],
    [ACCEPTED, true, false],
    [BLOCKED, false, true],
    [NEW, false, false],
  ];
  for (const [peer, known, blocked] of cases) {
    assert.equal(peers.isKnown(ME, peer), known, `${peer[0]} known`);
    assert.equal(peers.isBlocked(ME, peer), blocked, `${peer[0]} blocked`);
  }
  assert.equal(peers.isKnown('b'.repeat(64), CONTACT), false, 'another identity knows nobody here');
});

test('writing, adding a contact and accepting make a peer known once, told to the page; an inbound record does not', () => {
  const { peers, events, storage } = setUp();
  peers.recorded(ME, { direction: 'in' }, NEW);
  assert.equal(peers.isKnown(ME, NEW), false);
  peers.recorded(ME, { direction: 'out' }, NEW);
  peers.recorded(ME, { direction: 'out' }, NEW);
  peers.contactsChanged(ME, [{ pkHex: ONLY_IN }, { pkHex: CONTACT }]);
  peers.accept(ME, LATER);
  assert.deepEqual(events, [
    ['kestro-known-peer', NEW],
    ['kestro-known-peer', ONLY_IN],
    ['kestro-known-peer', LATER],
  ]);
  assert.deepEqual(storage.getJson(`kestro.${ME}.accepted`, []), [LATER]);
});

test('blocking: no longer known, kept on the device, and a blocked key is not made known by a record', () => {
  const { peers, storage } = setUp();
  peers.block(ME, WROTE);
  peers.recorded(ME, { direction: 'out' }, WROTE);
  assert.equal(peers.isKnown(ME, WROTE), false);
  assert.deepEqual(storage.getJson(`kestro.${ME}.blocked`, []), [WROTE]);
  assert.deepEqual(peers.blockedList(ME), [WROTE]);
  peers.unblock(ME, WROTE);
  assert.equal(peers.isBlocked(ME, WROTE), false);
});

test('what the page is told: requests for strangers\' messages, known or not on signals, nothing of blocked signals', () => {
  const { peers } = setUp({ [`kestro.${ME}.blocked`]: [BLOCKED] });
  const message = (peer, direction = 'in') => ({ record: { peerPkHex: peer, senderPkHex: peer, direction } });
  const signal = (peer) => ({ fromPkHex: peer, body: {} });
  const cases = [
    ['kestro-message', message(CONTACT), { request: false }],
    ['kestro-message', message(NEW), { request: true }],
    ['kestro-call-signal', signal(CONTACT), { known: true }],
    ['kestro-call-signal', signal(NEW), { known: false }],
    ['kestro-call-signal', signal(BLOCKED), null],
    ['kestro-storage', { ok: true }, {}],
  ];
  for (const [channel, payload, added] of cases) {
    const out = tagEvent(peers, ME, channel, payload);
    assert.deepEqual(out, added && { ...payload, ...added }, `${channel} ${JSON.stringify(payload).slice(0, 40)}`);
  }
});

test('groups: known when written in, accepted, or made only of known people; blocked groups never', () => {
  const { peers } = setUp();
  const room = (c) => `room:${c.repeat(64)}`;
  peers.recorded(ME, { direction: 'out' }, room('b'));
  peers.accept(ME, room('c'));
  peers.block(ME, room('d'));
  const cases = [
    ['every other member known', room('e'), [ME, CONTACT, WROTE], true],
    ['a stranger among the members', room('e'), [ME, CONTACT, NEW], false],
    ['members not given', room('e'), undefined, false],
    ['only the user', room('e'), [ME], false],
    ['written in', room('b'), [ME, NEW, LATER], true],
    ['accepted', room('c'), [ME, NEW], true],
    ['blocked, though its members are known', room('d'), [ME, CONTACT], false],
  ];
  for (const [what, key, members, known] of cases) assert.equal(peers.isKnown(ME, key, members), known, what);
  assert.equal(peers.isBlocked(ME, room('d')), true);
  const tagged = tagEvent(peers, ME, 'kestro-message', { record: { direction: 'in', peerPkHex: room('e'), senderPkHex: NEW, members: [ME, NEW, CONTACT] } });
  assert.equal(tagged.request, true, 'a group with a stranger arrives as a request');
});

test('a group is known when its first record comes from a known peer; a stranger\'s group stays a request', () => {
  const room = (c) => `room:${c.repeat(64)}`;
  const { peers, storage } = setUp();
  // At sign-in the groups already stored count as seen: a later record in one decides nothing.
  peers.load(ME, { contacts: [{ pkHex: CONTACT }], summaries: [{ peerPkHex: room('f'), count: 1, inCount: 1 }] });
  const cases = [
    ['first record from a contact', room('b'), [CONTACT], true],
    ['first record from a stranger, then a contact writes', room('c'), [NEW, CONTACT], false],
    ['a group stored before sign-in', room('f'), [CONTACT], false],
  ];
  for (const [what, key, senders, known] of cases) {
    for (const sender of senders) peers.recorded(ME, { direction: 'in', senderPkHex: sender }, key);
    assert.equal(peers.isKnown(ME, key, [ME, CONTACT, NEW]), known, what);
  }
  assert.deepEqual(storage.getJson(`kestro.${ME}.accepted`, []), [room('b')], 'kept after sign-in like an accepted request');
});
