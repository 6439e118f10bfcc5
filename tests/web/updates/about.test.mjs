// The About row and pane in real Chromium, driven by a stand-in host.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../../support/browser.mjs';
import { closeFixtures, openFixture, startFixtureServer } from './support.mjs';

const appInfo = { app_info: { ok: true, value: { version: '0.3.18', name: 'Kestro' } } };

function about(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const status = $('pfCheckUpdateStatus');
    const pane = document.querySelector('.settings-pane[data-pane="about"]');
    return {
      rowSub: $('rowAboutSub')?.textContent,
      version: $('pfAboutVersion')?.textContent,
      status: status?.textContent,
      classes: status ? ['ok', 'err'].filter((c) => status.classList.contains(c)).join(' ') : undefined,
      button: $('pfCheckUpdateBtn') && {
        shown: getComputedStyle($('pfCheckUpdateBtn')).display !== 'none',
        disabled: $('pfCheckUpdateBtn').disabled,
      },
      paneShown: pane ? getComputedStyle(pane).display !== 'none' : undefined,
      detail: $('pfCheckUpdateDetails')?.hidden === false ? $('pfCheckUpdateDetail').textContent : null,
    };
  });
}

const menuOrder = (page) =>
  page.evaluate(() =>
    [...document.querySelector('.settings-menu').children].map(
      (el) => el.dataset.pane || el.id || el.className,
    ),
  );
const emit = (page, payload) => page.evaluate((p) => window.__host.emit(p), payload);
const click = (page, selector) => page.evaluate((s) => document.querySelector(s).click(), selector);
const settle = (page, command, ok, value) =>
  page.evaluate(([c, o, v]) => window.__host.settle(c, o, v), [command, ok, value]);

