// Assembles the bridge: module state, the command table and the page-facing object.
import { errorText } from '../shared/error-text.js';
import { callCommands } from './commands/calls.js';
import { messageCommands } from './commands/messages.js';
import { phoneCommands } from './commands/phone.js';
import { profileCommands } from './commands/profiles.js';
import { commandTable } from './commands/registry.js';
import { relayCommands } from './commands/relays.js';
import { sessionCommands, statusOf } from './commands/session.js';
import { storeCommands } from './commands/store.js';
import { vaultCommands } from './commands/vault.js';
import { DEFAULT_RELAYS, DEFAULT_STUN, LOOPBACK_LOOKUPS } from './core/config.js';
import { createContext } from './core/context.js';
import { createEmitter } from './core/emitter.js';
import { nowSeconds } from './core/keys.js';
import { libs } from './core/libs.js';
import { createStorage } from './core/storage.js';
import { gatewayGet } from './names/gateway.js';
import { createResolver } from './names/resolve.js';
import { createProfiles } from './profiles/peers.js';
import { createInboxFeed } from './relays/inbox-feed.js';
import { createDmRelays } from './relays/inbox-relays.js';
import { publishTo, queryAll } from './relays/oneshot.js';
import { createRelayPool } from './relays/pool.js';
import { MAX_OWN_RELAYS, createRelaySettings } from './relays/settings.js';
import { createStore } from './store/store.js';
import { createUnwrapper } from './unwrap/client.js';
import { createUnwrapPath } from './unwrap/path.js';
import { allowLoopbackPeerRelays } from './relays/urls.js';

const SHIM_PREFIX = 'kestro.shim.';
// Commands that begin a sign-in.
const SIGN_IN_STEPS = new Set(['init', 'getBackup', 'fetchCloudBackup']);

export function createBridge() {
  const storage = createStorage();
  const emitter = createEmitter();
  const relaySettings = createRelaySettings(storage, DEFAULT_RELAYS);
  const session = { identity: null };
  const store = createStore(storage, { onStorage: (state) => emitter.emit('kestro-storage', state) });

  const unwrapper = createUnwrapper({ loadLibrary: libs.nostr });
  const unwrap = createUnwrapPath({ session, unwrapper, store, emit: emitter.emit, now: nowSeconds });
  const settle = async (pk) => {
    await unwrap.drain();
    return store.settled(pk);
  };
  // The first input in the window (the user heading for a sign-in) starts them too, ahead of it.
  for (const type of ['pointerdown', 'keydown']) {
    globalThis.addEventListener?.(type, () => unwrapper.warm(), { once: true, capture: true, passive: true });
  }
  const feed = createInboxFeed({ session, store, now: nowSeconds, settle, taken: unwrap.holds, untilRoom: unwrap.untilRoom });
  const announce = () => emitter.emit('kestro-status-update', statusOf(session, pool));
  const pool = createRelayPool({ feed, onGiftWrap: (ev) => unwrap.handle(ev), onChange: announce });

  const ctx = createContext({
    storage,
    session,
    libs,
    relays: DEFAULT_RELAYS,
    publish: publishTo,
    query: queryAll,
    resolve: null,
    gatewayGet,
    emit: emitter.emit,
  });
  const resolver = createResolver({ gatewayGet, nip05LoopbackHttp: LOOPBACK_LOOKUPS });
  // A test build's peers keep their relays on this machine; a shipped build's peers cannot.
  allowLoopbackPeerRelays(LOOPBACK_LOOKUPS);

  // The context of work done for one identity: once that one has signed out (or another has
  // signed in), it sees nobody signed in rather than the next one. Its relays are that identity's
  // list as the work starts.
  function contextFor(started) {
    const relays = relaySettings.listFor(started?.pkHex);
    return {
      ...ctx,
      relays,
      resolve: (text) => resolver(text, relays),
      identity: () => (session.identity === started ? started : null),
    };
  }

  const dmRelays = createDmRelays();
  const profiles = createProfiles({ storage, emit: emitter.emit });

  // Publishes the user's inbox-relay list when it differs from the relays in use; a device without
  // a list of its own takes the one the user published from another client.
  function publishInboxRelays(me, { adopt }) {
    const keep = (list) => {
      if (session.identity !== me || relaySettings.isOwn(me.pkHex)) return false;
      relaySettings.save(me.pkHex, list.slice(0, MAX_OWN_RELAYS));
      pool.follow(relaySettings.listFor(me.pkHex));
      return true;
    };
    dmRelays.publishOwn(contextFor(me), { adopt: adopt ? keep : null }).catch(() => {});
  }

  const network = {
    relaysFor: (me) => relaySettings.listFor(me.pkHex),
    signedIn: (me) => publishInboxRelays(me, { adopt: true }),
    signedOut: () => profiles.forget(),
  };

  const commands = commandTable({
    session: sessionCommands({ session, pool, unwrap, store, announce, network }),
    store: storeCommands({ store }),
    messages: messageCommands({ store, dmRelays }),
    calls: callCommands({ store, dmRelays, stun: DEFAULT_STUN }),
    relays: relayCommands({
      relaySettings,
      pool,
      relaysChanged(me) {
        pool.follow(relaySettings.listFor(me.pkHex));
        publishInboxRelays(me, { adopt: false });
      },
    }),
    profiles: profileCommands({ store, profiles }),
    phone: phoneCommands(),
    vault: vaultCommands(),
  });

  async function invoke(name, payload) {
    const command = commands.get(name);
    if (!command) return { ok: false, err: 'unknown invoke: ' + name };
    // The unwrap workers compile their curve library while a sign-in is under way, so the first
    // catch-up does not wait for them (that takes from a hundred milliseconds to a second on a busy
    // machine); a page that nobody signs in to starts none (each holds an engine of its own).
    if (SIGN_IN_STEPS.has(name)) unwrapper.warm();
    const own = contextFor(session.identity);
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
