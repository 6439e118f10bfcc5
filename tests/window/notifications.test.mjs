// Desktop notifications from the real program window: a private session bus with a stand-in for
// the desktop's notification service, a peer writing from the panel in a browser over real
// relays (and one writing from another client, its events made here), and another window taking
// the focus from Kestro's.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { finalizeEvent } from 'nostr-tools/pure';
import { relayUrls } from '../support/config.mjs';
import { launchBrowser } from '../support/browser.mjs';
import { RunningProcess } from '../support/processes.mjs';
import { startStack } from '../support/services.mjs';
import { handWrap, newKey, nowS, publishRaw } from '../web/bridge/support.mjs';
import { openPanel, register, signUp } from '../web/panel/support.mjs';
import { startDisplay, startKestro } from './harness.mjs';
import { startNotificationService, startSessionBus } from './session-bus.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fill = (id, value) =>
  `(() => { const el = document.getElementById(${JSON.stringify(id)}); el.value = ${JSON.stringify(value)};
     el.dispatchEvent(new Event('input', { bubbles: true })); })()`;
const click = (selector) => `document.querySelector(${JSON.stringify(selector)}).click()`;
const APP_URI = 'application://com.ostravelle.kestro.desktop';

describe('desktop notifications in the program window', () => {
  let stack, browser, screen, bus, service, app, other, bob, wendy, kestroWindow;

  const title = async () => (await screen.x('xdotool', ['getwindowname', kestroWindow])).trim();
  const waitForTitle = async (expected) => {
    for (let i = 0; i < 100 && (await title()) !== expected; i++) await sleep(100);
    assert.equal(await title(), expected);
  };
  const focusOther = async () => {
    await screen.x('xdotool', ['windowactivate', '--sync', other.id]);
    await app.session.waitFor(`!document.hasFocus()`, 10000);
  };
  const focusKestro = async () => {
    await screen.x('xdotool', ['windowactivate', '--sync', kestroWindow]);
    await app.session.waitFor(`document.hasFocus()`, 10000);
  };
  const bobSends = async (text) => {
    const res = await bob.evaluate(([to, t]) => window.ostravelle.invoke('send', { to, text: t }), [wendy.pkHex, text]);
    assert.equal(res.ok, true, `bob's send: ${JSON.stringify(res)}`);
  };
  const shownInWindow = (text) =>
    app.session.waitFor(
      `[...document.querySelectorAll('#thread .msg.them .msg-text')].some((t) => t.textContent === ${JSON.stringify(text)})`,
      20000,
    );
  const signInWendy = async () => {
    const s = app.session;
    await s.waitFor(`!!document.getElementById('splashSignInBtn')`, 20000);
    await s.evaluate(click('#splashSignInBtn'));
    await s.evaluate(fill('signinHandle', 'wendy'));
    await s.evaluate(fill('signinPassword', 'window-pw'));
    await s.evaluate(click('#signinBtn'));
    await s.waitFor(`document.getElementById('app').classList.contains('active')`, 30000);
  };

  before(async () => {
    stack = await startStack();
    browser = await launchBrowser();
    screen = await startDisplay();
    bus = await startSessionBus();
    service = await startNotificationService(bus.address);
    app = await startKestro(screen, { env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    kestroWindow = await app.windowId();
    // Another program's window, to take the focus from Kestro's.
    const xmessage = spawn('xmessage', ['-geometry', '300x80+1100+900', '-name', 'other', 'another program'], {
      env: { ...process.env, DISPLAY: screen.display },
      stdio: 'ignore',
    });
    other = new RunningProcess(xmessage, 'xmessage');
    other.id = (await screen.x('xdotool', ['search', '--sync', '--onlyvisible', '--classname', '^other$'])).trim().split('\n')[0];

    const s = app.session;
    await s.waitFor(`location.href === 'kestro://app/messenger/' && !!document.getElementById('splashActions')`);
    await s.evaluate(click('#splashSignUpBtn'));
    await s.evaluate(fill('createHandle', 'wendy'));
    await s.evaluate(fill('createPassword', 'window-pw'));
    await s.evaluate(click('#useCreateBtn'));
    await s.waitFor(`document.getElementById('app').classList.contains('active')`, 30000);
    wendy = await s.evaluate(`window.ostravelle.invoke('status')`);

    const env = { stack, browser, panelUrl: `${stack.pageUrl}messenger/` };
    bob = await openPanel(env);
    const b = await signUp(bob, 'bob', 'bob-pw');
    bob.pk = b.pkHex;
    await bob.context().grantPermissions(['microphone', 'camera']);
    await register(env, { wendy: wendy.npub, bob: b.npub });
    await s.evaluate(click('#addBtn'));
    await s.evaluate(fill('addName', 'bob'));
    await s.evaluate(click('#addConfirm'));
    await s.waitFor(`document.getElementById('threadName')?.textContent === 'bob.x'`, 20000);
  });
  after(async () => {
    await app?.stop();
    await other?.stop();
    await service?.stop();
    await bus?.stop();
    await screen?.stop();
    await browser?.close();
    await stack?.stop();
  });

  test('a message while another window is active: one notification, updated by the next; title and badge count', async () => {
    await waitForTitle('Kestro');
    await focusOther();
    // A second after the conversation was opened (read marks are whole seconds; the same second is
    // the panel conversation test's).
    await sleep(1100);
    const from = service.events.length;
    await bobSends('are you there?\nsecond line');
    const first = await service.next((e) => e.event === 'notify', { from }).catch(async (e) => {
      const status = await app.session.evaluate(`window.ostravelle.invoke('status')`);
      const focus = await app.session.evaluate(`[document.hasFocus(), document.visibilityState]`);
      throw new Error(`${e.message}; status ${JSON.stringify(status)}; focus ${focus}`);
    });
    assert.equal(first.app_name, 'Kestro');
    assert.equal(first.summary, 'bob.x');
    assert.equal(first.body, 'are you there?');
    assert.equal(first.replaces_id, 0);
    assert.deepEqual(first.actions, ['default', 'Open']);
    assert.equal(first.hints['desktop-entry'], 'com.ostravelle.kestro');
    await waitForTitle('Kestro (1)');
    const badge = await service.next((e) => e.event === 'badge' && e.properties.count === 1, { from });
    assert.equal(badge.app_uri, APP_URI);
    assert.equal(badge.properties['count-visible'], true);

    // Text from a peer is text: the service's markup language does not apply to it.
    const at = service.events.length;
    await bobSends('<b>bold</b> & more');
    const second = await service.next((e) => e.event === 'notify', { from: at });
    assert.equal(second.replaces_id, first.id, 'the same notification, updated');
    assert.equal(second.id, first.id);
    assert.equal(second.body, '&lt;b&gt;bold&lt;/b&gt; &amp; more');
    await waitForTitle('Kestro (2)');
    await service.next((e) => e.event === 'badge' && e.properties.count === 2, { from: at });
    assert.equal(service.of('notify').length, 2, 'one notification per message, no others');
  });

  test('clicking the notification brings the window forward and opens the conversation, which reads it; a look-alike click does not', async () => {
    const s = app.session;
    // Leave the conversation, so that the click has something to open.
    await s.evaluate(click('#backBtn'));
    await s.waitFor(`!document.getElementById('threadPlaceholder').hidden`, 5000);
    const shown = service.of('notify').at(-1);
    // Another program on the session bus sending the service's click signal is not the service.
    await service.spoof(shown.id);
    await sleep(1000);
    assert.equal(await s.evaluate(`document.hasFocus()`), false, 'a look-alike click brings nothing forward');
    assert.equal(await s.evaluate(`document.getElementById('threadPlaceholder').hidden`), false, 'nor opens anything');
    const from = service.events.length;
    service.invoke(shown.id);
    await s.waitFor(`document.hasFocus()`, 10000);
    assert.equal((await screen.x('xdotool', ['getactivewindow'])).trim(), kestroWindow);
    await s.waitFor(
      `document.getElementById('threadPlaceholder').hidden && document.getElementById('threadName').textContent === 'bob.x'`,
      10000,
    );
    await waitForTitle('Kestro');
    await service.next((e) => e.event === 'badge' && e.properties.count === 0 && e.properties['count-visible'] === false, { from });
  });

  test('previews off: the notification names the sender without the text', async () => {
    const s = app.session;
    await s.evaluate(click('#notifyPreviewToggle'));
    assert.equal(await s.evaluate(`JSON.parse(localStorage.getItem('kestro.notifications.v1')).previews`), false);
    await focusOther();
    const from = service.events.length;
    await bobSends('a secret line');
    const n = await service.next((e) => e.event === 'notify', { from });
    assert.equal(n.summary, 'bob.x');
    assert.equal(n.body, 'New message');
    assert.equal(n.replaces_id, 0, 'the clicked notification was closed; this is a new one');
    await s.evaluate(click('#notifyPreviewToggle'));

    // The window back in front with the conversation open reads it: the notification is taken away.
    const at = service.events.length;
    await focusKestro();
    await service.next((e) => e.event === 'close' && e.id === n.id, { from: at });
    await waitForTitle('Kestro');
    assert.equal(await s.evaluate(`document.getElementById('threadName').textContent`), 'bob.x');
  });

  test('a message while the window is active notifies nothing; the open conversation reads it as it comes, another counts it until it is read', async () => {
    const s = app.session;
    const badge = `document.querySelector('#contactsList .contact[data-pk="${bob.pk}"] .badge')`;
    await focusKestro();
    await s.evaluate(click(`#contactsList .contact[data-pk="${bob.pk}"]`));
    await waitForTitle('Kestro');
    // The conversation was read up to its last message's second; this one comes in a later one.
    await sleep(1100);
    const before = service.of('notify').length;
    await bobSends('you are looking at me');
    await shownInWindow('you are looking at me');
    await s.waitFor(`!${badge}`, 10000);
    await waitForTitle('Kestro');

    // With the list in front instead, the title counts it until the conversation is opened.
    await s.evaluate(click('#backBtn'));
    await s.waitFor(`!document.getElementById('threadPlaceholder').hidden`, 5000);
    await sleep(1100);
    await bobSends('and now?');
    await waitForTitle('Kestro (1)');
    assert.equal(service.of('notify').length, before, 'nothing notified while the window is in front');
    await s.evaluate(click(`#contactsList .contact[data-pk="${bob.pk}"]`));
    await waitForTitle('Kestro');

    // The open conversation behind another window counts until the window comes back to the front.
    await focusOther();
    await sleep(1100);
    await bobSends('still there?');
    await waitForTitle('Kestro (1)');
    await focusKestro();
    await waitForTitle('Kestro');
    await s.waitFor(`!${badge}`, 10000);
  });

  test('messages that arrived while signed out stay quiet at sign-in', async () => {
    const s = app.session;
    // Every start of the page begins signed out.
    await s.evaluate(`location.reload()`);
    await s.waitFor(`!!document.getElementById('splashSignInBtn')`, 20000);
    // The conversation was read up to its last message's second (read marks are whole seconds): a
    // message of that same second would count as read.
    await sleep(1100);
    await bobSends('sent while you were away');
    await bobSends('and another');
    // Created in an earlier second than the sign-in.
    await sleep(1500);
    await focusOther();
    const before = service.of('notify').length;
    await signInWendy();
    await s.waitFor(
      `[...document.querySelectorAll('#contactsList .contact .badge')].some((b) => Number(b.textContent) >= 2)`,
      20000,
    );
    await waitForTitle('Kestro (2)');
    await sleep(1000);
    assert.equal(service.of('notify').length, before, 'catch-up made no notification');

    // Live again: the next message notifies.
    const from = service.events.length;
    await bobSends('now you are back');
    const n = await service.next((e) => e.event === 'notify', { from });
    assert.equal(n.body, 'now you are back');
  });

  test('a ring while another window is active: the caller and the kind of call; withdrawn when it ends, a click shows the call', async () => {
    const s = app.session;
    const phase = () => s.evaluate(`window.KestroCall.state.phase`);
    const waitPhase = async (page, expected) => {
      for (let i = 0; i < 150 && (await page()) !== expected; i++) await sleep(100);
      assert.equal(await page(), expected);
    };
    const bobPhase = () => bob.evaluate(() => window.KestroCall.state.phase);
    await focusOther();

    let from = service.events.length;
    await bob.evaluate((pk) => window.KestroCall.startOutgoing(pk, 'wendy', 'video'), wendy.pkHex);
    const ring = await service.next((e) => e.event === 'notify', { from, timeoutMs: 30000 });
    assert.equal(ring.summary, 'bob.x');
    assert.equal(ring.body, 'Incoming video call');
    assert.equal(ring.hints.urgency, 2);
    assert.equal(ring.hints.category, 'call.incoming');
    from = service.events.length;
    await bob.evaluate(() => window.KestroCall.hangup());
    await service.next((e) => e.event === 'close' && e.id === ring.id, { from });
    await waitPhase(phase, 'idle');
    await waitPhase(bobPhase, 'idle');

    from = service.events.length;
    await bob.evaluate((pk) => window.KestroCall.startOutgoing(pk, 'wendy', 'audio'), wendy.pkHex);
    const second = await service.next((e) => e.event === 'notify', { from, timeoutMs: 30000 });
    assert.equal(second.body, 'Incoming call');
    await s.evaluate(`window.KestroCall.minimize()`);
    service.invoke(second.id);
    await s.waitFor(`document.hasFocus() && window.KestroCall.state.minimized === false`, 10000);
    assert.equal(await phase(), 'ringing-in');
    await s.evaluate(`window.KestroCall.decline()`);
    await waitPhase(bobPhase, 'idle');
  });

  test("a peer who chose a name in their profile: the notification's title is that name, as in the list", async () => {
    const s = app.session;
    await focusOther();
    const zed = newKey();
    const chosen = 'Zed Quill';
    const profile = finalizeEvent(
      { kind: 0, created_at: nowS() - 5, tags: [], content: JSON.stringify({ display_name: chosen, name: 'zed' }) },
      zed.sk,
    );
    const writes = (content) => {
      const wrap = handWrap({ authorSk: zed.sk, recipientPk: wendy.pkHex, content });
      return Promise.all(relayUrls.map((url) => publishRaw(url, [wrap])));
    };
    await Promise.all(relayUrls.map((url) => publishRaw(url, [profile])));
    // Accepted ahead: a stranger's message would be told only in the summary of message requests.
    await s.evaluate(`window.ostravelle.invoke('acceptRequest', { peerPkHex: '${zed.pkHex}' })`);

    // A first message from someone new is told at once; their profile, asked for then, names the
    // notification in place.
    let from = service.events.length;
    await writes('hello from zed');
    const named = await service.next((e) => e.event === 'notify' && e.summary === chosen, { from, timeoutMs: 30000 });
    assert.equal(named.body, 'hello from zed');
    const shown = service.of('notify').filter((e) => service.events.indexOf(e) >= from);
    assert.equal(shown[0].replaces_id, 0);
    for (const later of shown.slice(1)) assert.equal(later.replaces_id, shown[0].id, 'one notification, updated in place');
    await s.waitFor(
      `document.querySelector('#contactsList .contact[data-pk="${zed.pkHex}"] .contact-name')?.textContent === ${JSON.stringify(chosen)}`,
      20000,
    );

    // Their name known, the next message's notification carries it from the start.
    from = service.events.length;
    await writes('and again');
    const next = await service.next((e) => e.event === 'notify', { from });
    assert.deepEqual([next.summary, next.body, next.replaces_id], [chosen, 'and again', named.id]);
  });
  test('a notification service that does not read markup is sent the text as it is', async () => {
    // The desktop's service replaced by one without "body-markup": the program asks the new one.
    await service.stop();
    service = await startNotificationService(bus.address, { markup: false });
    await focusOther();
    const from = service.events.length;
    await bobSends('<b>bold</b> & more');
    const n = await service.next((e) => e.event === 'notify', { from });
    assert.equal(n.summary, 'bob.x');
    assert.equal(n.body, '<b>bold</b> & more');
    assert.equal(service.of('capabilities').length, 1, 'asked once');
  });
});