describe('About row and pane', () => {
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

  test('the row stands above the "Sign out" divider and opens the pane titled "About"', async () => {
    const page = await openFixture(browser, server, { host: { auto: appInfo } });
    assert.deepEqual(await menuOrder(page), ['account', 'backup', 'about', 'settings-divider', 'rowSignOut']);
    const row = await page.evaluate(() => {
      const r = document.querySelector('.settings-row[data-pane="about"]');
      return { name: r.querySelector('.settings-row-name').textContent, glyph: !!r.querySelector('svg circle') };
    });
    assert.deepEqual(row, { name: 'About', glyph: true });
    assert.equal((await about(page)).paneShown, false);

    await click(page, '.settings-row[data-pane="about"]');
    assert.equal(await page.textContent('#settingsTitle'), 'About');
    assert.equal((await about(page)).paneShown, true);

    const pane = await page.evaluate(() => {
      const p = document.querySelector('.settings-pane[data-pane="about"]');
      return {
        name: p.querySelector('.pf-about-name').textContent,
        mark: p.querySelector('.pf-about-mark img').getAttribute('src'),
        text: p.querySelector('.pf-about-text').textContent,
        links: [...p.querySelectorAll('.pf-about-links a')].map((a) => [a.textContent, a.target]),
        separators: [...p.querySelectorAll('.pf-about-links')][0].textContent.split('·').length - 1,
      };
    });
    assert.deepEqual(pane, {
      name: 'Kestro',
      mark: '../assets/mark.svg',
      text: 'Message anyone by their on-chain name. End-to-end encrypted DMs over Nostr — no email, no phone number required.',
      links: [['kestro.x', '_blank'], ['Ostravelle', '_blank'], ['Source', '_blank']],
      separators: 2,
    });
    assert.deepEqual(page.errors, []);
  });

  test('a divider outside the menu puts the row at the end; no menu, no About', async () => {
    const wrapped = await openFixture(browser, server, { host: { auto: appInfo }, menu: 'wrapped' });
    assert.deepEqual(await menuOrder(wrapped), ['account', 'settings-foot', 'about']);
    const none = await openFixture(browser, server, { host: { auto: appInfo }, menu: 'none' });
    assert.equal(await none.evaluate(() => document.querySelector('[data-pane="about"]')), null);
    assert.deepEqual(await none.evaluate(() => window.__host.record), { invokes: [], listens: ['kestro-updater'] });
  });

  test('setting up twice adds nothing', async () => {
    const page = await openFixture(browser, server, { host: { auto: appInfo } });
    await page.evaluate(async () => (await import('/web/panel/updates/about.js')).setupAboutPane());
    assert.equal(await page.evaluate(() => document.querySelectorAll('[data-pane="about"]').length), 2);
    assert.deepEqual(await page.evaluate(() => window.__host.record.invokes), ['app_info']);
  });

  test('the version comes from app_info', async () => {
    const cases = [
      [appInfo, 'Version 0.3.18', 'Version 0.3.18'],
      [{ app_info: { ok: true, value: { name: 'Kestro' } } }, 'Version —', 'Version —'],
      [{ app_info: { ok: false, value: 'unknown host command: app_info' } }, '—', 'Kestro — version'],
    ];
    for (const [auto, version, rowSub] of cases) {
      const page = await openFixture(browser, server, { host: { auto } });
      const seen = await about(page);
      assert.deepEqual([seen.version, seen.rowSub], [version, rowSub], JSON.stringify(auto));
      assert.deepEqual(page.errors, []);
    }
  });

  test('Check for updates: checking, re-enabled 1.5 s after the answer, rejection shown at once', async () => {
    const page = await openFixture(browser, server, { host: { auto: appInfo }, clock: true });
    await page.clock.pauseAt(Date.now() + 60_000); // time moves only when the test says so
    await emit(page, { state: 'uptodate', current: '0.3.18' }); // classes from before are cleared
    await click(page, '#pfCheckUpdateBtn');
    assert.deepEqual(await page.evaluate(() => window.__host.record.invokes), ['app_info', 'check_for_update_now']);
    let seen = await about(page);
    assert.deepEqual([seen.status, seen.classes, seen.button.disabled], ['Checking…', '', true]);

    await emit(page, { state: 'uptodate', current: '0.3.18' });
    await settle(page, 'check_for_update_now', true, null);
    seen = await about(page);
    assert.deepEqual([seen.status, seen.classes, seen.button.disabled], ["You're on the latest version.", 'ok', true]);
    await page.clock.runFor(1499);
    assert.equal((await about(page)).button.disabled, true);
    await page.clock.runFor(1);
    assert.equal((await about(page)).button.disabled, false);

    for (const [reason, text, detail] of [
      ['updates are off', "Couldn't check for updates. Try again later.", 'updates are off'],
      [{ message: 'host gone' }, "Couldn't check for updates. Try again later.", 'host gone'],
    ]) {
      await click(page, '#pfCheckUpdateBtn');
      await settle(page, 'check_for_update_now', false, reason);
      seen = await about(page);
      assert.deepEqual([seen.status, seen.classes, seen.button.disabled, seen.detail], [text, 'err', false, detail]);
    }
    assert.deepEqual(page.errors, []);
  });

  test('update events set the status line, also from the launch check', async () => {
    const page = await openFixture(browser, server, { host: { auto: appInfo } });
    const offline = 'check: Failed to connect to 127.0.0.1 port 17720 after 0 ms: Couldn\'t connect to server';
    const offlineText = "Couldn't check for updates. You may be offline.";
    const badManifest = 'check: Could not fetch a valid release JSON from the remote';
    const laterText = "Couldn't check for updates. Try again later.";
    const steps = [
      [{ state: 'available', version: '0.4.0', current: '0.3.18', notes: null },
        'Kestro 0.4.0 is available — see the banner above.', '', null],
      [{ state: 'uptodate', current: '0.3.18' }, "You're on the latest version.", 'ok', null],
      [{ state: 'failed', message: offline }, offlineText, 'err', offline],
      [{ state: 'failed', message: badManifest }, laterText, 'err', badManifest],
      [{ state: 'idle' }, laterText, 'err', badManifest],
      [{ state: 'downloading', version: '0.4.0', done: 5, total: 9 }, laterText, 'err', badManifest],
      [{ message: 'no state' }, laterText, 'err', badManifest],
      [{ state: 'failed' }, laterText, 'err', null],
      [{ state: 'available', version: '0.5.0' }, 'Kestro 0.5.0 is available — see the banner above.', '', null],
    ];
    for (const [payload, status, classes, detail] of steps) {
      await emit(page, payload);
      const seen = await about(page);
      assert.deepEqual([seen.status, seen.classes, seen.detail], [status, classes, detail], JSON.stringify(payload));
    }
  });

  test('without the host: no button, a pointer to the product site', async () => {
    const page = await openFixture(browser, server, { host: null });
    const seen = await about(page);
    assert.equal(seen.button.shown, false);
    assert.match(seen.status, /^Get the latest build at https:\/\//);
    assert.deepEqual([seen.version, seen.rowSub], ['—', 'Kestro — version']);
    assert.deepEqual(page.errors, []);
  });
});
