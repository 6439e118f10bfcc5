// Which texts are NIP-05 identifiers, and where each is looked up: HTTPS always, plain HTTP only to
// a loopback host and only in a build whose gateway is itself on this machine.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { lookupUrl, parseIdentifier } from '../../../web/bridge/names/nip05.js';

async function loopbackLookupsFor(gatewayBase) {
  globalThis.KESTRO_DEFAULT_RELAYS = [];
  globalThis.KESTRO_GATEWAY_BASE = gatewayBase;
  // A fresh copy of the module per build configuration.
  const { LOOPBACK_LOOKUPS } = await import(`../../../web/bridge/core/config.js?gateway=${encodeURIComponent(gatewayBase)}`);
  return LOOPBACK_LOOKUPS;
}

describe('NIP-05 identifiers', () => {
  const identifiers = [
    ['Alice@Example.COM', { id: 'alice@example.com', name: 'alice', domain: 'example.com' }],
    ['  _@sub.example.org ', { id: '_@sub.example.org', name: '_', domain: 'sub.example.org' }],
    ['bob.smith-1@127.0.0.1:8080', { id: 'bob.smith-1@127.0.0.1:8080', name: 'bob.smith-1', domain: '127.0.0.1:8080' }],
    ['alice@localhost', null],
    ['alice@', null],
    ['@example.com', null],
    ['a b@example.com', null],
    ['alice@exa mple.com', null],
    ['alice@example.com/path', null],
    ['alice@@example.com', null],
    ['bob.eth', null],
  ];
  for (const [text, expected] of identifiers) {
    test(`${JSON.stringify(text)} ${expected ? 'is' : 'is not'} an identifier`, () => {
      assert.deepEqual(parseIdentifier(text), expected);
    });
  }

  const builds = [
    ['the shipped build', 'https://names.ostravelle.net', false],
    ['a build whose gateway is a plain HTTP host elsewhere', 'http://names.example', false],
    ['a test build', 'http://127.0.0.1:23710', true],
  ];
  const hosts = [
    ['alice@example.com', 'https://example.com/.well-known/nostr.json?name=alice'],
    ['alice@127.0.0.1:8080', 'http://127.0.0.1:8080/.well-known/nostr.json?name=alice'],
  ];
  for (const [what, gateway, loopback] of builds) {
    test(`${what} ${loopback ? 'asks a loopback host over HTTP' : 'asks every host over HTTPS'}`, async () => {
      const loopbackHttp = await loopbackLookupsFor(gateway);
      assert.equal(loopbackHttp, loopback);
      for (const [typed, testUrl] of hosts) {
        const expected = loopback ? testUrl : testUrl.replace(/^http:/, 'https:');
        assert.equal(lookupUrl(parseIdentifier(typed), { loopbackHttp }), expected);
      }
    });
  }
});
