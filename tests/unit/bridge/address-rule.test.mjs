// The one address rule for hosts named by other people, as each use applies it: relays from peers'
// records, the information documents of relays outside the user's list, NIP-05 domains, file
// addresses in messages and file-server lists. Shipped builds reach public hosts only; test builds
// add loopback and nothing else.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { isPublicHost } from '../../../web/shared/public-address.js';
import { fetchableUrl } from '../../../web/shared/file-message.js';
import { allowLoopbackPeerRelays, dialableRelays } from '../../../web/bridge/relays/urls.js';
import { createRelayPool } from '../../../web/bridge/relays/pool.js';
import { createNip05Lookup } from '../../../web/bridge/names/nip05.js';
import { checkServerEntry, serversOf } from '../../../web/bridge/files/servers.js';

// The pool asks for a document in a task after the socket's: a timer keeps Node's loop alive
// until the page's task channel has delivered it.
const laterTasks = () => new Promise((resolve) => setTimeout(resolve, 10));

// [host as written in an address, public (shipped builds reach it), loopback (test builds reach it)]
const HOSTS = [
  ['relay.example.org', true, false],
  ['Relay.Example.ORG.', true, false],
  ['8.8.8.8', true, false],
  ['172.32.0.1', true, false],
  ['100.128.0.1', true, false],
  ['[2606:4700::1111]', true, false],
  ['[::ffff:8.8.8.8]', true, false],
  ['[64:ff9b::808:808]', true, false],
  ['xn--bcher-kva.example', true, false],
  // loopback
  ['127.0.0.1', false, true],
  ['127.1.2.3', false, true],
  ['localhost', false, true],
  ['[::1]', false, true],
  ['0x7f.1', false, true], // 127.0.0.1 written another way
  ['2130706433', false, true], // the same as one number
  // single-label and special-use names
  ['nas', false, false],
  ['printer', false, false],
  ['router.local', false, false],
  ['box.home', false, false],
  ['nas.lan', false, false],
  ['mail.corp', false, false],
  ['db.internal', false, false],
  ['wiki.intranet', false, false],
  ['a.localhost', false, false],
  ['gw.home.arpa', false, false],
  ['x.invalid', false, false],
  // private and other non-public address forms
  ['10.1.2.3', false, false],
  ['172.16.0.1', false, false],
  ['192.168.1.1', false, false],
  ['169.254.169.254', false, false],
  ['100.64.0.1', false, false],
  ['100.127.255.255', false, false],
  ['198.18.0.1', false, false],
  ['198.19.255.255', false, false],
  ['192.0.0.8', false, false],
  ['0.0.0.0', false, false],
  ['224.0.0.1', false, false],
  ['255.255.255.255', false, false],
  ['0xc0.0xa8.1.1', false, false], // 192.168.1.1 in hex
  ['3232235777', false, false], // 192.168.1.1 as one number
  ['[::]', false, false],
  ['[fd12:3456::1]', false, false],
  ['[fc00::1]', false, false],
  ['[fe80::1]', false, false],
  ['[fec0::1]', false, false],
  ['[ff02::1]', false, false],
  ['[::ffff:192.168.1.1]', false, false],
  ['[::ffff:127.0.0.1]', false, false],
  ['[::ffff:c0a8:101]', false, false],
  ['[::10.0.0.1]', false, false], // IPv4-compatible, deprecated
  ['[64:ff9b::c0a8:101]', false, false], // NAT64 of 192.168.1.1
  ['[64:ff9b::10.0.0.1]', false, false],
  ['[64:ff9b:1::808:808]', false, false], // local-use NAT64
  ['[2002:c0a8:101::1]', false, false], // 6to4 of 192.168.1.1
];

// Each build's rule, set for the relay addresses as the bridge sets it at start.
const BUILDS = [
  ['shipped', false],
  ['test build', true],
];

async function withBuild(loopback, fn) {
  allowLoopbackPeerRelays(loopback);
  try {
    return await fn();
  } finally {
    allowLoopbackPeerRelays(true);
  }
}

// Whether the information document of a relay outside the user's list is asked for: the pool is
// asked a question for that relay, and its document fetch recorded (no socket can open in Node).
async function infoAsked(url) {
  const asked = [];
  const pool = createRelayPool({
    feed: { opened() {}, frame() {}, closed() {} },
    onGiftWrap() {},
    onChange() {},
    events: null,
    relayLimits: async (u) => {
      asked.push(u);
      return null;
    },
  });
  // A public relay asked after it: once its document is asked for, the one before had its turn.
  const control = 'wss://control.example.org/';
  pool.query(url, { kinds: [10050] }, { prefix: 'q-', onEvent() {}, timeoutMs: 50 });
  pool.query(control, { kinds: [10050] }, { prefix: 'q-', onEvent() {}, timeoutMs: 50 });
  for (let i = 0; i < 500 && !asked.includes(control); i++) await laterTasks();
  pool.close();
  return asked.includes(url);
}

// Whether a NIP-05 identifier at this host is looked up at all.
async function nip05Asked(host, loopback) {
  const asked = [];
  const lookUp = createNip05Lookup({
    loopbackHttp: loopback,
    get: async (url) => {
      asked.push(url);
      throw new Error('stopped here');
    },
  });
  await lookUp({ id: `alice@${host}`, name: 'alice', domain: host }, []).catch(() => {});
  return asked.length === 1;
}

describe('the address rule', () => {
  for (const [host, isPublic, isLoopback] of HOSTS) {
    test(`${host}: ${isPublic ? 'public' : isLoopback ? 'loopback' : 'refused'}`, async () => {
      const parsedHost = new URL(`https://${host}/`).hostname;
      assert.equal(isPublicHost(parsedHost), isPublic, 'the rule');
      for (const [build, loopback] of BUILDS) {
        const reached = isPublic || (loopback && isLoopback);
        await withBuild(loopback, async () => {
          const relay = `wss://${host}/`;
          assert.deepEqual(dialableRelays([relay]), reached ? [relay] : [], `${build}: relay`);
          assert.equal(await infoAsked(relay), reached, `${build}: relay information document`);
          const file = `https://${host}/${'ab'.repeat(32)}`;
          assert.equal(fetchableUrl(file, { loopbackHttp: loopback }), reached, `${build}: file address`);
          assert.equal(serversOf({ tags: [['server', `https://${host}`]] }, { loopbackHttp: loopback }).length, reached ? 1 : 0, `${build}: server list`);
          assert.equal(
            (() => {
              try {
                checkServerEntry(`https://${host}`, { loopbackHttp: loopback });
                return true;
              } catch {
                return false;
              }
            })(),
            reached,
            `${build}: server typed`,
          );
        });
        // NIP-05 domains are names with a dot (or loopback addresses with a port in test builds).
        if (!host.startsWith('[') && host.includes('.') && !/^0x/.test(host)) {
          assert.equal(await nip05Asked(host.replace(/\.$/, '').toLowerCase(), loopback), reached && host !== 'localhost', `${build}: NIP-05`);
        }
      }
    });
  }

  test('a relay the user listed has its document fetched wherever it is', async () => {
    const asked = [];
    const pool = createRelayPool({
      feed: { opened() {}, frame() {}, closed() {} },
      onGiftWrap() {},
      onChange() {},
      events: null,
      relayLimits: async (u) => {
        asked.push(u);
        return null;
      },
    });
    await withBuild(false, async () => {
      pool.open(['wss://relay.home.lan/']);
      for (let i = 0; i < 500 && !asked.length; i++) await laterTasks();
      pool.close();
    });
    assert.deepEqual(asked, ['wss://relay.home.lan/']);
  });
});
