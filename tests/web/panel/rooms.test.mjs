// Groups, replies and reactions in the panel, with two people on another NIP-17 client (Node,
// nostr-tools): the group's row and head, sender names, Reply and React from a message's menu,
// quoted lines and reaction counts, the group dialog with renaming, "New group", blocking someone
// who also writes in a group, and which reactions are told outside the window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { accept, openPanel, row, screenshot, sendText, signInAgain, signUp, startPanelStack } from './support.mjs';
import { newKey, nowS, waitFor } from '../bridge/support.mjs';
import { otherClient } from '../bridge/other-client.mjs';

const bubble = (page, text) => page.locator('#thread .msg', { has: page.locator('.msg-text', { hasText: new RegExp(`^${text.replace(/[?]/g, '\\?')}$`) }) });

describe('groups, replies and reactions in the panel', () => {
  let env, page, me, X, Y, room, first;
  before(async () => {
    env = await startPanelStack();
    page = await openPanel(env);
    me = await signUp(page, 'una', 'una-pw');
    X = otherClient(newKey());
    Y = otherClient(newKey());
    // Known people: a group made only of them is no request.
    await accept(page, X.pkHex);
    await accept(page, Y.pkHex);
  });
  after(async () => {
    await page?.context().close();
    await env?.stop();
  });

  test('a group chat from another client is one row of three people, named by its subject, each message by its sender', async () => {
    first = await X.send([me.pkHex, Y.pkHex], { content: 'who is in?', tags: [['subject', 'Trip']] });
    await Y.send([me.pkHex, X.pkHex], { content: 'me', createdAt: nowS() + 1 });
    const row = page.locator('#contactsList .contact[data-pk^="room:"]');
    await row.locator('.contact-name', { hasText: 'Trip' }).waitFor();
    assert.equal(await page.locator('#contactsList .contact').count(), 1, 'no one-to-one rows for the senders');
    assert.equal(await row.locator('.avatar-mini').count(), 2);
    room = await row.getAttribute('data-pk');
    await row.click();
    await page.waitForSelector('#threadHead:not([hidden])');
    assert.equal(await page.textContent('#threadName'), 'Trip');
    assert.equal(await page.textContent('#threadSub'), '3 members');
    assert.ok(await page.isHidden('#headVideoBtn'));
    await bubble(page, 'me').waitFor();
    const senders = await page.$$eval('#thread .msg .msg-sender', (els) => els.map((e) => e.textContent));
    assert.equal(senders.length, 2);
    assert.notEqual(senders[0], senders[1], 'each message names its own sender');
  });

  test('Reply from the menu: the composer quotes the message; both members get the reply; the quote leads back to it', async () => {
    await bubble(page, 'who is in?').click({ button: 'right' });
    await page.click('#popupMenu .popup-item:text-is("Reply")');
    await page.waitForSelector('#composeReply:not([hidden])');
    assert.match(await page.textContent('#composeReply'), /who is in\?/);
    await sendText(page, 'count me in');
    await page.waitForSelector('#composeReply', { state: 'hidden' });
    for (const client of [X, Y]) {
      const got = await client.waitFor((r) => r.content === 'count me in', 'the reply');
      assert.deepEqual(got.tags.find((t) => t[0] === 'e').slice(0, 2), ['e', first.id]);
      assert.equal(got.tags.find((t) => t[0] === 'e')[3], 'reply');
    }
    const mine = bubble(page, 'count me in');
    await mine.locator('.msg-quote:not(.missing)').waitFor();
    assert.match(await mine.locator('.msg-quote').textContent(), /who is in\?/);
    await mine.locator('.msg-quote').click();
    await page.waitForSelector('#thread .msg.flash');
    assert.match(await page.textContent('#thread .msg.flash .msg-text'), /who is in\?/);
  });

  test('reactions: the user reacts from the menu; others\' reactions show as counts; a reply to an unloaded message says so', async () => {
    await bubble(page, 'me').click({ button: 'right' });
    await page.click('#popupMenu .popup-item:text-is("React")');
    await page.click('#reactMenu .reaction-pick[title="React 🔥"]');
    const mine = await Y.waitFor((r) => r.kind === 7, 'the reaction at Y');
    assert.equal(mine.content, '🔥');
    await bubble(page, 'me').locator('.msg-reaction.mine', { hasText: '🔥' }).waitFor();

    const sent = await X.waitFor((r) => r.content === 'count me in', 'the user\'s reply');
    await X.send([me.pkHex, Y.pkHex], { kind: 7, content: '👍', tags: [['e', sent.id, '', me.pkHex]], createdAt: nowS() + 2 });
    await Y.send([me.pkHex, X.pkHex], { kind: 7, content: '👍', tags: [['e', sent.id, '', me.pkHex]], createdAt: nowS() + 2 });
    await bubble(page, 'count me in').locator('.msg-reaction', { hasText: '👍 2' }).waitFor();
    // Reactions are not bubbles of their own.
    assert.equal(await page.locator('#thread .msg .msg-text', { hasText: '👍' }).count(), 0);

    await X.send([me.pkHex, Y.pkHex], { content: 'about that', tags: [['e', 'ab'.repeat(32), '', 'reply']], createdAt: nowS() + 3 });
    await bubble(page, 'about that').locator('.msg-quote.missing', { hasText: 'Message not loaded' }).waitFor();
    await screenshot(page, 'group-reply-reactions');
  });

  test('Delete for everyone on the user\'s own message; another client\'s deletion from its author only', async () => {
    await sendText(page, 'sent by mistake');
    const sent = await X.waitFor((r) => r.content === 'sent by mistake', 'the message at X');
    await bubble(page, 'sent by mistake').click({ button: 'right' });
    await page.click('#popupMenu .popup-item:text-is("Delete for everyone")');
    for (const client of [X, Y]) {
      await client.waitFor((r) => r.kind === 5 && r.tags.some((t) => t[0] === 'e' && t[1] === sent.id), 'the deletion request');
    }
    await page.locator('#thread .msg.me .msg-deleted', { hasText: 'This message was deleted' }).waitFor();
    // Others' messages offer no such entry.
    await bubble(page, 'about that').click({ button: 'right' });
    assert.equal(await page.locator('#popupMenu .popup-item:text-is("Delete for everyone")').count(), 0);
    await page.keyboard.press('Escape');

    const theirs = await X.send([me.pkHex, Y.pkHex], { content: 'take this back', createdAt: nowS() + 4 });
    await bubble(page, 'take this back').waitFor();
    await Y.send([me.pkHex, X.pkHex], { kind: 5, content: '', tags: [['e', theirs.id], ['k', '14']] });
    await Y.send([me.pkHex, X.pkHex], { content: 'after Y\'s try', createdAt: nowS() + 5 });
    await bubble(page, 'after Y\'s try').waitFor();
    assert.equal(await bubble(page, 'take this back').count(), 1, 'Y cannot delete what X wrote');
    await X.send([me.pkHex, Y.pkHex], { kind: 5, content: '', tags: [['e', theirs.id], ['k', '14']] });
    await bubble(page, 'take this back').waitFor({ state: 'detached' });
    assert.equal(await page.locator('#thread .msg.them .msg-deleted', { hasText: 'This message was deleted' }).count(), 1);
  });

  test('the group dialog lists the members and renames the group with a message', async () => {
    await page.click('#headTap');
    await page.waitForSelector('#roomModal.show');
    const keys = await page.$$eval('#roomMembers .room-member', (els) => els.map((e) => e.dataset.pk));
    assert.deepEqual(keys.sort(), [me.pkHex, X.pkHex, Y.pkHex].sort());
    await page.fill('#roomRename', 'Trip 2');
    await page.click('#roomRenameBtn');
    await page.waitForSelector('#roomModal', { state: 'hidden' });
    const renamed = await X.waitFor((r) => r.tags.some((t) => t[0] === 'subject' && t[1] === 'Trip 2'), 'the new name');
    assert.equal(renamed.pubkey, me.pkHex);
    await page.waitForFunction(() => document.querySelector('#threadName').textContent === 'Trip 2');
    await page.locator(`#contactsList .contact[data-pk="${room}"] .contact-name`, { hasText: 'Trip 2' }).waitFor();
  });

  test('New group from contacts: at least two people; the name goes out with the first message', async () => {
    const Z = newKey();
    for (const key of [X.pkHex, Z.pkHex]) {
      await page.click('#addBtn');
      await page.fill('#addName', key);
      await page.click('#addConfirm');
      await page.waitForSelector('#addModal', { state: 'hidden' });
    }
    await page.click('#addBtn');
    await page.click('#newGroupBtn');
    await page.waitForSelector('#groupModal.show');
    await page.fill('#groupSubject', 'Climbing');
    await page.check(`#groupPick input[value="${X.pkHex}"]`);
    await page.click('#groupCreate');
    assert.equal(await page.textContent('#groupErr'), 'Pick at least two people');
    await page.check(`#groupPick input[value="${Z.pkHex}"]`);
    await page.click('#groupCreate');
    await page.waitForSelector('#groupModal', { state: 'hidden' });
    await page.waitForFunction(() => document.querySelector('#threadName').textContent === 'Climbing');
    await sendText(page, 'Saturday?');
    const got = await X.waitFor((r) => r.content === 'Saturday?', 'the first message');
    assert.deepEqual(got.tags.find((t) => t[0] === 'subject'), ['subject', 'Climbing']);
    assert.deepEqual(got.tags.filter((t) => t[0] === 'p').map((t) => t[1]).sort(), [X.pkHex, Z.pkHex].sort());
  });

  test('records kept before groups (no kind, no rumor id) list and open as before, without Reply or React', async () => {
    const P = newKey();
    const old = [
      { id: 'old-1', peerPkHex: P.pkHex, senderPkHex: P.pkHex, meHex: me.pkHex, text: 'from long ago', createdAt: 1000, direction: 'in' },
      { id: 'old-2', peerPkHex: P.pkHex, senderPkHex: me.pkHex, meHex: me.pkHex, text: 'answered then', createdAt: 1001, direction: 'out' },
    ];
    // An older installation's inbox, taken into the store at the next sign-in.
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [`kestro.${me.pkHex}.inbox`, JSON.stringify(old)]);
    await signInAgain(page, 'una', 'una-pw');
    const row = page.locator(`#contactsList .contact[data-pk="${P.pkHex}"]`);
    assert.equal(await row.locator('.contact-sub').textContent(), 'You: answered then');
    await row.click();
    await bubble(page, 'from long ago').waitFor();
    assert.equal(await page.locator('#thread .msg-sender').count(), 0);
    await bubble(page, 'from long ago').click({ button: 'right' });
    const items = await page.$$eval('#popupMenu .popup-item', (els) => els.map((e) => e.textContent));
    assert.deepEqual(items.slice(0, 1), ['Copy']);
    assert.ok(!items.includes('Reply') && !items.includes('React'));
    await page.keyboard.press('Escape');
  });
});

