// The user's Blossom servers: kept per identity on this device, the build-time list until the user
// changes it or takes up the list they published from another client; published as the server
// list other clients read (kind 10063). Uploads try the servers in the list's order.
import { createAddressList } from '../core/address-list.js';
import { ownListPublisher } from '../relays/replaceable.js';
import { isReachableUrl } from '../../shared/public-address.js';

export const KIND_SERVER_LIST = 10063;
export const MAX_SERVERS = 8;

export const serversKey = (pk) => `kestro.${pk}.blossom`;

/** The server's base address as kept: scheme, host and port only, with the trailing slash. */
function base(text, loopbackHttp) {
  let u;
  try {
    u = new URL(String(text ?? '').trim());
  } catch {
    return null;
  }
  if (u.username || u.password) return null;
  const secure = u.protocol === 'https:' && isReachableUrl(u.href, { loopback: loopbackHttp });
  const local = loopbackHttp && u.protocol === 'http:' && u.hostname === '127.0.0.1';
  return secure || local ? `${u.protocol}//${u.host}/` : null;
}

/** Checks an address the user typed; raises with the text the user sees. */
export function checkServerEntry(text, { loopbackHttp = false } = {}) {
  const t = String(text ?? '').trim();
  if (!t) throw new Error('enter a file server address');
  if (/\s/.test(t)) throw new Error('a file server address starts with https://');
  const url = base(t, loopbackHttp);
  if (!url) {
    if (/^https?:\/\/[^/]*@/i.test(t)) throw new Error('a file server address carries no user name or password');
    throw new Error('a file server address starts with https://');
  }
  return url;
}

/** The servers a kind 10063 event names, in its order, under the same rule. */
export function serversOf(event, { loopbackHttp = false } = {}) {
  const list = [];
  for (const t of Array.isArray(event?.tags) ? event.tags : []) {
    if (!Array.isArray(t) || t[0] !== 'server') continue;
    const url = base(t[1], loopbackHttp);
    if (url && !list.includes(url)) list.push(url);
  }
  return list.slice(0, MAX_SERVERS);
}

const sameList = (a, b) => a.length === b.length && a.every((u, i) => u === b[i]);

/**
 * @param {import('../core/storage.js').Storage} storage
 * @param {readonly string[]} defaults
 * @param {{loopbackHttp?: boolean}} rule
 */
export function createServerSettings(storage, defaults, { loopbackHttp = false } = {}) {
  const fallback = defaults.map((u) => base(u, loopbackHttp)).filter(Boolean);

  function stored(pk) {
    const value = storage.getJson(serversKey(pk), null);
    if (!Array.isArray(value)) return null;
    const list = serversOf({ tags: value.map((u) => ['server', u]) }, { loopbackHttp });
    return list.length ? list : null;
  }

  const settings = {
    ...createAddressList({
      stored,
      save: (pk, list) => storage.setJson(serversKey(pk), list),
      fallback,
      check: (text) => checkServerEntry(text, { loopbackHttp }),
      max: MAX_SERVERS,
      texts: {
        duplicate: 'that file server is already in the list',
        absent: 'that file server is not in the list',
        last: 'keep at least one file server',
        full: `at most ${MAX_SERVERS} file servers`,
      },
    }),

    /**
     * Publishes the list in use when the newest one found on the relays differs. A device with no
     * list of its own takes a published one instead (`adopt` true), rather than overwriting it.
     */
    publishOwn(ctx, { adopt = false } = {}) {
      return publishList(ctx, {
        entries: (me) => settings.listFor(me.pkHex),
        adopt: adopt ? takeUp : null,
      });
    },
  };

  const publishList = ownListPublisher({
    kind: KIND_SERVER_LIST,
    tag: 'server',
    prefix: 'bl-',
    entriesOf: (event) => serversOf(event, { loopbackHttp }),
    same: sameList,
  });

  // The published list, kept as this device's own while it has none.
  function takeUp(listed, me) {
    if (settings.isOwn(me.pkHex)) return false;
    if (!sameList(listed, settings.listFor(me.pkHex))) settings.save(me.pkHex, listed);
    return true;
  }

  return settings;
}
