// Assembles the bridge: module state, the command table and the page-facing object.
import { errorText } from '../shared/error-text.js';
import { callCommands } from './commands/calls.js';
import { fileCommands } from './commands/files.js';
import { peerCommands } from './commands/peers.js';
import { createRumorSender, messageCommands } from './commands/messages.js';
import { phoneCommands } from './commands/phone.js';
import { profileCommands } from './commands/profiles.js';
import { commandTable } from './commands/registry.js';
import { relayCommands } from './commands/relays.js';
import { sessionCommands, statusOf } from './commands/session.js';
import { storeCommands } from './commands/store.js';
import { searchCommands } from './commands/search.js';
import { vaultCommands } from './commands/vault.js';
import { DEFAULT_BLOSSOM, DEFAULT_RELAYS, DEFAULT_STUN, LOOPBACK_LOOKUPS } from './core/config.js';
import { createContext } from './core/context.js';
import { createEmitter } from './core/emitter.js';
import { nowSeconds } from './core/keys.js';
import { libs } from './core/libs.js';
import { nextTask } from './core/next-task.js';
import { createStorage } from './core/storage.js';
import { gatewayGet } from './names/gateway.js';
import { createResolver } from './names/resolve.js';
import { createProfiles } from './profiles/peers.js';
import { createServerSettings } from './files/servers.js';
import { createInboxFeed } from './relays/inbox-feed.js';
import { createDmRelays } from './relays/inbox-relays.js';
import { authAnswer } from './relays/auth-event.js';
import { createOneshot } from './relays/oneshot.js';
import { createRelayPool } from './relays/pool.js';
import { MAX_OWN_RELAYS, createRelaySettings } from './relays/settings.js';
import { createKnownPeers, tagEvent } from './store/known-peers.js';
import { createStore } from './store/store.js';
import { createExpirySweep } from './store/expiry-sweep.js';
import { createSearchBuild } from './store/search-build.js';
import { createRooms } from './store/groups.js';
import { createUnwrapper } from './unwrap/client.js';
import { createUnwrapPath } from './unwrap/path.js';
import { WARM_KEY } from './unwrap/warm-wrap.js';
import { allowLoopbackPeerRelays } from './relays/urls.js';

const SHIM_PREFIX = 'kestro.shim.';
// Commands that begin a sign-in.
const SIGN_IN_STEPS = new Set(['init', 'getBackup', 'fetchCloudBackup']);

