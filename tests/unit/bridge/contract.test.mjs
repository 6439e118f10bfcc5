// The bridge's contract (web/bridge/commands/registry.js) against its users and its own code: every
// command the panel and the call module call is listed, the bridge starts with a handler for every
// listed command, every channel it fires is listed, and the listed failure texts are the code's.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { repoRoot } from '../../support/config.mjs';
import { COMMANDS, EVENTS, SIGNED_OUT, commandTable, signedOutText } from '../../../web/bridge/commands/registry.js';

const sources = (dir) =>
  readdirSync(join(repoRoot, dir), { recursive: true })
    .filter((f) => f.endsWith('.js'))
    .map((f) => ({ path: relative(repoRoot, join(repoRoot, dir, f)), text: readFileSync(join(repoRoot, dir, f), 'utf8') }));
const found = (files, pattern) => {
  const hits = new Map(); // name -> first file naming it
  for (const { path, text } of files) for (const m of text.matchAll(pattern)) if (!hits.has(m[1])) hits.set(m[1], path);
  return hits;
};

// The host's commands, as their contract names them: "// name   thread; ..." at the head of the
// file. The call module reaches the host and the bridge through the same `invoke`.
const HOST_COMMANDS = new Set(
  [...readFileSync(join(repoRoot, 'src/host/commands.h'), 'utf8').matchAll(/^\/\/ ([a-z_]+) {2,}\S/gm)].map((m) => m[1]),
);
const registered = new Set(COMMANDS.map((c) => c.name));
const channels = new Set(EVENTS.map((e) => e.channel));
const bridgeFiles = sources('web/bridge').filter((f) => f.path !== 'web/bridge/commands/registry.js');

describe('the bridge contract', () => {
  test('lists each command and channel once, with a group and described fields', () => {
    assert.equal(registered.size, COMMANDS.length, 'command names are unique');
    assert.equal(channels.size, EVENTS.length, 'channels are unique');
    for (const c of COMMANDS) {
      assert.match(c.group, /^[a-z]+$/, c.name);
      for (const part of [c.payload, c.answer]) assert.equal(typeof part, 'object', c.name);
      assert.ok(Array.isArray(c.failures), c.name);
    }
  });

  test('the host commands are read from their contract and share no name with the bridge', () => {
    for (const name of ['media_access', 'notify', 'notify_withdraw', 'unread_count', 'app_info']) assert.ok(HOST_COMMANDS.has(name), name);
    assert.deepEqual([...HOST_COMMANDS].filter((n) => registered.has(n)), []);
  });

  test('every command the panel and the call module call is registered', () => {
    const called = new Map([
      ...found(sources('web/panel'), /\bcall\('([^']+)'/g),
      ...[...found(sources('web/call'), /\binvoke\('([^']+)'/g)].filter(([name]) => !HOST_COMMANDS.has(name)),
    ]);
    assert.ok(called.has('send') && called.has('sendCallSignal') && called.has('getTurnConfig'), 'the scan finds the calls');
    assert.deepEqual([...called].filter(([name]) => !registered.has(name)).map(([n, at]) => `${n} (${at})`), []);
  });

  test('every channel the panel and the call module listen on is listed', () => {
    const heard = new Map([
      ...found(sources('web/panel'), /\bonBridgeEvent\('([^']+)'/g),
      // The panel's table of bridge channels and their handlers.
      ...found(sources('web/panel'), /^\s*'(kestro-[a-z-]+)':\s*\[/gm),
      ...found(sources('web/call'), /\bbridge\.on\('([^']+)'/g),
    ]);
    assert.ok(heard.has('kestro-message') && heard.has('kestro-call-signal'), 'the scan finds the subscriptions');
    assert.deepEqual([...heard].filter(([ch]) => !channels.has(ch)).map(([c, at]) => `${c} (${at})`), []);
  });

  test('the bridge fires exactly the listed channels', () => {
    const fired = found(bridgeFiles, /\bemit\('([^']+)'/g);
    assert.deepEqual([...fired.keys()].filter((ch) => !channels.has(ch)), [], 'fired but not listed');
    assert.deepEqual([...channels].filter((ch) => !fired.has(ch)), [], 'listed but never fired');
  });

  test('each listed failure text is a text of the bridge code', () => {
    const code = bridgeFiles.map((f) => f.text).join('\n');
    const missing = [];
    for (const c of COMMANDS) {
      for (const text of c.failures) {
        // The signed-out failure is the command table's own (checked below).
        if (text === SIGNED_OUT || (c.signedIn && text === signedOutText(c))) continue;
        if (!code.includes(`'${text}'`) && !code.includes(`"${text}"`)) missing.push(`${c.name}: ${text}`);
      }
    }
    assert.deepEqual(missing, []);
  });

  // Every command that works for the signed-in identity says so in its entry: signed out, it fails
  // with the one text before doing anything, and a command not marked never answers that text.
  test('signed out, the commands marked signedIn fail with the signed-out text and no others do', async () => {
    globalThis.KESTRO_DEFAULT_RELAYS = [];
    globalThis.KESTRO_GATEWAY_BASE = '';
    const { createBridge } = await import('../../../web/bridge/bridge.js');
    const bridge = createBridge();
    const wrong = [];
    for (const c of COMMANDS) {
      const expected = c.signedIn ? { ok: false, err: signedOutText(c) } : null;
      const answer = await bridge.invoke(c.name, {});
      if (expected ? JSON.stringify(answer) !== JSON.stringify(expected) : answer?.err === signedOutText(c)) {
        wrong.push(`${c.name}${c.signedIn ? '' : ' (not marked)'}: ${JSON.stringify(answer)}`);
      }
      if (c.signedIn && c.failures[0] !== signedOutText(c)) wrong.push(`${c.name}: the failures lack the signed-out text`);
    }
    assert.deepEqual(wrong, []);
    assert.ok(COMMANDS.filter((c) => c.signedIn).length > 25, 'the marked commands are found');
  });

  test('the bridge starts with a handler for every listed command', async () => {
    globalThis.KESTRO_DEFAULT_RELAYS = [];
    globalThis.KESTRO_GATEWAY_BASE = '';
    const { createBridge } = await import('../../../web/bridge/bridge.js');
    const bridge = createBridge();
    assert.deepEqual(await bridge.invoke('no such command'), { ok: false, err: 'unknown invoke: no such command' });
    assert.equal((await bridge.invoke('status')).ok, true);
  });

  test('the command table refuses a missing, an extra and a misplaced handler', () => {
    const complete = {};
    for (const c of COMMANDS) (complete[c.group] ??= {})[c.name] = async () => ({ ok: true });
    assert.equal(commandTable(complete).size, COMMANDS.length);
    const without = structuredCloneGroups(complete);
    delete without.phone.setPhoneDiscoverable;
    const extra = structuredCloneGroups(complete);
    extra.phone.verifyStart = async () => ({ ok: true });
    const misplaced = structuredCloneGroups(complete);
    misplaced.store.send = misplaced.messages.send;
    delete misplaced.messages.send;
    const cases = [
      [without, /setPhoneDiscoverable: an entry without a handler/],
      [extra, /verifyStart: a handler without an entry/],
      [misplaced, /send: handled in store, listed in messages/],
    ];
    for (const [groups, message] of cases) assert.throws(() => commandTable(groups), message);
  });
});

const structuredCloneGroups = (groups) => Object.fromEntries(Object.entries(groups).map(([g, h]) => [g, { ...h }]));
