// Which relay addresses from other people (gateway "nr" records, contact records) are dialled.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { isDialable } from '../../../web/bridge/relays/urls.js';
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

describe('"nr" records', () => {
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
