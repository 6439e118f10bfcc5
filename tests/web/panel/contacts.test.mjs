// Finding people by phone: the search field's look-up, the vCard import over real-shaped address
// book exports, the device picker's absence on the desktop engine, and the peer profile.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { answerPrompts, openPanel, row, skipSignUp, startPanelStack } from './support.mjs';

const BOB_MOBILE = '+44 7700 900123';
const BOB_WORK = '+44 7700 900456';

// An export as desktop and phone address books write them: grouped names (item1.TEL) with their
// labels, a number folded over two lines, two numbers for one person, a card without a number,
// and text before the first card.
const EXPORT = [
  'Exported by Contacts 14.0',
  'BEGIN:VCARD',
  'VERSION:3.0',
  'N:Smith;Bob;;;',
  'FN:Bob Smith',
  'item1.TEL;type=CELL;type=VOICE;type=pref:+44 7700',
  '  900123',
  'item1.X-ABLabel:_$!<Mobile>!$_',
  'TEL;TYPE=WORK:' + BOB_WORK,
  'END:VCARD',
  'BEGIN:VCARD',
  'VERSION:4.0',
  'FN:Nobody\\, Esq.',
  'EMAIL:nobody@example.org',
  'END:VCARD',
  'begin:vcard',
  'version:3.0',
  'fn:Stranger',
  'tel;type=cell:+1 202 555 0199',
  'end:vcard',
  '',
].join('\r\n');

const NO_COUNTRY = 'BEGIN:VCARD\nVERSION:3.0\nFN:Local\nTEL:020 7946 0018\nEND:VCARD\n';
const NO_NUMBERS = 'BEGIN:VCARD\nVERSION:3.0\nFN:Only Mail\nEMAIL:a@b.c\nEND:VCARD\n';

async function watchCalls(page) {
  await page.evaluate(() => {
    const b = window.ostravelle;
    const invoke = b.invoke.bind(b);
    window.__calls = [];
    b.invoke = (name, payload) => {
      window.__calls.push({ name, payload });
      return invoke(name, payload);
    };
  });
}
const callsOf = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c.name === n).map((c) => c.payload), name);
const file = (name, text) => ({ name, mimeType: 'text/vcard', buffer: Buffer.from(text) });

describe('contacts and the address book', () => {
  let env, alice, bob;
  before(async () => {
    env = await startPanelStack();
    bob = await openPanel(env);
    bob.me = await skipSignUp(bob);
    for (const phone of [BOB_MOBILE, BOB_WORK]) {
      const res = await bob.evaluate((p) => window.ostravelle.invoke('setPhone', { phone: p }), phone);
      assert.equal(res.ok, true, res.err);
    }
    alice = await openPanel(env);
    await skipSignUp(alice);
    await watchCalls(alice);
  });
  after(async () => {
    await env?.stop();
  });

  test('without a device contact picker the pane offers only the file import', async () => {
    await alice.click('#headMenuBtn');
    await alice.click('.settings-row[data-pane="address"]');
    assert.equal(await alice.isDisabled('#pickContactsBtn'), true);
    for (const sel of ['#pickContactsHead', '#pickContactsBtn', '#pickContactsStatus']) assert.equal(await alice.isVisible(sel), false, sel);
    assert.ok(await alice.isVisible('#importVcardBtn'));
    await alice.click('#settingsClose');
  });

  test('the search field looks a number up once, after a pause, and lists who is on Kestro', async () => {
    await alice.type('#search', BOB_MOBILE, { delay: 40 });
    await alice.waitForSelector(`#contactsList .contact[data-pk="${bob.me.pkHex}"]`);
    assert.deepEqual(await callsOf(alice, 'findByPhones'), [{ phones: ['+447700900123'] }]);
    assert.match(await alice.textContent('#contactsList'), /Found on Kestro/);

    // Six digits, or a "+" inside the number, are not phone numbers: no look-up, the rows go.
    for (const typed of ['123456', '12+34567']) {
      await alice.fill('#search', typed);
      await alice.waitForTimeout(700);
      assert.equal((await callsOf(alice, 'findByPhones')).length, 1, typed);
      assert.equal(await row(alice, bob.me.pkHex).count(), 0, typed);
    }
    // A number typed without its "+" is looked up with one.
    await alice.fill('#search', '447700900456');
    await row(alice, bob.me.pkHex).waitFor();
    assert.deepEqual((await callsOf(alice, 'findByPhones')).at(-1), { phones: ['+447700900456'] });
    await alice.fill('#search', '');
    await row(alice, bob.me.pkHex).waitFor({ state: 'detached' });
  });

  test('vCard imports: refusals, and an address-book export adding who is on Kestro', async () => {
    await alice.click('#headMenuBtn');
    await alice.click('.settings-row[data-pane="address"]');
    const cases = [
      { name: 'local.vcf', text: NO_COUNTRY, err: 'no valid phones', result: '' },
      { name: 'mail.vcf', text: NO_NUMBERS, err: '', result: 'No phone numbers in that file.' },
      { name: 'export.vcf', text: EXPORT, err: '', result: 'Added 2 of 2 matches. Refresh the chat list.' },
    ];
    for (const c of cases) {
      await alice.setInputFiles('#vcardFileInput', file(c.name, c.text));
      await alice.waitForFunction(
        ({ err, result }) =>
          document.getElementById('vcardErr').textContent === err && document.getElementById('vcardResult').textContent === result,
        c,
      );
      // The input is reset, so the same file can be picked again.
      assert.equal(await alice.inputValue('#vcardFileInput'), '', c.name);
    }
    // Every number of every card, as written in the file, in one look-up.
    assert.deepEqual((await callsOf(alice, 'findByPhones')).at(-1), {
      phones: [BOB_MOBILE, BOB_WORK, '+1 202 555 0199'],
    });
    await alice.click('#settingsClose');
    await row(alice, bob.me.pkHex).waitFor();
    assert.equal(await row(alice, bob.me.pkHex).locator('.contact-name').textContent(), 'bob smith');
    const contacts = await alice.evaluate(() => window.ostravelle.invoke('contactsList'));
    assert.deepEqual(contacts.contacts.map((c) => [c.pkHex, c.name]), [[bob.me.pkHex, 'Bob Smith']]);
  });

  test('the peer profile: what is known, and a rename', async () => {
    await row(alice, bob.me.pkHex).click();
    await alice.click('#headTap');
    await alice.waitForSelector('#peerModal.show');
    const rows = () => alice.$$eval('#peerInfo .peer-key', (els) => els.map((e) => e.textContent));
    assert.deepEqual(await rows(), ['Added as', 'npub', 'Public key']);
    assert.equal(await alice.textContent('#peerContactBtn'), 'Rename…');

    answerPrompts(alice, '   ');
    await alice.click('#peerContactBtn');
    answerPrompts(alice, 'Alice Smith');
    await alice.click('#peerContactBtn');
    await alice.waitForFunction(() => document.querySelector('#peerInfo .peer-value')?.textContent === 'Alice Smith');
    assert.equal(await alice.textContent('#peerName'), 'alice smith');
    await alice.click('#peerClose');
    assert.equal(await row(alice, bob.me.pkHex).locator('.contact-name').textContent(), 'alice smith');
    assert.deepEqual(alice.errors, []);
  });
});