describe('blocking a stranger who also writes in a group', () => {
  let env, page, me, X, S;
  before(async () => {
    env = await startPanelStack();
    page = await openPanel(env);
    me = await signUp(page, 'bea', 'bea-pw-long');
    X = otherClient(newKey());
    S = otherClient(newKey());
    await accept(page, X.pkHex);
  });
  after(async () => {
    await page?.context().close();
    await env?.stop();
  });

  test('Block in the request takes what they wrote in the group too: its row, unread count and thread follow', async () => {
    // X (known) starts the group, so it is no request; S is a stranger in it and writes alone too.
    const opener = await X.send([me.pkHex, S.pkHex], { content: 'trip plans', tags: [['subject', 'Hike']] });
    await S.send([me.pkHex, X.pkHex], { content: 'I bring snacks', createdAt: nowS() + 1 });
    await S.send([me.pkHex, X.pkHex], { kind: 7, content: '🔥', tags: [['e', opener.id, '', X.pkHex], ['k', '14']], createdAt: nowS() + 1 });
    await S.send([me.pkHex], { content: 'hi from S', createdAt: nowS() + 2 });
    const group = page.locator('#contactsList .contact[data-pk^="room:"]');
    await group.locator('.contact-sub', { hasText: 'I bring snacks' }).waitFor();
    assert.equal(await group.locator('.badge').textContent(), '2');
    const reactions = async () => (await page.evaluate((pk) => ostravelle.invoke('messagesWith', { peerPkHex: pk }), await group.getAttribute('data-pk'))).messages.filter((m) => m.kind === 7);
    await waitFor(async () => (await reactions()).length === 1, { what: 'their reaction stored', timeoutMs: 30000 });

    await page.locator('#requestsTab').click();
    await row(page, S.pkHex).click();
    await page.waitForSelector('#requestBar:not([hidden])');
    await page.click('#requestBlock');
    await page.locator('#folderTabs .folder-tab', { hasText: 'All' }).click();
    await group.locator('.contact-sub', { hasText: 'trip plans' }).waitFor();
    assert.equal(await group.locator('.badge').textContent(), '1', 'only X\'s message is unread');
    await group.click();
    await bubble(page, 'trip plans').waitFor();
    assert.equal(await bubble(page, 'I bring snacks').count(), 0);
    assert.equal(await bubble(page, 'trip plans').locator('.msg-reaction').count(), 0, 'their reaction is gone');
    assert.equal(await page.locator('#contactsList .contact-sub', { hasText: 'snacks' }).count(), 0);
  });
});

