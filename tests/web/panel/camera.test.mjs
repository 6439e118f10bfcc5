// The composer's camera with Chromium's fake capture device: a photo taken, retaken and sent
// reaches another client as a picture it opens whole; Cancel lets the camera go.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { unwrapEvent } from 'nostr-tools/nip59';
import { npubEncode } from 'nostr-tools/nip19';
import { relayUrls } from '../../support/config.mjs';
import { newKey, queryRaw, waitFor } from '../bridge/support.mjs';
import { addContact, openPanel, signUp } from './support.mjs';
import { openSentFile, startFilesStack } from './file-sender.mjs';

const [R1] = relayUrls;
const tagOf = (tags, name) => tags.find((t) => t[0] === name)?.[1];
const capturing = (page) =>
  page.evaluate(() => (document.getElementById('cameraPreview').srcObject?.getTracks() ?? []).filter((t) => t.readyState === 'live').length);

describe('the camera button', () => {
  let env;
  before(async () => {
    env = await startFilesStack();
  });
  after(async () => {
    await env?.stop();
  });

  test('a photo taken, retaken and sent reaches the other client whole; Cancel lets the camera go', async () => {
    const page = await openPanel(env);
    const me = await signUp(page, 'cato', 'cato-pw-long');
    const peer = newKey();
    await addContact(page, npubEncode(peer.pkHex));
    await page.waitForSelector('#threadHead:not([hidden])');

    // Cancel: the dialog closes and no track stays live.
    await page.click('#cameraBtn');
    await page.waitForFunction(() => document.getElementById('cameraPreview').videoWidth > 0, null, { timeout: 60000 });
    assert.equal(await capturing(page), 1);
    await page.click('#cameraCancelBtn');
    await page.waitForSelector('#cameraModal', { state: 'hidden' });
    assert.equal(await capturing(page), 0);

    await page.click('#cameraBtn');
    await page.waitForFunction(() => document.getElementById('cameraPreview').videoWidth > 0, null, { timeout: 60000 });
    await page.click('#cameraTakeBtn');
    assert.ok(await page.isVisible('#cameraShot'));
    assert.ok(!(await page.isVisible('#cameraPreview')));
    await page.click('#cameraRetakeBtn');
    assert.ok(await page.isVisible('#cameraPreview'));
    await page.click('#cameraTakeBtn');
    const size = await page.evaluate(() => {
      const c = document.getElementById('cameraShot');
      return `${c.width}x${c.height}`;
    });
    await page.click('#cameraSendBtn');
    await page.waitForSelector('#cameraModal', { state: 'hidden' });
    assert.equal(await capturing(page), 0, 'the camera is let go once the photo is taken');

    const rumor = await waitFor(async () => {
      const wraps = await queryRaw(R1, { kinds: [1059], '#p': [peer.pkHex] });
      return wraps.map((w) => unwrapEvent(w, peer.sk)).find((r) => r.kind === 15 && r.pubkey === me.pkHex) ?? null;
    }, { what: 'the photo at the other client', timeoutMs: 60000 });
    assert.equal(tagOf(rumor.tags, 'file-type'), 'image/jpeg');
    assert.equal(tagOf(rumor.tags, 'dim'), size);
    const photo = await openSentFile(rumor);
    assert.deepEqual([...photo.subarray(0, 3)], [0xff, 0xd8, 0xff], 'a JPEG');
    await page.context().close();
  });
});
