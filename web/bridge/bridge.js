// Assembles the bridge: module state, the command table and the page-facing object.
import { errorText } from '../shared/error-text.js';
import { DEFAULT_RELAYS, LOOPBACK_LOOKUPS } from './config.js';
import { createContext } from './context.js';
import { createEmitter } from './emitter.js';
import { gatewayGet } from './gateway.js';
import { createInboxFeed } from './inbox-feed.js';
import { nowSeconds } from './keys.js';
import { libs } from './libs.js';
import { createUnwrapPath, messagingCommands } from './messaging.js';
import { publishTo, queryAll } from './oneshot.js';
import { phoneCommands } from './phone/commands.js';
import { createRelayPool } from './relay-pool.js';
import { createResolver } from './resolve.js';
import { sessionCommands } from './session-commands.js';
import { statusOf } from './status.js';
import { createStorage } from './storage.js';
import { storeCommands } from './store-commands.js';
import { createStore } from './store.js';
import { createUnwrapper } from './unwrap/client.js';
import { vaultCommands } from './vault/commands.js';

const SHIM_PREFIX = 'kestro.shim.';

export function createBridge() {
  const storage = createStorage();
  const emitter = createEmitter();
  const relays = [...DEFAULT_RELAYS];
  const session = { identity: null };
  const store = createStore(storage, { onStorage: (state) => emitter.emit('kestro-storage', state) });

  const unwrapper = createUnwrapper({ loadLibrary: libs.nostr });
  const unwrap = createUnwrapPath({ session, unwrapper, store, emit: emitter.emit, now: nowSeconds });
  const settle = async (pk) => {
    await unwrap.drain();
    return store.settled(pk);
  };
  // The unwrap workers compile their curve library while the user signs in, so the first catch-up
  // does not wait for them (that takes from a hundred milliseconds to a second on a busy machine).
  unwrapper.warm();
  const feed = createInboxFeed({ session, store, now: nowSeconds, settle });
  const announce = () => emitter.emit('kestro-status-update', statusOf(session, pool));
  const pool = createRelayPool({ feed, onGiftWrap: (ev) => unwrap.handle(ev), onChange: announce });

  const ctx = createContext({
    storage,
    session,
    libs,
    relays,
    publish: publishTo,
    query: queryAll,
    resolve: createResolver({ relays, gatewayGet, nip05LoopbackHttp: LOOPBACK_LOOKUPS }),
    gatewayGet,
    emit: emitter.emit,
  });

  const commands = {
    ...vaultCommands,
    ...phoneCommands,
    ...storeCommands(store),
    ...messagingCommands(store),
    ...sessionCommands({ session, pool, unwrap, store, announce }),
    status: async () => statusOf(session, pool),
    getProfile: async () => ({ ok: true, profile: null }),
    updateProfile: async () => {
      throw new Error('profile editing is only in the Tamblor desktop messenger');
    },
    'open-messages': async () => ({ ok: true }),
  };

  async function invoke(name, payload) {
    const command = Object.hasOwn(commands, name) ? commands[name] : null;
    if (!command) return { ok: false, err: 'unknown invoke: ' + name };
    // Each command works for the identity signed in when it started: once that one has signed
    // out (or another has signed in), the command sees nobody signed in rather than the next one.
    const started = session.identity;
    const own = { ...ctx, identity: () => (session.identity === started ? started : null) };
    try {
      return await command(payload && typeof payload === 'object' ? payload : {}, own);
    } catch (e) {
      return { ok: false, err: errorText(e) || String(e) };
    }
  }

  return {
    invoke,
    on: emitter.on,
    off: emitter.off,
    storage: {
      async get(key) {
        return storage.getJson(SHIM_PREFIX + key, null);
      },
      async set(key, value) {
        try {
          storage.setJson(SHIM_PREFIX + key, value);
        } catch {
          // ignored
        }
      },
    },
    sidebar: null,
  };
}