// The panel behind a window the user is not looking at, with the desktop host standing in: every
// notification it is asked to show is recorded.
function backgroundWindow() {
  window.__notices = [];
  window.kestroHost = {
    invoke(name, payload) {
      if (name === 'notify') window.__notices.push(payload);
      return Promise.resolve({});
    },
    listen() {},
  };
  document.hasFocus = () => false;
}

describe('reactions outside the window', () => {
  let env, page, me, X;
  const notices = () => page.evaluate(() => window.__notices);
  // The conversation as the bridge summarises it.
  const summary = async (pk) => (await page.evaluate(() => window.ostravelle.invoke('conversations'))).conversations.find((c) => c.peerPkHex === pk);
  // Waits until the bridge has stored the reactions of `from` named by their emoji.
  const stored = (from, emojis) =>
    waitFor(async () => {
      const { messages } = await page.evaluate((pk) => window.ostravelle.invoke('messagesWith', { peerPkHex: pk }), from);
      const have = messages.filter((m) => m.kind === 7).map((m) => m.text);
      return emojis.every((e) => have.includes(e));
    }, { what: `reactions ${emojis.join(' ')} stored`, timeoutMs: 30000 });

  before(async () => {
    env = await startPanelStack();
    const context = await env.browser.newContext({ viewport: { width: 980, height: 720 } });
    await context.addInitScript(backgroundWindow);
    page = await context.newPage();
    await page.goto(env.panelUrl);
    await page.waitForSelector('#splashActions:not([hidden])');
    me = await signUp(page, 'rosa', 'rosa-pw-long');
    X = otherClient(newKey());
    await accept(page, X.pkHex);
  });
  after(async () => {
    await env?.stop();
  });

  test('a reaction to the user\'s message is told once, as a reaction; one to anyone else\'s counts for nothing', async () => {
    // After the second of the sign-in, so that what follows is news.
    const t = nowS() + 1;
    while (nowS() < t) await new Promise((r) => setTimeout(r, 50));
    const theirs = await X.send([me.pkHex], { content: 'see you at noon', createdAt: t });
    await row(page, X.pkHex).waitFor();
    await row(page, X.pkHex).click();
    await sendText(page, 'lunch?\nat the usual place');
    const mine = await X.waitFor((r) => r.content.startsWith('lunch?'), 'the user\'s message');
    const peerMessage = await X.send([me.pkHex], { content: 'sure, bring the map', createdAt: t + 2 });
    await page.locator('#thread .msg .msg-text', { hasText: 'bring' }).waitFor();
    // Leave the conversation: the list shows X's last message as unread.
    await page.evaluate(() => document.getElementById('backBtn').click());
    const before = await summary(X.pkHex);
    const noticesBefore = (await notices()).length;

    await X.send([me.pkHex], { kind: 7, content: '❤️', tags: [['e', mine.id, '', me.pkHex], ['k', '14']], createdAt: t + 3 });
    await waitFor(async () => (await notices()).some((n) => n.tag === `reaction:${X.pkHex}`), { what: 'the reaction\'s notification', timeoutMs: 30000 });
    const told = (await notices()).filter((n) => n.tag === `reaction:${X.pkHex}`);
    assert.equal(told.length, 1);
    assert.match(told[0].body, /reacted ❤️ to "lunch\?"$/);

    // Reactions to the peer's own messages, a changed and a repeated reaction, a retracted one and
    // one given again after it: nothing more is told.
    await X.send([me.pkHex], { kind: 7, content: '👍', tags: [['e', theirs.id, '', X.pkHex]], createdAt: t + 4 });
    await X.send([me.pkHex], { kind: 7, content: '🔥', tags: [['e', peerMessage.id, '', X.pkHex]], createdAt: t + 4 });
    const changed = await X.send([me.pkHex], { kind: 7, content: '😂', tags: [['e', mine.id, '', me.pkHex]], createdAt: t + 5 });
    await stored(X.pkHex, ['👍', '🔥', '😂']);
    await X.send([me.pkHex], { kind: 5, content: '', tags: [['e', changed.id], ['k', '7']], createdAt: t + 6 });
    await waitFor(async () => {
      const { messages } = await page.evaluate((pk) => window.ostravelle.invoke('messagesWith', { peerPkHex: pk }), X.pkHex);
      return !messages.some((m) => m.kind === 7 && m.text === '😂');
    }, { what: 'the reaction taken back', timeoutMs: 30000 });
    await X.send([me.pkHex], { kind: 7, content: '😮', tags: [['e', mine.id, '', me.pkHex]], createdAt: t + 7 });
    await stored(X.pkHex, ['😮']);
    // A message after them all is told as a message, so every reaction before it has been seen.
    await X.send([me.pkHex], { content: 'ok', createdAt: t + 8 });
    await waitFor(async () => (await notices()).some((n) => n.tag === `chat:${X.pkHex}` && n.body === 'ok'), { what: 'the last message told', timeoutMs: 30000 });
    const added = (await notices()).slice(noticesBefore);
    assert.deepEqual(added.map((n) => n.tag), [`reaction:${X.pkHex}`, `chat:${X.pkHex}`], JSON.stringify(added));

    // Reactions are no unread messages and no preview, in the bridge's summary and in the list.
    const after = await summary(X.pkHex);
    assert.equal(after.unread, before.unread + 1, 'only the last message is unread');
    assert.equal(after.last.text, 'ok');
    await row(page, X.pkHex).locator('.contact-sub', { hasText: 'ok' }).waitFor();
    assert.equal(await row(page, X.pkHex).locator('.badge').textContent(), String(after.unread));
  });
});
