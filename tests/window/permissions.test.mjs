// What the program window lets its pages do beyond showing themselves: leave the built-in origin,
// run script other than its own files, open outside links, use camera and microphone.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startKestro } from './harness.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PANEL = 'kestro://app/messenger/';

describe('engine permissions in the program window', () => {
  let screen, app, bin, opened;
  before(async () => {
    // A stand-in for the desktop's opener: the engine hands outside links to xdg-open.
    bin = mkdtempSync(join(tmpdir(), 'kestro-bin-'));
    opened = join(bin, 'opened.txt');
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(join(bin, 'xdg-open'), 0o755);
    screen = await startDisplay();
    app = await startKestro(screen, {
      env: {
        PATH: `${bin}:${process.env.PATH}`,
        // Fake devices, but no fake permission prompt: that would answer for the program.
        QTWEBENGINE_CHROMIUM_FLAGS: '--use-fake-device-for-media-stream',
      },
    });
    await app.session.waitFor(`location.href === '${PANEL}' && document.readyState === 'complete'`);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
    rmSync(bin, { recursive: true, force: true });
  });

  const openedLinks = () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n') : []);

  test('the documents carry a content security policy that stops inline script', async () => {
    const policy = await app.session.evaluate(
      `document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content`,
    );
    for (const directive of ["script-src 'self' 'wasm-unsafe-eval'", "object-src 'none'", "frame-src 'none'",
      "worker-src 'self'", 'connect-src wss: https:']) {
      assert.ok(policy.includes(directive), `${directive} in ${policy}`);
    }
    const seen = await app.session.evaluate(`new Promise((resolve) => {
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.append(s);
      const f = document.createElement('iframe');
      f.src = 'kestro://app/index.html';
      document.body.append(f);
      setTimeout(() => { f.remove(); resolve({ ran: window.__inlineRan === true, violations }); }, 500);
    })`);
    assert.equal(seen.ran, false);
    assert.ok(seen.violations.some((d) => d.startsWith('script-src')), JSON.stringify(seen.violations));
    assert.ok(seen.violations.some((d) => d.startsWith('frame-src')), JSON.stringify(seen.violations));
    // The page's own files still load.
    assert.equal(await app.session.evaluate(`import('./lib/nostr.js').then((m) => typeof m.getPublicKey)`),
      'function');
  });

  test('the page never leaves the built-in origin', async () => {
    for (const target of ['https://example.org/', 'http://127.0.0.1:9/', 'data:text/html,hi', 'file:///etc/hostname']) {
      await app.session.evaluate(`location.href = ${JSON.stringify(target)}; 1`);
      await sleep(700);
      assert.equal(await app.session.evaluate('location.href'), PANEL, target);
    }
    assert.deepEqual(openedLinks(), [], 'a navigation is not a click: nothing opened outside');
  });

  test('outside links open in the browser only when clicked, and only over https', async () => {
    // A script opening a window on its own opens nothing.
    await app.session.evaluate(`window.open('https://example.org/unasked'); 1`);
    // Real clicks (input events from the engine's input layer carry a user gesture).
    for (const href of ['https://example.org/clicked', 'http://example.org/plain', 'file:///etc/hostname']) {
      await app.session.evaluate(`(() => {
        const a = document.createElement('a');
        a.id = 'outsideLink'; a.href = ${JSON.stringify(href)}; a.target = '_blank'; a.textContent = 'link';
        a.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:200px;z-index:99999;background:#fff';
        document.body.append(a);
      })()`);
      for (const type of ['mousePressed', 'mouseReleased']) {
        await app.session.send('Input.dispatchMouseEvent', { type, x: 100, y: 100, button: 'left', clickCount: 1 });
      }
      await sleep(300);
      await app.session.evaluate(`document.getElementById('outsideLink').remove()`);
    }
    await sleep(1500);
    assert.deepEqual(openedLinks(), ['https://example.org/clicked']);
    assert.equal(await app.session.evaluate('location.href'), PANEL);
  });

  test('camera and microphone only while the call module allows them', async () => {
    const capture = `navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then(
      (s) => { s.getTracks().forEach((t) => t.stop()); return 'granted'; }, (e) => 'refused: ' + e.name)`;
    const mediaAccess = (payload) =>
      app.session.evaluate(`window.kestroHost.invoke('media_access', ${payload}).then(String, (e) => 'rejected: ' + e)`);

    assert.equal(await app.session.evaluate(capture), 'refused: NotAllowedError');
    assert.equal(await mediaAccess('{ allow: true }'), 'null');
    assert.equal(await app.session.evaluate(capture), 'granted');
    assert.equal(await mediaAccess('{ allow: false }'), 'null');
    assert.equal(await app.session.evaluate(capture), 'refused: NotAllowedError');
    assert.equal(await mediaAccess('{ allow: "yes" }'), 'rejected: media_access takes {"allow": true|false}');

    // A reload ends what the previous document was allowed.
    assert.equal(await mediaAccess('{ allow: true }'), 'null');
    await app.session.evaluate('location.reload(); 1');
    await sleep(500);
    await app.session.waitFor(`location.href === '${PANEL}' && document.readyState === 'complete'`);
    assert.equal(await app.session.evaluate(capture), 'refused: NotAllowedError');
  });
});
