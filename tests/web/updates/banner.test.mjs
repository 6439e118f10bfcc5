// The update banner in real Chromium, driven by a stand-in host.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../../support/browser.mjs';
import { closeFixtures, openFixture, startFixtureServer } from './support.mjs';

// What the banner shows, as the user sees it.
function view(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const banner = $('updaterBanner');
    const shown = (el) => getComputedStyle(el).display !== 'none';
    return {
      shown: shown(banner),
      state: [...banner.classList].filter((c) => c.startsWith('state-')).join(' '),
      title: $('updTitle').textContent,
      sub: $('updSub').textContent,
      progress: shown($('updProgress')) ? $('updBar').style.width : null,
      action: $('updAction').textContent + ($('updAction').disabled ? ' (disabled)' : ''),
      dismiss: shown($('updClose')),
    };
  });
}

const emit = (page, payload) => page.evaluate((p) => window.__host.emit(p), payload);
const invokes = (page) => page.evaluate(() => window.__host.record.invokes);
const click = (page, id) => page.evaluate((i) => document.getElementById(i).click(), id);
const settle = (page, command, ok, value) =>
  page.evaluate(([c, o, v]) => window.__host.settle(c, o, v), [command, ok, value]);

const available = { state: 'available', version: '0.4.0', current: '0.3.18', notes: 'Faster start' };
const MB = 1024 * 1024;

const AVAILABLE = {
  shown: true,
  state: 'state-available',
  title: 'Kestro 0.4.0 is available',
  sub: 'Faster start',
  progress: null,
  action: 'Install',
  dismiss: true,
};
const PREPARING = {
  shown: true,
  state: 'state-downloading',
  title: 'Preparing Kestro 0.4.0…',
  sub: 'Fetching update',
  progress: '0%',
  action: 'Install (disabled)',
  dismiss: false,
};
const READY = {
  shown: true,
  state: 'state-ready',
  title: 'Kestro 0.4.0 is ready',
  sub: 'Restart to finish the update.',
  progress: null,
  action: 'Restart',
  dismiss: false,
};
const failed = (sub) => ({
  shown: true,
  state: 'state-failed',
  title: 'Update failed',
  sub,
  progress: null,
  action: 'Retry',
  dismiss: true,
});

