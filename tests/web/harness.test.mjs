// The browser harness itself: kestro-serve, a loopback relay and the gateway stand-in.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { relayUrls, gatewayUrl } from '../support/config.mjs';
import { launchBrowser, openPage } from '../support/browser.mjs';
import { startStack } from '../support/services.mjs';

describe('browser harness', () => {
  let stack, browser;
  before(async () => {
    stack = await startStack({ routes: { '/api/turn': { status: 200, body: { iceServers: [] } } } });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });

  test('the root document forwards to the panel', async () => {
    const page = await openPage(browser, stack.pageUrl);
    await page.waitForURL(/\/messenger\/$/);
    assert.equal(await page.title(), 'Kestro');
    // The forward replaces the root document: going back leaves the app instead of looping.
    await page.goBack();
    assert.equal(page.url(), 'about:blank');
  });

  test('built-in files carry the exact headers', async () => {
    const res = await fetch(`${stack.pageUrl}assets/shared.css?v=24`);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'text/css');
    assert.equal(res.headers.get('access-control-allow-origin'), 'kestro://app');
    const missing = await fetch(`${stack.pageUrl}messenger/sw.js`);
    assert.equal(missing.headers.get('content-type'), 'text/html');
    assert.match(await missing.text(), /Loading Kestro…/);
  });

  test('a page reaches a loopback relay and gets EOSE for a query', async () => {
    const page = await openPage(browser, `${stack.pageUrl}messenger/`);
    const frames = await page.evaluate(
      (url) =>
        new Promise((resolve, reject) => {
          const ws = new WebSocket(url);
          const seen = [];
          ws.onopen = () => ws.send(JSON.stringify(['REQ', 'probe', { kinds: [1059], limit: 1 }]));
          ws.onmessage = (m) => {
            seen.push(JSON.parse(m.data));
            if (seen.at(-1)[0] === 'EOSE') {
              ws.close();
              resolve(seen);
            }
          };
          ws.onerror = () => reject(new Error('socket error'));
        }),
      relayUrls[0],
    );
    assert.deepEqual(frames.at(-1), ['EOSE', 'probe']);
  });

  test('the gateway stand-in answers from its routes', async () => {
    const ok = await fetch(`${gatewayUrl}/api/turn`);
    assert.deepEqual(await ok.json(), { iceServers: [] });
    const missing = await fetch(`${gatewayUrl}/api/name/nobody.x`);
    assert.equal(missing.status, 404);
  });
});
