// Which relay addresses from other people (gateway "nr" records, contact records) are dialled.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { allowLoopbackPeerRelays, dialableRelays, isDialable } from '../../../web/bridge/relays/urls.js';
import { parseNr } from '../../../web/bridge/names/resolve.js';

const own = ['wss://own.example/'];

describe('relay addresses', () => {
  const cases = [
    ['wss://relay.example', true],
    ['WSS://Relay.Example/path', true],
    ['ws://127.0.0.1:7777', true],
    ['ws://127.9.9.9', true],
    ['ws://localhost:7777/x', true],
    ['ws://[::1]:7777', true],
    ['ws://relay.example', false],
    ['ws://10.0.0.1', false],
    ['ws://192.168.1.20:7777', false],
    ['ws://172.16.0.1', false],
    ['ws://127.0.0.1.example.net', false],
    ['ws://localhost.example.net', false],
    ['https://relay.example', false],
    ['wss://', false],
    ['not a url', false],
  ];
  for (const [url, dialable] of cases) {
    test(`${url} ${dialable ? 'is' : 'is not'} dialled`, () => assert.equal(isDialable(url), dialable));
  }
});

// Addresses a peer's record may name (their inbox relays, NIP-05, nprofile, an "nr" record): none
// on this machine or the user's network; a test build lets loopback through, a shipped one not.
describe("relays named by peers", () => {
  const cases = [
    ['wss://relay.example', true, true],
    ['wss://8.8.8.8', true, true],
    ['wss://[2001:db8::1]', true, true],
    ['ws://127.0.0.1:7777', false, true],
    ['wss://127.0.0.1', false, true],
    ['wss://localhost', false, true],
    ['wss://[::1]:7000', false, true],
    ['wss://10.1.2.3', false, false],
    ['wss://192.168.1.20:7777', false, false],
    ['wss://172.16.0.1', false, false],
    ['wss://172.31.255.255', false, false],
    ['wss://172.32.0.1', true, true],
    ['wss://169.254.169.254', false, false],
    ['wss://100.64.0.1', false, false],
    ['wss://0.0.0.0', false, false],
    ['wss://[fd12:3456::1]', false, false],
    ['wss://[fe80::1]', false, false],
    ['wss://[::ffff:192.168.1.1]', false, false],
    ['wss://printer.local', false, false],
    ['wss://nas.lan', false, false],
    ['wss://router.home.arpa', false, false],
    ['wss://local.example', true, true],
  ];
  for (const [url, shipped, testBuild] of cases) {
    test(`${url}: ${shipped ? 'dialled' : 'refused'} when shipped, ${testBuild ? 'dialled' : 'refused'} in a test build`, () => {
      try {
        allowLoopbackPeerRelays(false);
        assert.deepEqual(dialableRelays([url]), shipped ? [url] : [], 'shipped');
        allowLoopbackPeerRelays(true);
        assert.deepEqual(dialableRelays([url]), testBuild ? [url] : [], 'test build');
      } finally {
        allowLoopbackPeerRelays(true);
      }
    });
  }
});

describe('"nr" records', () => {
  allowLoopbackPeerRelays(true); // as a test build
  const many = Array.from({ length: 12 }, (_, i) => `wss://r${i}.example`);
  const cases = [
    ['private plain addresses are dropped', 'ws://10.0.0.1 wss://a.example, ws://192.168.0.2', ['wss://a.example']],
    ['only private addresses: the own list', 'ws://10.0.0.1,ws://relay.example', own],
    ['at most eight, in order of first appearance', many.join(' '), many.slice(0, 8)],
    ['duplicates count once toward the eight', [many[0], many[0], ...many.slice(1)].join(','), many.slice(0, 8)],
    ['loopback plain addresses stay', 'ws://127.0.0.1:7777 wss://a.example', ['ws://127.0.0.1:7777', 'wss://a.example']],
  ];
  for (const [what, record, relays] of cases) {
    test(what, () => assert.deepEqual(parseNr(record, own), relays));
  }
});
