// Pictures and files between the panel and another Nostr client (nostr-tools, the Blossom client
// library and Node's own AES-GCM), through a real Blossom file server and the loopback relays: a
// contact's picture shown and file saved, a file the server altered shown as an error card, a
// stranger's picture held until asked for, a picture sent through Attach opened intact by the other
// client (past a server that cannot be reached), a file over the cap refused before upload, a
// pasted file's upload cancelled, the profile picture from a file, and the file server list.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createDecipheriv, createHash, randomBytes } from 'node:crypto';
import { finalizeEvent } from 'nostr-tools/pure';
import { ports, relayUrls } from '../../support/config.mjs';
import { pixels, png as pngOf } from '../../support/pictures.mjs';
import { handWrap, newKey, nowS, publishRaw, queryRaw, waitFor } from '../bridge/support.mjs';
import { fileSender as otherClient, startFilesStack } from './file-sender.mjs';
import { accept, addContact, openPanel, row, screenshot, sendText, signUp } from './support.mjs';
import { otherClient as chatClient } from '../bridge/other-client.mjs';

const [R1] = relayUrls;
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
const tagOf = (tags, name) => tags.find((t) => t[0] === name)?.[1];

// A real PNG of one colour, so the page has something to decode.
const png = (width, height, rgb) => pngOf(pixels(width, height, rgb));

const openThread = (page) => page.waitForSelector('#threadHead:not([hidden])');
const blobGets = async (blossom, x) => (await blossom.requests()).filter((r) => r.method === 'GET' && r.path.startsWith('/' + x));
// A picture is drawn on a canvas from pixels the decoding worker made: its own width and height.
const shownPicture = (page, name) =>
  page.waitForFunction(
    (n) => {
      const canvas = [...document.querySelectorAll('#thread .msg.file canvas[data-drawn]')].find((c) => c.getAttribute('aria-label') === n);
      return canvas ? [Number(canvas.dataset.width), Number(canvas.dataset.height)] : null;
    },
    name,
  ).then((h) => h.jsonValue());

