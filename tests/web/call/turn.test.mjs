// A call through a relay (TURN) server: Debian's coturn on loopback, its short-lived credentials
// handed out by the gateway stand-in's "/api/turn" as the real gateway does, and both pages
// allowed relayed paths only; and the user's own setting that sends every call through it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { portBase } from '../../support/config.mjs';
import { startProcess } from '../../support/processes.mjs';
import { startStack } from '../../support/services.mjs';
import { assertMediaFlows, assertNothingLeft, callPage, inboundCounters, launchCallBrowser, newKey } from './support.mjs';

const TURN_PORT = portBase + 34;
const RELAY_PORTS = [portBase + 35, portBase + 39];
const SECRET = 'loopback-test-secret';
const A = newKey();
const B = newKey();

function startTurn(dir) {
  return startProcess(
    'turnserver',
    [
      '-n',
      '--listening-ip=127.0.0.1',
      '--relay-ip=127.0.0.1',
      `--listening-port=${TURN_PORT}`,
      `--min-port=${RELAY_PORTS[0]}`,
      `--max-port=${RELAY_PORTS[1]}`,
      '--use-auth-secret',
      `--static-auth-secret=${SECRET}`,
      '--realm=kestro.test',
      // Both ends of the test live on loopback, which a production relay refuses to reach.
      '--allow-loopback-peers',
      '--no-cli',
      '--no-tls',
      '--no-dtls',
      '--fingerprint',
      '--log-file=stdout',
      '--simple-log',
      `--pidfile=${join(dir, 'turn.pid')}`,
      `--userdb=${join(dir, 'turndb')}`,
    ],
    { ready: /SQLite DB connection success/, name: 'coturn' },
  );
}

// Time-limited credentials in the form the relay's shared-secret scheme checks.
function turnCredentials() {
  const username = `${Math.floor(Date.now() / 1000) + 600}:kestro`;
  const credential = createHmac('sha1', SECRET).update(username).digest('base64');
  return { urls: [`turn:127.0.0.1:${TURN_PORT}?transport=udp`], username, credential };
}

describe('calls through a relay server', () => {
  let dir;
  let stack;
  let turn;
  let browser;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'kestro-turn-'));
    stack = await startStack({ routes: { '/api/turn': { status: 200, body: { iceServers: [turnCredentials()] } } } });
    turn = await startTurn(dir);
    browser = await launchCallBrowser();
  });
  after(async () => {
    await browser?.close();
    await turn?.stop();
    await stack?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('with direct paths ruled out, a video call connects through the relay and media flows', async () => {
    const [alice, bob] = await Promise.all([
      callPage(browser, A, { relayOnly: true, knows: [B.pkHex] }),
      callPage(browser, B, { relayOnly: true, knows: [A.pkHex] }),
    ]);
    const turnConfig = await alice.evaluate(() => ostravelle.invoke('getTurnConfig'));
    assert.equal(turnConfig.turn, true);
    await alice.evaluate((k) => KestroCall.startOutgoing(k, 'Bob', 'video'), B.pkHex);
    await bob.waitPhase('ringing-in');
    await bob.control('Accept');
    await Promise.all([alice.waitPhase('active'), bob.waitPhase('active')]);
    for (const page of [alice, bob]) {
      await assertMediaFlows(assert, page, { video: true });
      assert.equal((await inboundCounters(page)).relayed, true, 'the chosen path is relayed');
    }
    await bob.control('End');
    await Promise.all([alice.waitPhase('idle'), bob.waitPhase('idle')]);
    for (const page of [alice, bob]) {
      await assertNothingLeft(assert, page);
      assert.deepEqual(page.errors.map(String), []);
    }
    assert.ok((await stack.gateway.requests()).includes('/api/turn'));
  });

  test('"Relay calls through the server" alone keeps the call on the relay, though a direct path is open', async () => {
    const [C, D] = [newKey(), newKey()];
    const [carol, dan] = await Promise.all([
      callPage(browser, C, { knows: [D.pkHex] }),
      callPage(browser, D, { knows: [C.pkHex] }),
    ]);
    assert.deepEqual(await carol.evaluate(() => ostravelle.invoke('callSettings')), { ok: true, relayOnly: false }, 'off by default');
    assert.deepEqual(await carol.evaluate(() => ostravelle.invoke('setCallSettings', { relayOnly: true })), { ok: true, relayOnly: true });
    await carol.evaluate((k) => KestroCall.startOutgoing(k, 'Dan', 'audio'), D.pkHex);
    await dan.waitPhase('ringing-in');
    await dan.control('Accept');
    await Promise.all([carol.waitPhase('active'), dan.waitPhase('active')]);
    for (const page of [carol, dan]) await assertMediaFlows(assert, page);
    assert.equal((await inboundCounters(carol)).relayed, true, "Carol's path is relayed");
    // Carol offered no address of her machine: Dan saw only the relay's.
    const danSaw = await remoteCandidateTypes(dan);
    assert.ok(danSaw.length > 0 && danSaw.every((t) => t === 'relay'), `Dan's remote candidates: ${danSaw}`);
    await dan.control('End');
    await Promise.all([carol.waitPhase('idle'), dan.waitPhase('idle')]);
    // Kept per account: another account on the same device is not changed.
    await carol.evaluate((sk) => ostravelle.invoke('init', { mnemonic: sk }), newKey().skHex);
    assert.deepEqual(await carol.evaluate(() => ostravelle.invoke('callSettings')), { ok: true, relayOnly: false });
    for (const page of [carol, dan]) await page.context().close();
  });

  test('a relay-only setting that cannot be read keeps the call on the relay', async () => {
    const [C, D] = [newKey(), newKey()];
    const [carol, dan] = await Promise.all([
      callPage(browser, C, { knows: [D.pkHex] }),
      callPage(browser, D, { knows: [C.pkHex] }),
    ]);
    await carol.evaluate(() => ostravelle.invoke('setCallSettings', { relayOnly: true }));
    // Carol's stored choice cannot be read now (storage gone).
    await carol.evaluate(() => {
      const invoke = ostravelle.invoke;
      ostravelle.invoke = (name, payload) => (name === 'callSettings' ? Promise.resolve({ ok: false, err: 'storage unavailable' }) : invoke(name, payload));
    });
    await carol.evaluate((k) => KestroCall.startOutgoing(k, 'Dan', 'audio'), D.pkHex);
    await dan.waitPhase('ringing-in');
    await dan.control('Accept');
    await Promise.all([carol.waitPhase('active'), dan.waitPhase('active')]);
    const danSaw = await remoteCandidateTypes(dan);
    assert.ok(danSaw.length > 0 && danSaw.every((t) => t === 'relay'), `Dan's remote candidates: ${danSaw}`);
    await dan.control('End');
    await Promise.all([carol.waitPhase('idle'), dan.waitPhase('idle')]);
    for (const page of [carol, dan]) await page.context().close();
  });
});

// The candidate types the page's open connection heard from its peer.
function remoteCandidateTypes(page) {
  return page.evaluate(async () => {
    const pc = window.__pcs.filter((p) => p.connectionState !== 'closed').at(-1);
    const types = [];
    (await pc.getStats()).forEach((s) => s.type === 'remote-candidate' && types.push(s.candidateType));
    return types;
  });
}