export function createBridge() {
  const storage = createStorage();
  const emitter = createEmitter();
  const relaySettings = createRelaySettings(storage, DEFAULT_RELAYS);
  const session = { identity: null };
  const knownPeers = createKnownPeers({ storage, emit: emitter.emit });
  const store = createStore(storage, {
    onStorage: (state) => emitter.emit('kestro-storage', state),
    // Nothing from a blocked key is stored; a record the user wrote makes its peer known.
    refuses: (pk, peer, record) => knownPeers.isBlocked(pk, peer) || knownPeers.isBlocked(pk, record?.senderPkHex),
    onRecorded: (pk, record, peer) => {
      knownPeers.recorded(pk, record, peer);
      expirySweep.noted(pk, record);
    },
    onContacts: (pk, list) => knownPeers.contactsChanged(pk, list),
  });

  // Expired messages leave the store, and the panel is told which.
  const expirySweep = createExpirySweep({
    store,
    now: nowSeconds,
    onExpired: (_pk, gone) => emitter.emit('kestro-expired', gone),
  });

  // Messages stored before words were kept are given theirs in the background.
  const searchBuild = createSearchBuild({ store, onProgress: (_pk, progress) => emitter.emit('kestro-search-index', progress) });

  const unwrapper = createUnwrapper({ loadLibrary: libs.nostr });
  const rooms = createRooms(storage);
  // What the unwrap path announces says whether its sender is known; a blocked key's calls are
  // not announced at all.
  const unwrapEmit = (channel, payload) => {
    const tagged = tagEvent(knownPeers, session.identity?.pkHex, channel, payload);
    if (tagged) emitter.emit(channel, tagged);
  };
  const unwrap = createUnwrapPath({ session, unwrapper, store, rooms, emit: unwrapEmit, now: nowSeconds });
  const settle = async (pk) => {
    await unwrap.drain();
    return store.settled(pk);
  };
  // The first input in the window (the user heading for a sign-in) starts them too, ahead of it.
  // It also loads the page's Nostr library, which builds its table of base-point multiples as it
  // loads, and then signs a throwaway event with the warm-up key in a task of its own: the engine
  // compiles the signing path then, while the user is still typing, and the sign-in's first own
  // event (its relay lists) runs compiled code rather than first-call code beside a flood of wraps.
  const warmCurve = () =>
    libs
      .nostr()
      .then(async (nostr) => {
        await nextTask();
        nostr.finalizeEvent({ kind: 1, created_at: 0, tags: [], content: '' }, WARM_KEY);
      })
      .catch(() => {});
  for (const type of ['pointerdown', 'keydown']) {
    globalThis.addEventListener?.(
      type,
      () => {
        unwrapper.warm();
        warmCurve();
      },
      { once: true, capture: true, passive: true },
    );
  }
  // The feed reports each completed catch-up; the store keeps the times, per identity and relay.
  const feed = createInboxFeed({
    session,
    now: nowSeconds,
    lastCatchUp: (pk, url) => store.caughtUp(pk)[url],
    onCaughtUp: (pk, url, at) => store.setCaughtUp(pk, url, at),
    settle,
    taken: unwrap.holds,
    untilRoom: unwrap.untilRoom,
  });
  const announce = () => emitter.emit('kestro-status-update', statusOf(session, pool));
  // Only relays in the signed-in user's own list learn who is asking.
  const signAuth = (url, challenge) => authAnswer({ session, libs, relaySettings, url, challenge, now: nowSeconds });
  const pool = createRelayPool({ feed, onGiftWrap: (ev) => unwrap.handle(ev), onChange: announce, signAuth });
  const { publishTo, queryAll } = createOneshot(pool);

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

  // The user's Blossom servers; a device without a list of its own takes the published one.
  const fileServers = createServerSettings(storage, DEFAULT_BLOSSOM, { loopbackHttp: LOOPBACK_LOOKUPS });

  // Before the relays open: what expired while the program was closed leaves the store (the first
  // sweep, which also times the next), then who is known is settled from what is left, before the
  // first wrap of a sign-in is opened. Both are done before the panel's first read of the list,
  // which then reads alone and never shows an expired message.
  async function prepareSignIn(me) {
    await expirySweep.start(me.pkHex);
    if (session.identity !== me) return;
    let summaries = [];
    try {
      summaries = await store.conversations(me.pkHex);
    } catch {
      // storage unreadable: contacts and accepted requests only
    }
    if (session.identity === me) knownPeers.load(me.pkHex, { contacts: store.contacts(me.pkHex), summaries });
  }

  const network = {
    relaysFor: (me) => relaySettings.listFor(me.pkHex),
    prepare: prepareSignIn,
    signedIn: (me) => {
      searchBuild.start(me.pkHex);
      publishInboxRelays(me, { adopt: true });
      fileServers.publishOwn(contextFor(me), { adopt: true }).catch(() => {});
    },
    signedOut: () => {
      expirySweep.stop();
      searchBuild.stop();
      profiles.forget();
      knownPeers.forget();
    },
  };

  // One sender of rumors to conversations, for messages, reactions and files alike.
  const sendRumor = createRumorSender({ store, dmRelays, rooms });

  const commands = commandTable({
    session: sessionCommands({ session, pool, unwrap, store, announce, network }),
    store: storeCommands({ store, knownPeers }),
    search: searchCommands({ store, searchBuild }),
    messages: messageCommands({ store, dmRelays, rooms, sendRumor }),
    calls: callCommands({ store, dmRelays, knownPeers, stun: DEFAULT_STUN }),
    peers: peerCommands({ store, knownPeers }),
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
    files: fileCommands({ sendRumor, servers: fileServers, loopbackHttp: LOOPBACK_LOOKUPS }),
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
      // A failure may say why beside its fixed text (each relay's reason when none took a message).
      const why = typeof e?.why === 'string' && e.why ? { why: e.why } : {};
      return { ok: false, err: errorText(e) || String(e), ...why };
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
