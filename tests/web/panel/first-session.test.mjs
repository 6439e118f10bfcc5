// A new user's first session with two more people on their own devices: the name picked at sign-up
// is what the others see, the search field finds a registered name and groups by their members, a
// group starts with someone who is no contact and opens at once, a group started by someone the
// user knows is no request while a stranger's is, and a blocked person is unblocked in Settings.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { accept, openPanel, register, row, screenshot, sendText, signUp, startPanelStack } from './support.mjs';
import { newKey } from '../bridge/support.mjs';
import { otherClient } from '../bridge/other-client.mjs';

const listText = (page) => page.textContent('#contactsList');
const senderOf = (page, text) =>
  page.locator('#thread .msg', { has: page.locator('.msg-text', { hasText: text }) }).locator('.msg-sender');
const requestsTab = (page) => page.locator('#requestsTab');
const activeTab = (page) => page.textContent('#folderTabs .folder-tab.active');

describe('a first session with two more people', () => {
  let env, ann, ben, cat, a, b, c, group;
  before(async () => {
    env = await startPanelStack();
    [ann, ben, cat] = await Promise.all([openPanel(env), openPanel(env), openPanel(env)]);
    a = await signUp(ann, 'ann', 'ann-pw-1');
    b = await signUp(ben, 'ben', 'ben-pw-1');
    c = await signUp(cat, 'cat', 'cat-pw-1');
    await register(env, { ann: a.npub, ben: b.npub, cat: c.npub });
    // Cat knows Ann (and nobody else); Ben knows nobody.
    await accept(cat, a.pkHex);
  });
  after(async () => {
    await env?.stop();
  });

  test('Enter in the search field looks a registered name up and opens it; an unknown one says so', async () => {
    await ann.fill('#search', 'nobody');
    assert.equal(await listText(ann), 'No matches.\nPress Enter to look the name up.');
    await ann.press('#search', 'Enter');
    await ann.waitForFunction(() => document.getElementById('contactsList').textContent === 'Nobody goes by "nobody".');

    await ann.fill('#search', 'ben');
    await ann.press('#search', 'Enter');
    const found = ann.locator(`#contactsList .contact.by-name[data-pk="${b.pkHex}"]`);
    await found.waitFor();
    assert.equal(await found.locator('.contact-name').textContent(), 'ben.x');
    // Enter again opens the first row shown: the person found.
    await ann.press('#search', 'Enter');
    await ann.waitForFunction(() => document.getElementById('threadName').textContent === 'ben.x');
    await ann.fill('#search', '');
    await row(ann, b.pkHex).waitFor();
  });

  test('the group dialog adds someone who is no contact by name; the group opens in All', async () => {
    await ann.click('#addBtn');
    await ann.click('#newGroupBtn');
    await ann.waitForSelector('#groupModal.show');
    await ann.fill('#groupSubject', 'Picnic');
    await ann.check(`#groupPick input[value="${b.pkHex}"]`);
    await ann.fill('#groupAddName', 'nobody');
    await ann.press('#groupAddName', 'Enter');
    await ann.waitForFunction(() => document.getElementById('groupErr').textContent === 'nobody.x: no on-chain registration');
    await ann.fill('#groupAddName', 'cat');
    await ann.click('#groupAddBtn');
    await ann.waitForSelector(`#groupPick input[value="${c.pkHex}"]:checked`);
    assert.equal(await ann.inputValue('#groupAddName'), '');
    await screenshot(ann, 'new-group-dialog');
    await ann.click('#groupCreate');
    await ann.waitForSelector('#groupModal', { state: 'hidden' });
    await ann.waitForFunction(() => document.getElementById('threadName').textContent === 'Picnic');
    assert.equal(await activeTab(ann), 'All');
    await sendText(ann, 'who brings bread?');
    const groupRow = ann.locator('#contactsList .contact.active[data-pk^="room:"]');
    await groupRow.waitFor();
    group = await groupRow.getAttribute('data-pk');
  });

  test('at 640 px the message box keeps at least half the conversation\'s width', async () => {
    const size = ann.viewportSize();
    await ann.setViewportSize({ width: 640, height: 600 });
    const r = await ann.evaluate(() => ({
      input: document.getElementById('composeInput').getBoundingClientRect().width,
      thread: document.querySelector('.thread-pane').getBoundingClientRect().width,
    }));
    assert.ok(r.input >= r.thread / 2, JSON.stringify(r));
    await ann.setViewportSize(size);
  });

  test('the search field finds a group by its name and by the name a member picked', async () => {
    for (const query of ['picn', 'cat']) {
      await ann.fill('#search', query);
      await ann.locator(`#contactsList .contact[data-pk="${group}"]:not([hidden])`).waitFor();
    }
    await ann.fill('#search', 'zzz');
    assert.equal(await ann.locator('#contactsList .contact:not([hidden])').count(), 0);
    await ann.fill('#search', '');
  });

  test('a group from someone known is no request and names its sender by the name she picked; a stranger\'s group is one', async () => {
    // Cat knows Ann, who started the group, though not Ben.
    const atCat = row(cat, group);
    await atCat.waitFor();
    assert.equal(await activeTab(cat), 'All');
    assert.equal(await requestsTab(cat).count(), 0, 'nothing under Requests');
    await atCat.click();
    await senderOf(cat, 'who brings bread?').waitFor();
    await cat.waitForFunction(
      (t) =>
        [...document.querySelectorAll('#thread .msg')].find((m) => m.querySelector('.msg-text')?.textContent === t)?.querySelector('.msg-sender')
          ?.textContent === 'ann',
      'who brings bread?',
    );
    assert.equal(await cat.isVisible('#requestBar'), false);

    // Ben knows nobody: the group waits under Requests.
    await requestsTab(ben).waitFor();
    assert.equal(await row(ben, group).isVisible(), false, 'not among all conversations');
    await requestsTab(ben).click();
    await row(ben, group).click();
    await ben.waitForSelector('#requestBar:not([hidden])');
    assert.equal(await ben.locator('#requestCallBack').count(), 0, 'no Call back for a message');
  });

  test('a request from someone without a name: the head says their key once, and offers no Call back', async () => {
    const X = otherClient(newKey());
    await X.send([b.pkHex], { content: 'hello?' });
    await requestsTab(ben).click();
    await row(ben, X.pkHex).click();
    await ben.waitForSelector('#requestBar:not([hidden])');
    const key = await row(ben, X.pkHex).locator('.contact-name').textContent();
    assert.match(key, /^npub1.{11}….{6}$/);
    assert.equal(await ben.textContent('#threadName'), key);
    assert.equal(await ben.textContent('#threadSub'), 'Message request');
    assert.equal(await ben.locator('#requestCallBack').count(), 0);
  });

  test('Settings lists the blocked; Unblock takes them off the list', async () => {
    const res = await ben.evaluate((pk) => window.ostravelle.invoke('blockPeer', { peerPkHex: pk }), a.pkHex);
    assert.equal(res.ok, true);
    await ben.click('#headMenuBtn');
    await ben.click('.settings-row[data-pane="privacy"]');
    const blocked = ben.locator(`#blockedList li[data-pk="${a.pkHex}"]`);
    await blocked.waitFor();
    assert.equal(await ben.isVisible('#blockedNone'), false);
    await screenshot(ben, 'settings-blocked');
    await blocked.locator('button', { hasText: 'Unblock' }).click();
    await blocked.waitFor({ state: 'detached' });
    await ben.waitForSelector('#blockedNone:not([hidden])');
    const after = await ben.evaluate(() => window.ostravelle.invoke('blockedPeers'));
    assert.deepEqual(after.peers, []);
    await ben.click('#settingsClose');
  });
});
