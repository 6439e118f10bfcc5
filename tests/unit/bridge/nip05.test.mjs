// Which texts are NIP-05 identifiers, and where each is looked up: HTTPS always, plain HTTP only to
// a loopback host and only in a build whose gateway is itself on this machine. How much of a host's
// answer is read: a bounded part, from a host on loopback.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { NIP05_MAX_BYTES, createNip05Lookup, lookupUrl, parseIdentifier } from '../../../web/bridge/names/nip05.js';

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

describe('NIP-05 answers: at most a bounded part is read', () => {
  const KEY = 'ab'.repeat(32);
  // A nostr.json naming KEY as `name`, padded with a field to exactly `size` bytes.
  const padded = (name, size) => {
    const bare = JSON.stringify({ names: { [name]: KEY }, pad: '' });
    return JSON.stringify({ names: { [name]: KEY }, pad: 'x'.repeat(size - bare.length) });
  };
  let server;
  let base;
  const closed = []; // names whose connection the reader cut before the host was done
  const answers = {
    small: (res, name) => res.end(JSON.stringify({ names: { [name]: KEY } })),
    atbound: (res, name) => res.end(padded(name, NIP05_MAX_BYTES)),
    announced: (res, name) => res.writeHead(200, { 'Content-Length': NIP05_MAX_BYTES + 1 }).end(padded(name, NIP05_MAX_BYTES + 1)),
    // No length given, and no end: chunks as fast as the reader takes them.
    endless: (res, name) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write(`{"names":{"${name}":"${KEY}"},"pad":"`);
      const chunk = 'y'.repeat(16 * 1024);
      const more = () => {
        while (!res.destroyed && res.write(chunk));
      };
      res.on('drain', more);
      res.on('close', () => closed.push(name));
      more();
    },
  };
  before(async () => {
    server = createServer((req, res) => {
      const name = new URL(req.url, 'http://x').searchParams.get('name');
      answers[name](res, name);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `127.0.0.1:${server.address().port}`;
  });
  after(async () => {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  });

  // Each name gets its own kind of answer.
  const lookUp = (kind) => {
    const ident = { id: `${kind}@${base}`, name: kind, domain: base };
    return createNip05Lookup({ loopbackHttp: true })(ident, []);
  };
  const cases = [
    ['a short answer is read', 'small', KEY],
    ['an answer of exactly the bound is read', 'atbound', KEY],
    ['an answer announced longer than the bound is refused unread', 'announced', null],
    ['an answer without a length that never ends is refused once past the bound', 'endless', null],
  ];
  for (const [what, kind, want] of cases) {
    test(what, async () => {
      if (want) {
        assert.equal((await lookUp(kind)).pkHex, want);
        return;
      }
      await assert.rejects(lookUp(kind), { message: `${kind}@${base}: ${base} gave a bad answer` });
    });
  }
  test('the endless answer is not read on: its connection is cut', async () => {
    for (let i = 0; i < 100 && !closed.includes('endless'); i++) await new Promise((r) => setTimeout(r, 20));
    assert.deepEqual(closed, ['endless']);
  });
});