describe('files in conversations', () => {
  let env, blossom;
  before(async () => {
    env = await startFilesStack();
    blossom = env.blossom;
  });
  after(async () => {
    await env?.stop();
  });

  test('a contact\'s picture shows inline and a file saves as sent; a file the server altered shows an error card, never a picture', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'fia', 'fia-pw-long');
    const peer = otherClient(blossom);
    await addContact(page, peer.npub);
    await openThread(page);

    await peer.sendFile(me.pkHex, png(48, 32, [200, 40, 40]), { type: 'image/png', name: 'red.png', dim: [48, 32] });
    assert.deepEqual(await shownPicture(page, 'red.png'), [48, 32]);

    // The server serves other bytes under the blob's digest.
    const beforeSend = ({ x }) => blossom.replace(x, randomBytes(400));
    await peer.sendFile(me.pkHex, png(20, 20, [0, 0, 200]), { type: 'image/png', name: 'blue.png', dim: [20, 20], beforeSend });
    const card = await page.waitForSelector('#thread .msg.file .file-error');
    assert.match(await card.textContent(), /could not be opened.*does not match its message/);
    const pictures = await page.$$eval('#thread .msg.file canvas', (els) => els.map((e) => e.getAttribute('aria-label')));
    assert.deepEqual(pictures, ['red.png']);

    // Any other file is a card, fetched only when Save is pressed, and saved as sent.
    const report = randomBytes(3000);
    const sentReport = await peer.sendFile(me.pkHex, report, { type: 'application/pdf', name: 'report.pdf', dim: [1, 1] });
    const cardText = await page.waitForSelector('#thread .msg.file .file-card:not(.file-error)').then((c) => c.textContent());
    assert.equal(cardText, 'PDFreport.pdf3 KB · application/pdfSave');
    assert.deepEqual(await blobGets(blossom, sentReport.x), []);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#thread .msg.file .file-save')]);
    assert.equal(download.suggestedFilename(), 'report.pdf');
    const saved = await download.createReadStream().then(async (stream) => Buffer.concat(await stream.toArray()));
    assert.ok(saved.equals(report), 'the saved file is the one sent');
    await screenshot(page, 'files-contact');
    await page.context().close();
  });

  test("a contact's picture at an address on the user's network is never fetched: an error card shows", async () => {
    const page = await openPanel(env);
    const requested = [];
    page.context().on('request', (r) => requested.push(r.url()));
    const me = await signUp(page, 'hal', 'hal-pw-long');
    const peer = otherClient(blossom);
    await addContact(page, peer.npub);
    await openThread(page);
    const url = 'https://192.168.1.1/cgi-bin/x';
    const tags = [['p', me.pkHex], ['file-type', 'image/png'], ['encryption-algorithm', 'aes-gcm'], ['decryption-key', '11'.repeat(32)], ['decryption-nonce', '22'.repeat(16)], ['x', 'ab'.repeat(32)], ['dim', '20x20'], ['name', 'router.png']];
    await publishRaw(R1, [handWrap({ authorSk: peer.sk, recipientPk: me.pkHex, kind: 15, content: url, tags })]);
    await page.waitForSelector('#thread .msg.file .file-error');
    assert.deepEqual(requested.filter((u) => u.includes('192.168.1.1')), []);
    await page.context().close();
  });

  test('a stranger\'s picture is not fetched until "Load picture" is pressed', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'gus', 'gus-pw-long');
    const stranger = otherClient(blossom);
    const sent = await stranger.sendFile(me.pkHex, png(30, 60, [20, 160, 20]), { type: 'image/png', name: 'green.png', dim: [30, 60] });
    // A stranger's conversation is a request.
    await page.click('#requestsTab');
    await row(page, stranger.pkHex).click();
    const load = await page.waitForSelector('#thread .msg.file .file-load');
    // The placeholder already has the picture's shape.
    const box = await page.$eval('#thread .msg.file .file-picture', (el) => [el.offsetWidth, el.offsetHeight]);
    assert.deepEqual(box, [30, 60]);
    assert.deepEqual(await blobGets(blossom, sent.x), [], 'nothing was fetched from the stranger\'s server');
    await load.click();
    assert.deepEqual(await shownPicture(page, 'green.png'), [30, 60]);
    assert.equal((await blobGets(blossom, sent.x)).length, 1);
    await page.context().close();
  });

  test('a picture sent through Attach reaches the other client intact, past a dead server; a 30 MiB file is refused before upload', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'hal', 'hal-pw-long');
    const peer = otherClient(blossom);
    await addContact(page, peer.npub);
    await openThread(page);

    // The first server of the list cannot be reached: the upload goes on to the next one.
    const closed = `http://127.0.0.1:${ports.closed}`;
    for (const [command, url] of [['blossomAdd', closed], ['blossomRemove', blossom.url + '/'], ['blossomAdd', blossom.url]]) {
      assert.equal((await page.evaluate(([c, u]) => window.ostravelle.invoke(c, { url: u }), [command, url])).ok, true, command);
    }
    const picture = png(64, 40, [250, 200, 0]);
    await page.setInputFiles('#attachInput', { name: 'yellow.png', mimeType: 'image/png', buffer: picture });
    const [rumor] = await waitFor(async () => {
      const got = await peer.filesFrom(me.pkHex);
      return got.length ? got : null;
    }, { what: 'the file message at the other client' });
    const tags = rumor.tags;
    assert.deepEqual(
      ['p', 'file-type', 'encryption-algorithm', 'decryption-key', 'decryption-nonce', 'x', 'ox', 'size', 'dim'].map((n) => [n, tagOf(tags, n) !== undefined]),
      ['p', 'file-type', 'encryption-algorithm', 'decryption-key', 'decryption-nonce', 'x', 'ox', 'size', 'dim'].map((n) => [n, true]),
    );
    assert.equal(tagOf(tags, 'p'), peer.pkHex);
    assert.equal(tagOf(tags, 'file-type'), 'image/png');
    assert.equal(tagOf(tags, 'encryption-algorithm'), 'aes-gcm');
    assert.equal(tagOf(tags, 'size'), String(picture.length));
    assert.equal(tagOf(tags, 'dim'), '64x40');
    assert.ok(rumor.content.startsWith(blossom.url + '/'), rumor.content);

    // The other client's own download, digest check and decryption.
    const blob = Buffer.from(await (await fetch(rumor.content)).arrayBuffer());
    assert.equal(sha(blob), tagOf(tags, 'x'));
    const d = createDecipheriv('aes-256-gcm', Buffer.from(tagOf(tags, 'decryption-key'), 'hex'), Buffer.from(tagOf(tags, 'decryption-nonce'), 'hex'));
    d.setAuthTag(blob.subarray(blob.length - 16));
    const opened = Buffer.concat([d.update(blob.subarray(0, blob.length - 16)), d.final()]);
    assert.ok(opened.equals(picture), 'the other client gets the same bytes');
    assert.equal(sha(opened), tagOf(tags, 'ox'));
    // The sender's own bubble shows the picture too.
    assert.deepEqual(await shownPicture(page, 'yellow.png'), [64, 40]);

    const uploadsBefore = (await blossom.requests()).filter((r) => r.path === '/upload').length;
    // Dropped on the conversation, made in the page (30 MiB is slow to hand over from here).
    await page.evaluate(() => {
      const files = new DataTransfer();
      files.items.add(new File([new Uint8Array(30 * 1024 * 1024)], 'film.bin', { type: 'application/octet-stream' }));
      document.getElementById('thread').dispatchEvent(new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => /film\.bin is 30 MB: files larger than 25 MB cannot be sent/.test(document.getElementById('toast')?.textContent ?? ''));
    assert.equal((await blossom.requests()).filter((r) => r.path === '/upload').length, uploadsBefore, 'nothing went to the server');
    assert.equal(await page.$$eval('#thread .upload-row', (els) => els.length), 0);
    await page.context().close();
  });

  test('a pasted file shows its upload with a progress bar until Cancel stops it, and nothing is sent', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'jon', 'jon-pw-long');
    const peer = otherClient(blossom);
    await addContact(page, peer.npub);
    await openThread(page);
    await blossom.hold(true);
    try {
      await page.evaluate(() => {
        const files = new DataTransfer();
        files.items.add(new File([new Uint8Array(200 * 1024).fill(7)], 'notes.pdf', { type: 'application/pdf' }));
        document.getElementById('composeInput').dispatchEvent(new ClipboardEvent('paste', { clipboardData: files, bubbles: true, cancelable: true }));
      });
      const upload = await page.waitForSelector('#thread .upload-row');
      assert.equal(await upload.$eval('.upload-name', (el) => el.textContent), 'notes.pdf');
      // The file's length, or the encrypted blob's (16 bytes more) once the upload reports.
      assert.ok([200 * 1024, 200 * 1024 + 16].includes(await upload.$eval('progress', (el) => el.max)));
      await upload.$eval('.upload-cancel', (b) => b.click());
      await page.waitForSelector('#thread .upload-row', { state: 'detached' });
      await waitFor(async () => (await blossom.requests()).some((r) => r.dropped), { what: 'the upload given up at the server' });
    } finally {
      await blossom.hold(false);
    }
    assert.equal(await page.$$eval('#thread .msg.file', (els) => els.length), 0);
    assert.doesNotMatch(await page.evaluate(() => document.getElementById('toast')?.textContent ?? ''), /not sent/);
    assert.deepEqual(await peer.filesFrom(me.pkHex), []);
    await page.context().close();
  });

  test('the profile picture from a file is uploaded to the file server and its address saved in the profile', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'ida', 'ida-pw-long');
    await page.click('#headMenuBtn');
    await page.waitForSelector('#settingsModal.show');
    await page.click('.settings-row[data-pane="account"]');
    const picture = png(16, 16, [90, 90, 90]);
    await page.setInputFiles('#avatarFileInput', { name: 'me.png', mimeType: 'image/png', buffer: picture });
    await page.waitForFunction(() => /^Saved/.test(document.getElementById('saveProfileBtn').textContent));
    const url = await page.inputValue('#profilePicture');
    assert.equal(url, `${blossom.url}/${sha(picture)}`);
    const [profile] = await waitFor(() => queryRaw(R1, { kinds: [0], authors: [me.pkHex] }).then((l) => (l.length ? l : null)), { what: 'the profile' });
    assert.equal(JSON.parse(profile.content).picture, url);
    assert.ok(Buffer.from(await (await fetch(url)).arrayBuffer()).equals(picture), 'the picture is stored as it is');
    await page.context().close();
  });

  test('the file server list: the one published from another client is taken up, edits are published', async () => {
    const key = newKey();
    const elsewhere = 'https://files.example.org/';
    const published = finalizeEvent({ kind: 10063, created_at: nowS() - 60, tags: [['server', elsewhere], ['server', blossom.url]], content: '' }, key.sk);
    await Promise.all(relayUrls.map((u) => publishRaw(u, [published])));

    const page = await openPanel(env);
    await page.click('#splashSignInBtn');
    await page.click('#signinRecoverLink');
    await page.fill('#mnemonicInput', key.skHex);
    await page.click('#recoverBtn');
    await page.waitForSelector('#app.active');
    await page.click('#headMenuBtn');
    await page.waitForSelector('#settingsModal.show');
    const shown = () => page.$$eval('#fileServerList .relay-url', (els) => els.map((e) => e.textContent));
    await waitFor(async () => {
      await page.click('.settings-row[data-pane="fileServers"]');
      return (await shown()).length === 2;
    }, { what: 'the published list taken up' });
    assert.deepEqual(await shown(), [elsewhere, blossom.url + '/']);

    for (const [text, refusal] of [
      ['http://files.example.net', 'a file server address starts with https://'],
      [elsewhere, 'that file server is already in the list'],
    ]) {
      await page.fill('#fileServerInput', text);
      await page.click('#fileServerAddBtn');
      await page.waitForFunction((t) => document.getElementById('fileServerErr').textContent === t, refusal);
    }
    await page.fill('#fileServerInput', 'https://more.example.net');
    await page.click('#fileServerAddBtn');
    await page.waitForFunction(() => document.querySelectorAll('#fileServerList li').length === 3);
    const newest = await waitFor(async () => {
      const lists = await queryRaw(R1, { kinds: [10063], authors: [key.pkHex] });
      const top = lists.sort((a, b) => b.created_at - a.created_at)[0];
      return top && top.created_at > published.created_at ? top : null;
    }, { what: 'the edited list published' });
    assert.deepEqual(newest.tags, [['server', elsewhere], ['server', blossom.url + '/'], ['server', 'https://more.example.net/']]);
    await page.context().close();
  });

  test('a picture in a group from another client shows in the group, among replies and reactions', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'gil', 'gil-pw-long');
    const ann = chatClient(newKey());
    const ben = otherClient(blossom);
    await accept(page, ann.pkHex);
    await accept(page, ben.pkHex);
    const asked = await ann.send([me.pkHex, ben.pkHex], { content: 'Photos from the hike?', tags: [['subject', 'Saturday hike']] });
    await page.locator('#contactsList .contact[data-pk^="room:"]', { hasText: 'Saturday hike' }).click();
    await ben.sendFile([me.pkHex, ann.pkHex], png(160, 100, [60, 140, 90]), { type: 'image/png', name: 'summit.png', dim: [160, 100] });
    assert.deepEqual(await shownPicture(page, 'summit.png'), [160, 100]);
    assert.equal(await page.locator('#thread .msg.file .msg-sender').count(), 1, 'the picture is labelled with its sender');

    const said = (text) => page.locator('#thread .msg', { has: page.locator('.msg-text', { hasText: text }) });
    const question = said('Photos from the hike?');
    await question.click({ button: 'right' });
    await page.click('#popupMenu .popup-item:text-is("Reply")');
    await sendText(page, 'Ben has the best one');
    const reply = await ann.waitFor((r) => r.content === 'Ben has the best one', 'the reply');
    assert.equal(reply.tags.find((t) => t[0] === 'e')[1], asked.id);
    await ann.send([me.pkHex, ben.pkHex], { kind: 7, content: '👍', tags: [['e', reply.id, '', me.pkHex]], createdAt: nowS() + 1 });
    await question.click({ button: 'right' });
    await page.click('#popupMenu .popup-item:text-is("React")');
    await page.click('#reactMenu .reaction-pick[title="React ❤️"]');
    await said('Ben has the best one').locator('.msg-reaction', { hasText: '👍' }).waitFor();
    await question.locator('.msg-reaction.mine').waitFor();
    await screenshot(page, 'group-picture-reply-reactions');
    await page.context().close();
  });
});