describe('update banner', () => {
  let server, browser;
  before(async () => {
    server = await startFixtureServer();
    browser = await launchBrowser();
  });
  afterEach(closeFixtures);
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  test('hidden at first, subscribed once, and inert without the host', async () => {
    const page = await openFixture(browser, server);
    assert.equal((await view(page)).shown, false);
    assert.equal((await view(page)).title, 'Update available');
    assert.deepEqual(
      await page.evaluate(() => window.__host.record.listens.filter((c) => c === 'kestro-updater').length),
      2, // the banner and the About pane, once each
    );

    const plain = await openFixture(browser, server, { host: null });
    await click(plain, 'updAction');
    assert.equal((await view(plain)).shown, false);
    assert.deepEqual(plain.errors, []);
    assert.deepEqual(page.errors, []);
  });

  test('available: notes, or where the user stands', async () => {
    const page = await openFixture(browser, server);
    const cases = [
      [available, AVAILABLE],
      [{ ...available, notes: null }, { ...AVAILABLE, sub: "You're on 0.3.18." }],
      [{ ...available, notes: '' }, { ...AVAILABLE, sub: "You're on 0.3.18." }],
      [{ state: 'available', version: '0.5.0', current: '', notes: null },
        { ...AVAILABLE, title: 'Kestro 0.5.0 is available', sub: "You're on an older version." }],
      [{ ...available, notes: '<b>bold</b> & more' }, { ...AVAILABLE, sub: '<b>bold</b> & more' }],
    ];
    for (const [payload, expected] of cases) {
      await emit(page, payload);
      assert.deepEqual(await view(page), expected, JSON.stringify(payload));
    }
    assert.equal(await page.evaluate(() => document.querySelector('#updSub b')), null);
    assert.deepEqual(await invokes(page), ['app_info']);
  });

  test('install: preparing, progress per chunk, ready, restart', async () => {
    const page = await openFixture(browser, server);
    await emit(page, available);
    await click(page, 'updAction');
    assert.deepEqual(await invokes(page), ['app_info', 'install_update']);
    assert.deepEqual(await view(page), PREPARING);
    await click(page, 'updAction'); // disabled while downloading
    assert.deepEqual(await invokes(page), ['app_info', 'install_update']);

    const downloading = (sub, progress) => ({
      ...PREPARING,
      title: 'Downloading Kestro 0.4.0…',
      sub,
      progress,
    });
    const steps = [
      [{ done: 1000 }, downloading('Fetching update', '0%')], // total not known yet
      [{ done: 1000, total: 0 }, downloading('Fetching update', '0%')],
      [{ done: 2.5 * MB - 2000, total: 10 * MB }, downloading('25% of 10.0 MB', '25%')],
      [{ done: 5 * MB }, downloading('75% of 10.0 MB', '75%')], // total kept from before
      [{ done: 2.5 * MB }, downloading('100% of 10.0 MB', '100%')],
    ];
    for (const [chunk, expected] of steps) {
      await emit(page, { state: 'downloading', version: '0.4.0', ...chunk });
      assert.deepEqual(await view(page), expected, JSON.stringify(chunk));
    }
    // More than announced: the bar stays full.
    await emit(page, { state: 'downloading', version: '0.4.0', done: MB, total: 10 * MB });
    assert.equal((await view(page)).progress, '100%');

    await emit(page, { state: 'ready', version: '0.4.0' });
    assert.deepEqual(await view(page), READY);
    await click(page, 'updAction');
    assert.deepEqual(await invokes(page), ['app_info', 'install_update', 'restart_now']);
    await settle(page, 'restart_now', false, 'ignored'); // a rejection changes nothing
    assert.deepEqual(await view(page), READY);
    assert.deepEqual(page.errors, []);
  });

  test('failures: event, rejection without event, Retry, and idle hiding them', async () => {
    const page = await openFixture(browser, server);
    await emit(page, available);
    await click(page, 'updAction');
    await settle(page, 'install_update', false, 'no update available');
    assert.deepEqual(await view(page), failed('no update available'));

    await click(page, 'updAction'); // Retry: one more install call, preparing again
    assert.deepEqual(await invokes(page), ['app_info', 'install_update', 'install_update']);
    assert.deepEqual(await view(page), PREPARING);
    // A failure that is both an event and a rejection shows the same state twice.
    await emit(page, { state: 'failed', message: 'Download request failed with status: 404' });
    assert.deepEqual(await view(page), failed('Download request failed with status: 404'));
    await settle(page, 'install_update', false, { message: 'Download request failed with status: 404' });
    assert.deepEqual(await view(page), failed('Download request failed with status: 404'));

    await emit(page, { state: 'failed', message: '' });
    assert.deepEqual(await view(page), failed('Something went wrong. Try again.'));
    await emit(page, { state: 'failed' });
    assert.deepEqual(await view(page), failed('Something went wrong. Try again.'));

    await emit(page, { version: '9.9.9' }); // no state: ignored
    await emit(page, null);
    assert.deepEqual(await view(page), failed('Something went wrong. Try again.'));

    await emit(page, { state: 'idle' });
    assert.equal((await view(page)).shown, false);
    await emit(page, { state: 'failed', message: 'check: x' });
    await emit(page, { state: 'something-new' }); // any other state hides as well
    assert.equal((await view(page)).shown, false);
    assert.deepEqual(await page.evaluate(() => window.__host.pending()), ['app_info']);
  });

  test('dismissal hides the banner and later "available" events, but not other states', async () => {
    const page = await openFixture(browser, server);
    await emit(page, available);
    await click(page, 'updClose');
    assert.equal((await view(page)).shown, false);
    await emit(page, { ...available, version: '0.5.0' });
    assert.equal((await view(page)).shown, false);

    await emit(page, { state: 'failed', message: 'check: offline' });
    assert.equal((await view(page)).shown, false); // a failed check is the About pane's news
    await emit(page, { state: 'failed', message: 'install: offline' });
    assert.deepEqual(await view(page), failed('install: offline'));
    await emit(page, { ...available, version: '0.5.0' }); // still dismissed: failed stays
    assert.deepEqual(await view(page), failed('install: offline'));

    // Retry after the dismissal still knows the version of the last "available".
    await click(page, 'updAction');
    assert.deepEqual(await view(page), { ...PREPARING, title: 'Preparing Kestro 0.5.0…' });
    await emit(page, { state: 'downloading', version: '0.5.0', done: 10, total: 100 });
    assert.equal((await view(page)).sub, '10% of 0.0 MB');
    await emit(page, { state: 'ready', version: '0.5.0' });
    assert.deepEqual(await view(page), { ...READY, title: 'Kestro 0.5.0 is ready' });
  });

  test('preparing without a known version', async () => {
    const page = await openFixture(browser, server);
    await emit(page, { state: 'failed', message: 'boom' });
    await click(page, 'updAction');
    assert.deepEqual(await view(page), { ...PREPARING, title: 'Preparing Kestro update…' });
  });
});
