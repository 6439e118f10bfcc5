// Group conversations, replies and reactions between the bridge and other clients: two people on
// an independent NIP-17 implementation (nostr-tools' NIP-59 envelope in Node), real relays on
// loopback. Each other client writes rumors the way such clients do and opens what the user sends
// with its own code.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { relayUrls } from '../../support/config.mjs';
import { startStack } from '../../support/services.mjs';
import { afterCatchUps, bridgePage, caughtUpSince, launchBridgeBrowser, newKey, nowS, relaysDelivered, sleep, waitFor } from './support.mjs';
import { otherClient } from './other-client.mjs';
import { getEventHash } from 'nostr-tools/pure';
import { quotedRecord } from '../../../web/panel/models/message-lines.js';

const pTags = (rumor) => rumor.tags.filter((t) => t[0] === 'p').map((t) => t[1]).sort();

describe('rooms, replies and reactions with other clients', () => {
  let stack, browser, page, U, X, Y;
  before(async () => {
    stack = await startStack();
    browser = await launchBridgeBrowser();
    U = newKey();
    X = otherClient(newKey());
    Y = otherClient(newKey());
    page = await bridgePage(browser);
    assert.equal((await page.call('init', { mnemonic: U.skHex })).ok, true);
    await waitFor(async () => (await page.call('status')).relaysConnected === 3, { what: 'three relays' });
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  const conversations = async () => (await page.call('conversations')).conversations;
  const thread = async (key) => (await page.call('messagesWith', { peerPkHex: key })).messages;
  const waitThread = (key, n) => waitFor(async () => ((await thread(key)).length >= n ? thread(key) : null), { what: `${n} records` });
  let room = null; // the group of U, X and Y, as the user's device keys it

  test('a group chat from another client is one conversation of three; the user\'s reply reaches both members', async () => {
    const first = await X.send([U.pkHex, Y.pkHex], { content: 'who is in?', tags: [['subject', 'Trip']] });
    const found = await waitFor(async () => (await conversations()).find((c) => c.peerPkHex.startsWith('room:')), { what: 'the group' });
    room = found.peerPkHex;
    assert.deepEqual(found.last.members, [U.pkHex, X.pkHex, Y.pkHex].sort());
    assert.equal((await page.call('rooms')).rooms[room].subject, 'Trip');
    // A later message without a subject keeps the name and lands in the same conversation.
    await X.send([Y.pkHex, U.pkHex], { content: 'Y?', createdAt: nowS() + 1 });
    const [newest, older] = await waitThread(room, 2);
    assert.deepEqual([older.text, older.senderPkHex, older.rumorId, older.kind], ['who is in?', X.pkHex, first.id, 14]);
    assert.deepEqual([newest.text, newest.direction], ['Y?', 'in']);
    assert.equal((await conversations()).filter((c) => c.peerPkHex === X.pkHex).length, 0, 'no one-to-one thread with the author');
    assert.equal((await page.call('rooms')).rooms[room].subject, 'Trip');

    const sent = await page.call('send', { to: room, text: 'me!', replyTo: first.id, replyAuthor: X.pkHex });
    assert.equal(sent.ok, true, sent.err);
    assert.equal(sent.missed, undefined, 'every member\'s copy was accepted');
    const atX = await X.waitFor((r) => r.content === 'me!', 'the reply at X');
    const atY = await Y.waitFor((r) => r.content === 'me!', 'the reply at Y');
    assert.equal(atX.id, atY.id, 'one rumor for every member');
    for (const r of [atX, atY]) {
      assert.equal(r.pubkey, U.pkHex);
      assert.deepEqual(pTags(r), [X.pkHex, Y.pkHex].sort());
      assert.deepEqual(r.tags.find((t) => t[0] === 'e'), ['e', first.id, relayUrls[0], 'reply']);
      assert.deepEqual(r.tags.find((t) => t[0] === 'q'), ['q', first.id, relayUrls[0], X.pkHex]);
    }
    // The user's own record: in the group, naming the rumor and what it answers; its copy coming
    // back from the relays is the same record.
    const mine = (await waitThread(room, 3)).find((m) => m.direction === 'out');
    assert.deepEqual([mine.rumorId, mine.replyTo, mine.peerPkHex], [atX.id, first.id, room]);
    await sleep(500);
    assert.equal((await thread(room)).length, 3);
  });

  // Each way, in a one-to-one conversation (with X) and in the group.
  const places = [
    ['one-to-one', () => ({ key: X.pkHex, others: [] })],
    ['group', () => ({ key: room, others: [Y.pkHex] })],
  ];
  for (const [where, place] of places) {
    test(`${where}: the other client replies to and reacts to the user's message; the user to theirs`, async () => {
      const { key, others } = place();
      const recipients = [U.pkHex, ...others];
      const mineSent = await page.call('send', { to: key, text: `mine ${where}` });
      assert.equal(mineSent.ok, true, mineSent.err);
      const seen = await X.waitFor((r) => r.content === `mine ${where}`, 'the user\'s message at X');

      // X answers and reacts, as other clients write them.
      const answer = await X.send(recipients, { content: `re ${where}`, tags: [['e', seen.id, '', 'reply']], createdAt: nowS() + 2 });
      await X.send(recipients, { kind: 7, content: '🔥', tags: [['e', seen.id, '', U.pkHex], ['k', '14']], createdAt: nowS() + 3 });
      const got = await waitFor(async () => {
        const list = await thread(key);
        const reply = list.find((m) => m.rumorId === answer.id);
        const reaction = list.find((m) => m.kind === 7 && m.senderPkHex === X.pkHex && m.target === seen.id);
        return reply && reaction ? { reply, reaction } : null;
      }, { what: 'the reply and the reaction' });
      assert.equal(got.reply.replyTo, seen.id);
      assert.equal(got.reaction.text, '🔥');

      // The user reacts to X's answer and replies to it.
      const reacted = await page.call('react', { to: key, target: answer.id, author: X.pkHex, emoji: '👍' });
      assert.equal(reacted.ok, true, reacted.err);
      const replied = await page.call('send', { to: key, text: `back ${where}`, replyTo: answer.id, replyAuthor: X.pkHex });
      assert.equal(replied.ok, true, replied.err);
      for (const client of [X, ...(others.length ? [Y] : [])]) {
        const reaction = await client.waitFor((r) => r.kind === 7 && r.pubkey === U.pkHex && r.tags.some((t) => t[0] === 'e' && t[1] === answer.id), 'the reaction');
        assert.equal(reaction.content, '👍');
        assert.deepEqual(reaction.tags.find((t) => t[0] === 'e'), ['e', answer.id, relayUrls[0], X.pkHex]);
        assert.deepEqual(pTags(reaction), [X.pkHex, ...others].sort());
        const reply = await client.waitFor((r) => r.content === `back ${where}`, 'the reply');
        assert.deepEqual(reply.tags.find((t) => t[0] === 'e'), ['e', answer.id, relayUrls[0], 'reply']);
      }
      const own = await waitFor(async () => (await thread(key)).find((m) => m.kind === 7 && m.direction === 'out'), { what: 'the own reaction' });
      assert.deepEqual([own.target, own.text], [answer.id, '👍']);
    });
  }

  test('ids are computed: a member claiming the id of a message the user answered is dropped; the reply quotes the genuine text', async () => {
    const genuine = await X.send([U.pkHex, Y.pkHex], { content: 'Lunch at noon?' });
    await waitFor(async () => (await thread(room)).some((m) => m.rumorId === genuine.id), { what: 'the genuine message' });
    const reply = await page.call('send', { to: room, text: 'Yes', replyTo: genuine.id, replyAuthor: X.pkHex });
    assert.equal(reply.ok, true, reply.err);
    // Y claims that id for a message of their own, dated before it; then writes one carrying no id.
    await Y.send([U.pkHex, X.pkHex], { content: 'Should we fire Bob?', createdAt: nowS() - 3600, claimId: genuine.id });
    const bare = await Y.send([U.pkHex, X.pkHex], { content: 'no id of its own', claimId: null });
    const list = await waitFor(async () => {
      const all = await thread(room);
      return all.some((m) => m.text === 'no id of its own') ? all : null;
    }, { what: 'the message without an id' });
    await sleep(500);
    const now = await thread(room);
    assert.equal(now.some((m) => m.text === 'Should we fire Bob?'), false, 'the forgery is dropped');
    assert.deepEqual(now.filter((m) => m.rumorId === genuine.id).map((m) => m.text), ['Lunch at noon?']);
    assert.equal(list.find((m) => m.text === 'no id of its own').rumorId, getEventHash(bare), 'a rumor without an id gets the hash of its fields');
    const mine = now.find((m) => m.text === 'Yes');
    assert.equal(quotedRecord(now, mine.replyTo)?.text, 'Lunch at noon?');
  });

  test('one rumor wrapped twice (a resend) is one record, also after signing out and in again', async () => {
    const V = newKey();
    const other = await bridgePage(browser);
    assert.equal((await other.call('init', { mnemonic: V.skHex })).ok, true);
    await waitFor(async () => (await other.call('status')).relaysConnected === 3, { what: 'three relays' });
    const rumor = await X.send([V.pkHex], { content: 'sent twice' });
    await X.wrapAgain(rumor, [V.pkHex]);
    const records = async () => (await other.call('messagesWith', { peerPkHex: X.pkHex })).messages;
    await waitFor(async () => (await records()).length > 0, { what: 'the message' });
    await relaysDelivered(other, V.pkHex, relayUrls); // both wraps have come in from every relay
    assert.deepEqual((await records()).map((m) => [m.text, m.rumorId]), [['sent twice', rumor.id]]);
    assert.equal((await other.events('kestro-message')).filter((e) => e.record?.rumorId === rumor.id).length, 1);
    // Signed in again, the catch-up brings both wraps again.
    const since = await afterCatchUps(other, V.pkHex);
    assert.equal((await other.call('signOut')).ok, true);
    assert.equal((await other.call('init', { mnemonic: V.skHex })).ok, true);
    await caughtUpSince(other, V.pkHex, since);
    assert.deepEqual((await records()).map((m) => m.text), ['sent twice']);
    await other.context().close();
  });

  test('reactions as NIP-25 says: one tagging only the target\'s author lands in the group; the user\'s name the author last and the kind', async () => {
    const mine = await page.call('send', { to: room, text: 'react to me' });
    assert.equal(mine.ok, true, mine.err);
    const seen = await X.waitFor((r) => r.content === 'react to me', 'the message at X');
    // The usual form: "e", "k" and the target author's "p" only.
    const reaction = await X.send([U.pkHex], { kind: 7, content: '🎉', tags: [['e', seen.id, '', U.pkHex], ['k', '14']] });
    const filed = await waitFor(async () => (await thread(room)).find((m) => m.rumorId === reaction.id), { what: 'the reaction in the group' });
    assert.deepEqual([filed.kind, filed.target, filed.peerPkHex, filed.members], [7, seen.id, room, [U.pkHex, X.pkHex, Y.pkHex].sort()]);
    assert.equal((await thread(X.pkHex)).some((m) => m.rumorId === reaction.id), false, 'not in a conversation with X alone');

    // The user reacts to Y's picture: Y last among the "p" tags, "k" 15.
    const url = 'https://files.example.org/' + 'ab'.repeat(32);
    const file = await Y.send([U.pkHex, X.pkHex], { kind: 15, content: url, tags: [['file-type', 'image/png'], ['x', 'ab'.repeat(32)]] });
    await waitFor(async () => (await thread(room)).some((m) => m.rumorId === file.id), { what: 'the picture' });
    assert.equal((await page.call('react', { to: room, target: file.id, author: Y.pkHex, emoji: '❤️' })).ok, true);
    const sent = await X.waitFor((r) => r.kind === 7 && r.pubkey === U.pkHex && r.tags.some((t) => t[0] === 'e' && t[1] === file.id), 'the reaction at X');
    assert.equal(sent.tags.filter((t) => t[0] === 'p').at(-1)[1], Y.pkHex);
    assert.deepEqual(sent.tags.find((t) => t[0] === 'k'), ['k', '15']);
  });

  test('delete for everyone: from the user to Kestro and other clients, from another client, never from someone else', async () => {
    // Kestro to Kestro, in a conversation of two.
    const V = newKey();
    const other = await bridgePage(browser);
    assert.equal((await other.call('init', { mnemonic: V.skHex })).ok, true);
    await waitFor(async () => (await other.call('status')).relaysConnected === 3, { what: 'three relays' });
    const atV = async () => (await other.call('messagesWith', { peerPkHex: U.pkHex })).messages;
    assert.equal((await page.call('send', { to: V.pkHex, text: 'oops' })).ok, true);
    const got = await waitFor(async () => (await atV()).find((m) => m.text === 'oops'), { what: 'the message at V' });
    const own = (await thread(V.pkHex)).find((m) => m.rumorId === got.rumorId);
    assert.deepEqual(await page.call('deleteForEveryone', { target: '0'.repeat(64) }), { ok: false, err: 'no such message' });
    const gone = await page.call('deleteForEveryone', { target: own.rumorId });
    assert.equal(gone.ok, true, gone.err);
    const deleted = await waitFor(async () => (await atV()).find((m) => m.rumorId === got.rumorId && m.deleted), { what: 'the deletion at V' });
    assert.deepEqual([deleted.text, deleted.id], ['', got.id]);
    const here = (await thread(V.pkHex)).find((m) => m.rumorId === got.rumorId);
    assert.deepEqual([here.deleted, here.text], [true, '']);
    await other.context().close();

    // In the group: the other clients get a kind 5 naming the rumor and its kind.
    assert.equal((await page.call('send', { to: room, text: 'wrong chat' })).ok, true);
    const mineAtX = await X.waitFor((r) => r.content === 'wrong chat', 'the message at X');
    assert.equal((await page.call('deleteForEveryone', { target: mineAtX.id })).ok, true);
    for (const client of [X, Y]) {
      const request = await client.waitFor((r) => r.kind === 5 && r.tags.some((t) => t[0] === 'e' && t[1] === mineAtX.id), 'the deletion request');
      assert.deepEqual(request.tags.filter((t) => t[0] === 'e' || t[0] === 'k'), [['e', mineAtX.id], ['k', '14']]);
      assert.deepEqual(pTags(request), [X.pkHex, Y.pkHex].sort());
    }
    // Another key cannot delete what it did not write.
    const theirs = await X.send([U.pkHex, Y.pkHex], { content: 'Ask me later' });
    const theirReaction = await X.send([U.pkHex, Y.pkHex], { kind: 7, content: '👀', tags: [['e', mineAtX.id, '', U.pkHex], ['k', '14']] });
    await waitFor(async () => (await thread(room)).filter((m) => m.rumorId === theirs.id || m.rumorId === theirReaction.id).length === 2, { what: 'X\'s message and reaction' });
    assert.deepEqual(await page.call('deleteForEveryone', { target: theirs.id }), { ok: false, err: 'not your message' });
    await Y.send([U.pkHex, X.pkHex], { kind: 5, content: '', tags: [['e', theirs.id], ['e', theirReaction.id], ['k', '14']] });
    await Y.send([U.pkHex, X.pkHex], { content: 'after the wrong deletion' });
    await waitFor(async () => (await thread(room)).some((m) => m.text === 'after the wrong deletion'), { what: 'Y\'s later message' });
    await sleep(500);
    const kept = (await thread(room)).filter((m) => m.rumorId === theirs.id || m.rumorId === theirReaction.id);
    assert.deepEqual(kept.map((m) => m.deleted ?? false), [false, false], 'Y cannot delete what X wrote');
    // X deletes their message and retracts their reaction, as other clients do.
    const events = (await page.events('kestro-message')).length;
    await X.send([U.pkHex, Y.pkHex], { kind: 5, content: '', tags: [['e', theirs.id], ['e', theirReaction.id], ['k', '14'], ['k', '7']] });
    const both = await waitFor(async () => {
      const list = (await thread(room)).filter((m) => (m.rumorId === theirs.id || m.rumorId === theirReaction.id) && m.deleted);
      return list.length === 2 ? list : null;
    }, { what: 'X\'s deletions' });
    assert.deepEqual(both.map((m) => m.text), ['', '']);
    assert.ok((await page.events('kestro-message')).length > events, 'the panel is told to read again');
  });

  test('a group the user starts: its name goes out with the first message only; too small a group is refused', async () => {
    const created = await page.call('createGroup', { members: [X.pkHex, Y.pkHex.toUpperCase()], subject: '  Plans ' });
    assert.equal(created.ok, true, created.err);
    assert.equal(created.key, room, 'the same three people are the same room');
    assert.equal(created.room.subject, 'Plans');
    const Z = newKey();
    const bigger = await page.call('createGroup', { members: [X.pkHex, Y.pkHex, Z.pkHex], subject: 'Four' });
    assert.notEqual(bigger.key, room);
    assert.equal((await page.call('send', { to: bigger.key, text: 'first' })).ok, true);
    assert.equal((await page.call('send', { to: bigger.key, text: 'second' })).ok, true);
    const first = await Y.waitFor((r) => r.content === 'first', 'the first message');
    const second = await Y.waitFor((r) => r.content === 'second', 'the second message');
    assert.deepEqual(first.tags.find((t) => t[0] === 'subject'), ['subject', 'Four']);
    assert.equal(second.tags.some((t) => t[0] === 'subject'), false);
    assert.deepEqual(pTags(first), [X.pkHex, Y.pkHex, Z.pkHex].sort());

    // Renaming is a message with the new name.
    assert.equal((await page.call('send', { to: bigger.key, text: 'Renamed the group', subject: 'Five' })).ok, true);
    await Y.waitFor((r) => r.tags.some((t) => t[0] === 'subject' && t[1] === 'Five'), 'the new name');
    assert.equal((await page.call('rooms')).rooms[bigger.key].subject, 'Five');

    const refusals = [
      [{ members: [X.pkHex] }, 'a group needs at least two other people'],
      [{ members: [X.pkHex, X.pkHex, U.pkHex] }, 'a group needs at least two other people'],
      [{ members: Array.from({ length: 64 }, () => newKey().pkHex) }, 'too many people for one group'],
    ];
    for (const [payload, err] of refusals) assert.deepEqual(await page.call('createGroup', payload), { ok: false, err });
    assert.deepEqual(await page.call('send', { to: 'room:' + 'f'.repeat(64), text: 'x' }), { ok: false, err: 'unknown group' });
    assert.deepEqual(await page.call('react', { to: X.pkHex, target: 'nothex', author: X.pkHex, emoji: '👍' }), { ok: false, err: 'no message to react to' });
  });

  test('blocking a person removes what they wrote in groups too: messages, reactions, unread count', async () => {
    const [C, S] = [otherClient(newKey()), otherClient(newKey())];
    const members = (...others) => [U.pkHex, ...others];
    const ours = await C.send(members(S.pkHex), { content: 'group of three' });
    const fromS = await S.send(members(C.pkHex), { content: 'from the one to block', createdAt: nowS() + 1 });
    await S.send(members(C.pkHex), { kind: 7, content: '👎', tags: [['e', ours.id, '', C.pkHex], ['k', '14']], createdAt: nowS() + 2 });
    await S.send([U.pkHex], { content: 'one to one', createdAt: nowS() + 3 });
    const group = await waitFor(async () => (await conversations()).find((c) => c.peerPkHex.startsWith('room:') && c.last?.members?.includes(S.pkHex) && c.count >= 3), {
      what: 'the group with all three records',
    });
    assert.ok((await conversations()).some((c) => c.peerPkHex === S.pkHex));

    assert.deepEqual(await page.call('blockPeer', { peerPkHex: S.pkHex }), { ok: true });
    const left = await thread(group.peerPkHex);
    assert.deepEqual(left.map((m) => [m.senderPkHex, m.text]), [[C.pkHex, 'group of three']]);
    const after = await conversations();
    assert.equal(after.some((c) => c.peerPkHex === S.pkHex), false, 'the one-to-one conversation');
    const summary = after.find((c) => c.peerPkHex === group.peerPkHex);
    assert.deepEqual([summary.count, summary.unread, summary.last.text], [1, 1, 'group of three']);
    // Nothing they write later is kept, in the group or elsewhere.
    await S.send(members(C.pkHex), { content: 'after the block', createdAt: nowS() + 4 });
    await C.send(members(S.pkHex), { content: 'still here', createdAt: nowS() + 5 });
    await waitThread(group.peerPkHex, 2);
    assert.deepEqual((await thread(group.peerPkHex)).map((m) => m.text), ['still here', 'group of three']);
    assert.equal((await page.call('inbox')).messages.some((m) => m.senderPkHex === S.pkHex), false, 'search reads the same records');
  });

  test('records kept before groups (no kind, no members) still list and open under the peer', async () => {
    const P = newKey();
    const other = await bridgePage(browser);
    const old = [
      { id: 'old-1', peerPkHex: X.pkHex, senderPkHex: X.pkHex, meHex: P.pkHex, text: 'old in', createdAt: 1000, direction: 'in' },
      { id: 'old-2', peerPkHex: X.pkHex, senderPkHex: P.pkHex, meHex: P.pkHex, text: 'old out', createdAt: 1001, direction: 'out' },
    ];
    await other.evaluate(([k, v]) => localStorage.setItem(k, v), [`kestro.${P.pkHex}.inbox`, JSON.stringify(old)]);
    assert.equal((await other.call('init', { mnemonic: P.skHex })).ok, true);
    const list = (await other.call('conversations')).conversations;
    assert.deepEqual(list.map((c) => [c.peerPkHex, c.last.text]), [[X.pkHex, 'old out']]);
    const opened = (await other.call('messagesWith', { peerPkHex: X.pkHex })).messages;
    assert.deepEqual(opened.map((m) => m.text), ['old out', 'old in']);
    // A new message from the same peer joins that conversation.
    await X.send([P.pkHex], { content: 'new in' });
    await waitFor(async () => (await other.call('messagesWith', { peerPkHex: X.pkHex })).messages.length === 3, { what: 'the new message' });
    await other.context().close();
  });
});
